# The build identifier printed on the launcher's build line: 64 hex digits
# fixed when the program is configured, from the version and the source commit.
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE VARNLODE_SOURCE_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE commit_result)
if(NOT commit_result EQUAL 0)
  set(VARNLODE_SOURCE_COMMIT "uncommitted")
endif()
string(SHA256 VARNLODE_BUILD_ID "varnlode-${PROJECT_VERSION}-${VARNLODE_SOURCE_COMMIT}")
