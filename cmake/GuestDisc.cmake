# Disc images built at build time by tools/disc_builder.
#
# varnlode_guest_disc(<name> OUTPUT <file.iso|.bin|.cue|.chd> [LABEL <label>]
#                     [FOLDER <dir>] [FILES <disc path>=<host file>...]
#                     [XA_FILES <disc path>=<host file>...]
#                     [DEPENDS <targets or files>...])
#
# Writes an ISO 9660 volume holding the files into OUTPUT (relative to the
# current binary directory), driven by the custom target guest_disc_<name>,
# whose property GUEST_DISC holds the image's path. A .cue output writes the
# .bin of the same name beside it. Disc paths are "NAME.EXT" in the root or
# "FOLDER/NAME.EXT" one folder down; host files may be generator expressions,
# such as a guest program's $<TARGET_PROPERTY:guest_boot,GUEST_EXE>, whose
# target then belongs in DEPENDS. FOLDER adds every file of a folder.
# XA_FILES are XA audio streams, written as Form 2 real-time audio sectors.
function(varnlode_guest_disc name)
  cmake_parse_arguments(D "" "OUTPUT;LABEL;FOLDER" "FILES;XA_FILES;DEPENDS" ${ARGN})
  if(D_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "varnlode_guest_disc(${name}): unexpected arguments: ${D_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT D_OUTPUT OR NOT D_OUTPUT MATCHES "\\.(iso|bin|cue|chd)$")
    message(FATAL_ERROR "varnlode_guest_disc(${name}): OUTPUT must end in .iso, .bin, .cue or .chd")
  endif()
  if(NOT D_FILES AND NOT D_FOLDER)
    message(FATAL_ERROR "varnlode_guest_disc(${name}): give FILES or FOLDER")
  endif()
  get_filename_component(output "${D_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(outputs "${output}")
  if(output MATCHES "\\.cue$")
    string(REGEX REPLACE "\\.cue$" ".bin" bin "${output}")
    list(APPEND outputs "${bin}")
  endif()
  set(arguments "")
  set(inputs "")
  if(D_LABEL)
    list(APPEND arguments --label "${D_LABEL}")
  endif()
  if(D_FOLDER)
    get_filename_component(folder "${D_FOLDER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND arguments --folder "${folder}")
    file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS "${folder}/*")
    list(APPEND inputs ${folder_files})
  endif()
  list(APPEND arguments "${output}")
  set(pairs ${D_FILES})
  foreach(pair IN LISTS D_XA_FILES)
    list(APPEND pairs "--xa" "${pair}")
  endforeach()
  foreach(pair IN LISTS pairs)
    if(pair STREQUAL "--xa")
      list(APPEND arguments --xa)
      continue()
    endif()
    if(NOT pair MATCHES "^([^=]+)=(.+)$")
      message(FATAL_ERROR "varnlode_guest_disc(${name}): '${pair}' is not <disc path>=<host file>")
    endif()
    set(disc_path "${CMAKE_MATCH_1}")
    set(host "${CMAKE_MATCH_2}")
    if(NOT host MATCHES "^\\$<")
      get_filename_component(host "${host}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    list(APPEND arguments "${disc_path}=${host}")
    list(APPEND inputs "${host}")
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND disc_builder ${arguments}
    DEPENDS disc_builder ${inputs} ${D_DEPENDS}
    COMMENT "Writing guest disc ${D_OUTPUT}"
    VERBATIM)
  add_custom_target(guest_disc_${name} ALL DEPENDS ${outputs})
  set_target_properties(guest_disc_${name} PROPERTIES GUEST_DISC "${output}")
endfunction()
