# Fuzz entries: one per reader of outside bytes, in the owning subsystem's
# tests (tests/support/fuzz_entry.h). Seeds are written by the build into
# VARNLODE_FUZZ_SEED_ROOT/<name>/; inputs that ever broke an entry are kept in
# fuzz/regressions/<name>/ beside it.
set(VARNLODE_FUZZ_SEED_ROOT ${PROJECT_BINARY_DIR}/fuzz/seeds)

# varnlode_fuzz_target(<name> ENTRY <files>... SEEDS_FROM <target> [TESTS <files>...] [LIBS <targets>...])
# ENTRY is the file defining fuzz_check and whatever it needs.
# test_<name>_fuzz replays the seeds and the regressions through the entry on
# every build (with the cases of TESTS, if any); SEEDS_FROM is the target whose
# build writes the seeds. With VARNLODE_FUZZ (clang) fuzz_<name> is also built
# into fuzz/bin/: the libFuzzer binary that tools/fuzz.sh runs.
function(varnlode_fuzz_target name)
  cmake_parse_arguments(F "" "SEEDS_FROM" "ENTRY;TESTS;LIBS" ${ARGN})
  varnlode_test(${name}_fuzz PREFIX "${name}."
    SOURCES ${F_ENTRY} ${F_TESTS} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_test.cpp
    LIBS ${F_LIBS})
  target_compile_definitions(test_${name}_fuzz PRIVATE
    VARNLODE_FUZZ_SEEDS="${VARNLODE_FUZZ_SEED_ROOT}/${name}"
    VARNLODE_FUZZ_REGRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions/${name}")
  add_dependencies(test_${name}_fuzz ${F_SEEDS_FROM})
  if(VARNLODE_FUZZ)
    add_executable(fuzz_${name} ${F_ENTRY} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_main.cpp)
    target_link_libraries(fuzz_${name} PRIVATE varnlode_options ${F_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz/bin)
    add_dependencies(fuzz_${name} ${F_SEEDS_FROM})
  endif()
endfunction()

# varnlode_fuzz_seeds(<target> <sources>... LIBS <targets>...)
# A program of the tests that writes seeds into VARNLODE_FUZZ_SEED_ROOT/<name>/
# folders from our own fixtures, run by every build.
function(varnlode_fuzz_seeds target)
  cmake_parse_arguments(S "" "" "LIBS" ${ARGN})
  add_executable(${target}_writer ${S_UNPARSED_ARGUMENTS})
  target_link_libraries(${target}_writer PRIVATE varnlode_options ${S_LIBS})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${target}_writer ${VARNLODE_FUZZ_SEED_ROOT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${target}_writer
    COMMENT "Writing fuzz seeds (${target})")
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
