// Fuzz entry over the manifest reader. Built alone with a compiler that
// supports -fsanitize=fuzzer it is a libFuzzer target; the tests replay
// inputs through it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
