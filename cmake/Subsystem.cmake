# varnlode_subsystem(<name> <sources>...)
# One static library per subsystem, named varnlode_<name>. Each links only
# the subsystems below it (the order of the root CMakeLists.txt); a lower one
# reaches a higher one through the tables the higher one fills at start-up.
function(varnlode_subsystem name)
  add_library(varnlode_${name} STATIC ${ARGN})
  target_link_libraries(varnlode_${name} PUBLIC varnlode_options)
endfunction()

# The programs that carry the whole runtime: varnlode, the headless runner
# and the save-state benchmark, which runs on the test disc's machine. Their
# own sources are added by their folders; the shell, the top subsystem,
# brings every library below it.
set(VARNLODE_PROGRAMS varnlode headless_runner bench_savestate)
function(varnlode_link_executable)
  foreach(program IN LISTS VARNLODE_PROGRAMS)
    if(TARGET ${program})
      target_link_libraries(${program} PRIVATE varnlode_shell)
    endif()
  endforeach()
endfunction()
