# Guest code translated ahead of time by tools/recompiler.
#
# varnlode_translate_guest(<name> IMAGE <file or guest program target>
#                          PROFILE bios|game [LOAD_ADDRESS <hex>]
#                          [MODULE_KIND linked|shared] [UNITS <n>]
#                          [RECOMPILER_OPTIONS <options>...] [EXCLUDE_FROM_EXECUTABLE])
#
# Translates the image at build time into ${PROJECT_BINARY_DIR}/gen/<name>/
# and compiles the result into the target varnlode_translated_<name>:
# - linked (default): a static library linked into varnlode as a whole archive
#   (its tables and static initialiser are reached by name, not by reference),
#   unless EXCLUDE_FROM_EXECUTABLE (tests link it themselves). A BIOS module
#   linked into the executable is the built-in one and carries the built-in
#   backend list.
# - shared: a loadable BIOS module library <name>.so whose symbols stay its
#   own; the runtime symbols it calls are taken from the executable.
# IMAGE is a raw image (LOAD_ADDRESS required), a PS-X EXE, an ELF file, or a
# target made by varnlode_guest_program (its ELF, with function symbols).
# RECOMPILER_OPTIONS go to the recompiler as they are (regions, entries,
# pointer tables, patch ranges, image id; see tools/recompiler/main.cpp).

set(VARNLODE_TRANSLATE_UNITS 8 CACHE STRING "Translation units per translated guest module")

# The translated-code interface, recompiled/abi.h, and every header it
# includes, relative to the source tree: what generated code may see, found by
# following the header's quoted includes, so that abi.h alone declares it. It
# is installed into the BIOS and overlay toolchain's include folder, and
# translated modules compile against that folder alone. A change to any of
# these headers configures again, so that an include added is followed; the
# check recompiled.generated_header_closure (tests/recompiled) holds the list
# to a ceiling of headers and lines.
function(varnlode_included_headers out_var root)
  set(found "")
  set(queue "${root}")
  while(queue)
    list(POP_FRONT queue header)
    if(header IN_LIST found)
      continue()
    endif()
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${header}")
      message(FATAL_ERROR "${root} includes ${header}, which is not in the source tree")
    endif()
    list(APPEND found "${header}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/${header}")
    file(STRINGS "${PROJECT_SOURCE_DIR}/${header}" includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND queue "${included}")
    endforeach()
  endwhile()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()
varnlode_included_headers(VARNLODE_TRANSLATED_CODE_HEADERS recompiled/abi.h)
# Native overlay shards include their own unit header instead, over the
# services table's.
varnlode_included_headers(overlay_shard_headers overlay/shard_unit.h)
list(APPEND VARNLODE_TRANSLATED_CODE_HEADERS ${overlay_shard_headers})
list(REMOVE_DUPLICATES VARNLODE_TRANSLATED_CODE_HEADERS)
unset(overlay_shard_headers)
set(VARNLODE_TRANSLATED_CODE_INCLUDE "${PROJECT_BINARY_DIR}/bin/overlay_toolchain/include")

# The folder holds exactly the list: it is emptied, then filled.
set(install_commands COMMAND "${CMAKE_COMMAND}" -E rm -rf "${VARNLODE_TRANSLATED_CODE_INCLUDE}")
set(header_sources "")
# The installed copies are outputs too, so that a header change reaches the
# translated units that include them in the same build.
set(installed_headers "")
foreach(header IN LISTS VARNLODE_TRANSLATED_CODE_HEADERS)
  get_filename_component(folder "${VARNLODE_TRANSLATED_CODE_INCLUDE}/${header}" DIRECTORY)
  list(APPEND install_commands
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${header}" "${folder}")
  list(APPEND header_sources "${PROJECT_SOURCE_DIR}/${header}")
  list(APPEND installed_headers "${VARNLODE_TRANSLATED_CODE_INCLUDE}/${header}")
endforeach()
set(headers_stamp "${PROJECT_BINARY_DIR}/translated_code_headers.stamp")
add_custom_command(
  OUTPUT "${headers_stamp}" ${installed_headers}
  ${install_commands}
  COMMAND "${CMAKE_COMMAND}" -E touch "${headers_stamp}"
  DEPENDS ${header_sources}
  COMMENT "Installing the translated-code headers"
  VERBATIM)
add_custom_target(translated_code_headers ALL DEPENDS "${headers_stamp}")
unset(install_commands)
unset(header_sources)
unset(installed_headers)
unset(headers_stamp)

# GCC's passes that cost translated code's long, flat functions compile time
# and find nothing there; the BIOS module builder passes them too. Global
# common subexpression elimination costs about a seventh of the compile time,
# and without it the translated workload and the BIOS boot run slightly fewer
# host instructions. The rest, by the compiler's instruction count on one unit
# of the scale benchmark, 14% less in all: points-to analysis (the same object
# code), scheduling after register allocation (the same instructions in
# another order, no slower), loop header copying, the loop optimiser,
# conditional constant propagation and the interprocedural analyses (the
# translated workload 1.4% and the BIOS disc boot 2.3% fewer host
# instructions).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VARNLODE_TRANSLATED_CODE_OPTIMIZATION
    -fno-gcse -fno-tree-pta -fno-schedule-insns2 -fno-tree-ch -fno-tree-loop-optimize -fno-tree-ccp
    -fno-tree-bit-ccp -fno-ipa-pure-const -fno-ipa-reference -fno-ipa-modref -fno-ipa-cp -fno-ipa-sra
    -fno-ipa-icf -fno-ipa-vrp)
else()
  set(VARNLODE_TRANSLATED_CODE_OPTIMIZATION "")
endif()

# Compile options of translated code: ours without the source tree on the
# include path, only the installed headers and the module's own folder.
# Generated code is large and flat: keep the build fast and the output quiet.
# Its debug information is line tables only (its locals say nothing the
# guest addresses in its labels do not), which saves about a third of the
# compile time.
set(translated_code_compile_options
  "$<FILTER:$<TARGET_PROPERTY:varnlode_options,INTERFACE_COMPILE_OPTIONS>,EXCLUDE,^-iquote>"
  "-iquote${VARNLODE_TRANSLATED_CODE_INCLUDE}" ${VARNLODE_TRANSLATED_CODE_OPTIMIZATION}
  -Wno-unused-label -Wno-unused-variable -Wno-tautological-compare
  "$<$<CONFIG:Debug,RelWithDebInfo>:-g1>")

function(varnlode_translate_guest name)
  cmake_parse_arguments(T "EXCLUDE_FROM_EXECUTABLE" "IMAGE;PROFILE;LOAD_ADDRESS;MODULE_KIND;UNITS" "RECOMPILER_OPTIONS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "varnlode_translate_guest(${name}): unexpected arguments: ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "varnlode_translate_guest(${name}): the name must be an identifier")
  endif()
  if(NOT T_IMAGE OR NOT T_PROFILE MATCHES "^(bios|game)$")
    message(FATAL_ERROR "varnlode_translate_guest(${name}): IMAGE and PROFILE bios|game are required")
  endif()
  if(NOT T_MODULE_KIND)
    set(T_MODULE_KIND linked)
  endif()
  if(NOT T_MODULE_KIND MATCHES "^(linked|shared)$")
    message(FATAL_ERROR "varnlode_translate_guest(${name}): MODULE_KIND is linked or shared")
  endif()
  if(T_MODULE_KIND STREQUAL "shared" AND NOT T_PROFILE STREQUAL "bios")
    message(FATAL_ERROR "varnlode_translate_guest(${name}): only a BIOS module is built as a library")
  endif()
  if(NOT T_UNITS)
    set(T_UNITS ${VARNLODE_TRANSLATE_UNITS})
  endif()

  if(TARGET ${T_IMAGE})
    get_target_property(image ${T_IMAGE} GUEST_ELF)
    set(image_depends ${T_IMAGE} "${image}")
  else()
    get_filename_component(image "${T_IMAGE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(image_depends "${image}")
  endif()

  set(out_dir "${PROJECT_BINARY_DIR}/gen/${name}")
  set(sources "${out_dir}/${name}_tables.cpp")
  math(EXPR last_unit "${T_UNITS} - 1")
  foreach(unit RANGE ${last_unit})
    if(unit LESS 10)
      set(unit "0${unit}")
    endif()
    list(APPEND sources "${out_dir}/${name}_unit_${unit}.cpp")
  endforeach()

  set(arguments --profile ${T_PROFILE} --name ${name} --out "${out_dir}" --units ${T_UNITS})
  if(T_LOAD_ADDRESS)
    list(APPEND arguments --load-address ${T_LOAD_ADDRESS})
  endif()
  if(T_MODULE_KIND STREQUAL "shared")
    list(APPEND arguments --shared)
  elseif(T_PROFILE STREQUAL "bios" AND NOT T_EXCLUDE_FROM_EXECUTABLE)
    list(APPEND arguments --bundled)
  endif()
  add_custom_command(
    OUTPUT ${sources} "${out_dir}/${name}_unit.h"
    COMMAND varnlode-recompiler ${arguments} ${T_RECOMPILER_OPTIONS} "${image}"
    DEPENDS varnlode-recompiler ${image_depends}
    COMMENT "Translating guest ${name} (${T_PROFILE})"
    VERBATIM)

  varnlode_add_translated_library(${name} ${T_PROFILE} ${T_MODULE_KIND} "${T_EXCLUDE_FROM_EXECUTABLE}" ${sources})
endfunction()

# The library of a translated module from its generated sources (ARGN): how
# varnlode_translate_guest and varnlode_generated_game_module build it.
function(varnlode_add_translated_library name profile kind exclude)
  set(target varnlode_translated_${name})
  # What the module defines in place of an empty one: the game module, or the
  # built-in BIOS module when it is linked into the executable.
  if(profile STREQUAL "game")
    set(provides VARNLODE_OWN_GAME_MODULE)
  elseif(kind STREQUAL "linked" AND NOT exclude)
    set(provides VARNLODE_OWN_BIOS_MODULE)
  else()
    set(provides "")
  endif()
  if(kind STREQUAL "shared")
    add_library(${target} MODULE ${ARGN})
    set_target_properties(${target} PROPERTIES
      PREFIX "" OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY "${out_dir}"
      CXX_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic "$<TARGET_PROPERTY:varnlode_options,INTERFACE_LINK_OPTIONS>")
  else()
    add_library(${target} STATIC ${ARGN})
    # Its users link the runtime it calls; it compiles without the source tree.
    target_link_libraries(${target} INTERFACE varnlode_options varnlode_core)
    if(NOT exclude)
      get_property(modules GLOBAL PROPERTY VARNLODE_TRANSLATED_MODULES)
      if(NOT modules)
        # The executable is defined later; link once the whole tree is read.
        cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL varnlode_link_translated_modules)
      endif()
      set_property(GLOBAL APPEND PROPERTY VARNLODE_TRANSLATED_MODULES ${target})
    endif()
  endif()
  target_compile_options(${target} PRIVATE ${translated_code_compile_options})
  add_dependencies(${target} translated_code_headers)
  set_target_properties(${target} PROPERTIES VARNLODE_PROVIDES "${provides}")
endfunction()

# varnlode_generated_game_module(<name> DIR <folder>)
# The game module varnlode-generate translated from a player's game into
# <folder> (<name>_tables.cpp and <name>_unit_NN.cpp), linked into the programs
# in place of the empty one.
function(varnlode_generated_game_module name)
  cmake_parse_arguments(G "" "DIR" "" ${ARGN})
  file(GLOB units "${G_DIR}/${name}_unit_*.cpp")
  if(NOT EXISTS "${G_DIR}/${name}_tables.cpp" OR NOT units)
    message(FATAL_ERROR "varnlode_generated_game_module(${name}): ${G_DIR} holds no module ${name}")
  endif()
  list(SORT units)
  varnlode_add_translated_library(${name} game linked "" "${G_DIR}/${name}_tables.cpp" ${units})
endfunction()

# varnlode_own_modules(<program> <translated module targets>...)
# Notes on a program that links these modules that it links no empty module in
# place of one they provide (see recompiled/CMakeLists.txt), so that each
# module's tables have one definition in it.
function(varnlode_own_modules program)
  foreach(module IN LISTS ARGN)
    get_target_property(provides ${module} VARNLODE_PROVIDES)
    if(provides)
      set_target_properties(${program} PROPERTIES ${provides} ON)
    endif()
  endforeach()
endfunction()

# Links the translated modules into the programs as whole archives.
function(varnlode_link_translated_modules)
  get_property(modules GLOBAL PROPERTY VARNLODE_TRANSLATED_MODULES)
  foreach(program IN LISTS VARNLODE_PROGRAMS)
    if(NOT TARGET ${program} OR NOT modules)
      continue()
    endif()
    foreach(module IN LISTS modules)
      target_link_libraries(${program} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${module}>")
    endforeach()
    varnlode_own_modules(${program} ${modules})
  endforeach()
endfunction()
