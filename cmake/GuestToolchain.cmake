# Guest (MIPS R3000A) programs built with the mipsel cross toolchain.
#
# varnlode_guest_program(<name> SOURCES <.c/.S/.s files>... LOAD_ADDRESS <hex>
#                        [ENTRY <symbol>] [STACK <hex>] [LINKER_SCRIPT <file>])
#
# Builds <name>.elf, <name>.bin (the raw image from the load address) and
# <name>.exe (PS-X EXE) in the current binary directory, driven by the custom
# target guest_<name>, whose properties GUEST_ELF, GUEST_BIN and GUEST_EXE hold
# the three paths. Everything runs through custom commands so that no host
# compiler flag (warnings, sanitizers) ever reaches the guest code.
#
# Without LINKER_SCRIPT the program is linked by a script generated from
# GuestProgram.ld.in at LOAD_ADDRESS; with one, LOAD_ADDRESS is checked against
# the linked image. ENTRY defaults to _start. STACK becomes the executable's
# stack base and the absolute symbol _stack_top; without it the stack base is 0
# (the loader keeps the caller's sp).

find_program(VARNLODE_GUEST_CC mipsel-linux-gnu-gcc)
find_program(VARNLODE_GUEST_OBJCOPY mipsel-linux-gnu-objcopy)
if(NOT VARNLODE_GUEST_CC OR NOT VARNLODE_GUEST_OBJCOPY)
  message(FATAL_ERROR
    "The mipsel cross toolchain was not found (mipsel-linux-gnu-gcc and "
    "mipsel-linux-gnu-objcopy are needed to build the guest programs). Install "
    "the Debian packages gcc-mipsel-linux-gnu and binutils-mipsel-linux-gnu, "
    "for example with tools/setup.sh, or point VARNLODE_GUEST_CC and "
    "VARNLODE_GUEST_OBJCOPY at them.")
endif()

# The console's CPU: MIPS I, no FPU, absolute addressing, no small data.
set(VARNLODE_GUEST_COMPILE_FLAGS
  -march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0
  -ffreestanding -fno-builtin -nostdlib -nostartfiles -O2)
# Debian's cross compiler links position-independent by default; a guest
# image is static at a fixed address. No libgcc: it is built for a later ISA.
set(VARNLODE_GUEST_LINK_FLAGS
  -static -no-pie -Wl,--build-id=none -Wl,--orphan-handling=error -Wl,--fatal-warnings)
set(VARNLODE_GUEST_SCRIPT_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/GuestProgram.ld.in")

function(varnlode_guest_program name)
  cmake_parse_arguments(G "" "LOAD_ADDRESS;ENTRY;STACK;LINKER_SCRIPT" "SOURCES" ${ARGN})
  if(G_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "varnlode_guest_program(${name}): unexpected arguments: ${G_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT G_SOURCES)
    message(FATAL_ERROR "varnlode_guest_program(${name}): SOURCES is required")
  endif()
  if(NOT DEFINED G_LOAD_ADDRESS)
    message(FATAL_ERROR "varnlode_guest_program(${name}): LOAD_ADDRESS is required")
  endif()
  foreach(option LOAD_ADDRESS STACK)
    if(DEFINED G_${option} AND NOT G_${option} MATCHES "^0[xX][0-9A-Fa-f]+$")
      message(FATAL_ERROR "varnlode_guest_program(${name}): ${option} must be a hex address such as 0x80010000, got '${G_${option}}'")
    endif()
  endforeach()

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(obj_dir "${out_dir}/guest_${name}.dir")
  set(elf "${out_dir}/${name}.elf")
  set(bin "${out_dir}/${name}.bin")
  set(exe "${out_dir}/${name}.exe")

  file(MAKE_DIRECTORY "${obj_dir}")
  set(objects "")
  foreach(source IN LISTS G_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT source MATCHES "\\.(c|S|s)$")
      message(FATAL_ERROR "varnlode_guest_program(${name}): ${source} is not a C (.c) or assembly (.S, .s) file")
    endif()
    file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
    string(MAKE_C_IDENTIFIER "${relative}" object_name)
    set(object "${obj_dir}/${object_name}.o")
    add_custom_command(
      OUTPUT "${object}"
      COMMAND "${VARNLODE_GUEST_CC}" ${VARNLODE_GUEST_COMPILE_FLAGS}
              -MD -MF "${object}.d" -c "${source}" -o "${object}"
      DEPENDS "${source}"
      DEPFILE "${object}.d"
      COMMENT "Compiling guest ${name}: ${relative}"
      VERBATIM)
    list(APPEND objects "${object}")
  endforeach()

  set(link_flags "")
  set(exe_flags "")
  if(G_LINKER_SCRIPT)
    get_filename_component(script "${G_LINKER_SCRIPT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(G_ENTRY)
      list(APPEND link_flags "-Wl,--entry=${G_ENTRY}")
    endif()
  else()
    set(script "${out_dir}/${name}.ld")
    set(GUEST_LOAD_ADDRESS "${G_LOAD_ADDRESS}")
    set(GUEST_ENTRY "_start")
    if(G_ENTRY)
      set(GUEST_ENTRY "${G_ENTRY}")
    endif()
    configure_file("${VARNLODE_GUEST_SCRIPT_TEMPLATE}" "${script}" @ONLY)
  endif()
  if(DEFINED G_STACK)
    list(APPEND link_flags "-Wl,--defsym=_stack_top=${G_STACK}")
    list(APPEND exe_flags --stack "${G_STACK}")
  endif()

  add_custom_command(
    OUTPUT "${elf}"
    COMMAND "${VARNLODE_GUEST_CC}" ${VARNLODE_GUEST_COMPILE_FLAGS} ${VARNLODE_GUEST_LINK_FLAGS}
            ${link_flags} "-Wl,-T,${script}" ${objects} -o "${elf}"
    DEPENDS ${objects} "${script}"
    COMMENT "Linking guest ${name}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT "${bin}"
    COMMAND "${VARNLODE_GUEST_OBJCOPY}" -O binary "${elf}" "${bin}"
    DEPENDS "${elf}"
    COMMENT "Writing guest ${name}.bin"
    VERBATIM)
  add_custom_command(
    OUTPUT "${exe}"
    COMMAND psxexe --load-address "${G_LOAD_ADDRESS}" ${exe_flags} "${elf}" "${exe}"
    DEPENDS "${elf}" psxexe
    COMMENT "Writing guest ${name}.exe"
    VERBATIM)

  add_custom_target(guest_${name} ALL DEPENDS "${elf}" "${bin}" "${exe}")
  set_target_properties(guest_${name} PROPERTIES
    GUEST_ELF "${elf}"
    GUEST_BIN "${bin}"
    GUEST_EXE "${exe}")
endfunction()
