/*
 * Passes libFuzzer's inputs to fuzz_check and prints a broken promise before aborting.
 */
#include <cstdio>
#include <cstdlib>

#include "tests/support/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = fuzz_check({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", broken.c_str());
    std::abort();
  }
  // Returning -1 would keep the input out of the corpus.
  return 0;
}
