# Warnings and the sanitizer switches, applied to every target of ours.
add_library(varnlode_options INTERFACE)
target_compile_options(varnlode_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>)
target_compile_features(varnlode_options INTERFACE cxx_std_20)
# Quote-only include path: our debug/debug.h must not shadow the standard
# library's <debug/debug.h>.
target_compile_options(varnlode_options INTERFACE "-iquote${PROJECT_SOURCE_DIR}")

if(VARNLODE_SANITIZE)
  set(VARNLODE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(varnlode_options INTERFACE ${VARNLODE_SANITIZER_FLAGS})
  target_link_options(varnlode_options INTERFACE ${VARNLODE_SANITIZER_FLAGS})
endif()

# The thread sanitizer cannot share a process with the address sanitizer.
if(VARNLODE_TSAN)
  if(VARNLODE_SANITIZE)
    message(FATAL_ERROR "VARNLODE_TSAN and VARNLODE_SANITIZE exclude each other")
  endif()
  set(VARNLODE_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(varnlode_options INTERFACE ${VARNLODE_TSAN_FLAGS})
  target_link_options(varnlode_options INTERFACE ${VARNLODE_TSAN_FLAGS})
endif()

# Fuzz builds (clang, with the sanitizers): all our code gets libFuzzer's
# coverage hooks; cmake/Fuzz.cmake links the libFuzzer binaries.
option(VARNLODE_FUZZ "Also build the libFuzzer binaries of the fuzz entries (clang)" OFF)
if(VARNLODE_FUZZ)
  target_compile_options(varnlode_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
