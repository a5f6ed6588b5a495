// A fuzz entry checks one input and names the promise it found broken, or
// returns "" when every promise holds. Each entry file defines fuzz_check once
// and is linked into two programs: the libFuzzer binary (fuzz_main.cpp),
// which aborts on a broken promise so that libFuzzer keeps the input, and the
// replay test (fuzz_replay_test.cpp), which fails naming the input.
#pragma once

#include <cstdint>
#include <span>
#include <string>

std::string fuzz_check(std::span<const uint8_t> input);
