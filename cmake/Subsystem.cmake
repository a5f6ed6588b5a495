# varnlode_subsystem(<name> <sources>...)
# One static library per subsystem, named varnlode_<name>; every subsystem
# library is linked into the executable by varnlode_link_executable().
function(varnlode_subsystem name)
  add_library(varnlode_${name} STATIC ${ARGN})
  target_link_libraries(varnlode_${name} PUBLIC varnlode_options)
  # The subsystem libraries depend on each other in a cycle. A test links
  # them in CMake's order, which repeats the cycle only twice by default: an
  # object pulled in on the second pass can need one that sat earlier (the
  # clang build of the fuzz replay tests did).
  set_property(TARGET varnlode_${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
  set_property(GLOBAL APPEND PROPERTY VARNLODE_SUBSYSTEMS varnlode_${name})
endfunction()

# The programs that carry the whole runtime: varnlode and the headless
# runner. Their own sources are added by their folders; this links every
# subsystem library into each, as one group so their order does not matter.
set(VARNLODE_PROGRAMS varnlode headless_runner)
function(varnlode_link_executable)
  get_property(libs GLOBAL PROPERTY VARNLODE_SUBSYSTEMS)
  string(REPLACE ";" "," joined "${libs}")
  foreach(program IN LISTS VARNLODE_PROGRAMS)
    if(TARGET ${program})
      target_link_libraries(${program} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>")
    endif()
  endforeach()
endfunction()

# varnlode_standin(<subsystem> <name> <sources>...)
# A subsystem's neutral stand-in as a link set of its own: its objects go into
# every binary that links varnlode_<subsystem>, except one whose
# VARNLODE_OWN_STANDINS property names <name> because it links its own
# answers (a test's fakes). Each function keeps one definition per binary,
# and a binary that links both fails to link rather than picking one.
function(varnlode_standin subsystem name)
  add_library(varnlode_standin_${name} OBJECT ${ARGN})
  target_link_libraries(varnlode_standin_${name} PRIVATE varnlode_options)
  set(own "$<IN_LIST:${name},$<TARGET_PROPERTY:VARNLODE_OWN_STANDINS>>")
  target_link_libraries(varnlode_${subsystem} INTERFACE
    "$<$<NOT:${own}>:$<TARGET_OBJECTS:varnlode_standin_${name}>>")
endfunction()

# varnlode_replaceable(<subsystem>)
# The generator expression that links varnlode_<subsystem> into every binary
# except one whose VARNLODE_OWN_SUBSYSTEMS property names <subsystem> because
# it links its own fakes of that whole subsystem (the timing tests script the
# peripherals themselves). Returned in VARNLODE_REPLACEABLE.
function(varnlode_replaceable subsystem)
  set(own "$<IN_LIST:${subsystem},$<TARGET_PROPERTY:VARNLODE_OWN_SUBSYSTEMS>>")
  set(VARNLODE_REPLACEABLE "$<$<NOT:${own}>:varnlode_${subsystem}>" PARENT_SCOPE)
endfunction()
