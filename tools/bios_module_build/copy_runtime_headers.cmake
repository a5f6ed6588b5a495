# Copies the headers that STUB includes, as COMPILER's dependency output lists
# them, from SOURCE_ROOT into DEST with the same relative paths (DEST holds
# exactly that set afterwards), and leaves STAMP and its dependency file.
execute_process(
  COMMAND "${COMPILER}" -std=c++20 "-iquote${SOURCE_ROOT}" -MM -MT "${STAMP}" -MF "${STAMP}.d" "${STUB}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the runtime headers do not compile (${COMPILER} exited ${result})")
endif()
file(READ "${STAMP}.d" dependencies)
string(REPLACE "\\\n" " " dependencies "${dependencies}")
string(REGEX MATCHALL "[^ \t\n:]+\\.h" headers "${dependencies}")
file(REMOVE_RECURSE "${DEST}")
foreach(header IN LISTS headers)
  file(RELATIVE_PATH relative "${SOURCE_ROOT}" "${header}")
  if(relative MATCHES "^\\.\\./")
    message(FATAL_ERROR "runtime header outside the source tree: ${header}")
  endif()
  get_filename_component(folder "${DEST}/${relative}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${header}" "${DEST}/${relative}")
endforeach()
file(TOUCH "${STAMP}")
