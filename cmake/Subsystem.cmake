# varnlode_subsystem(<name> <sources>...)
# One static library per subsystem, named varnlode_<name>; every subsystem
# library is linked into the executable by varnlode_link_executable().
function(varnlode_subsystem name)
  add_library(varnlode_${name} STATIC ${ARGN})
  target_link_libraries(varnlode_${name} PUBLIC varnlode_options)
  set_property(GLOBAL APPEND PROPERTY VARNLODE_SUBSYSTEMS varnlode_${name})
endfunction()

# The executable's own sources are added by the shell; this links every
# subsystem library into it, as one group so their order does not matter.
function(varnlode_link_executable)
  if(NOT TARGET varnlode)
    return()
  endif()
  get_property(libs GLOBAL PROPERTY VARNLODE_SUBSYSTEMS)
  string(REPLACE ";" "," joined "${libs}")
  target_link_libraries(varnlode PRIVATE "$<LINK_GROUP:RESCAN,${joined}>")
endfunction()
