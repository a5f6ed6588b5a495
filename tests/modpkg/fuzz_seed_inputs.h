// The inputs that fuzzing over the mod package readers starts from, shared
// by the seed writer and the tests that damage them.
#pragma once

#include <string>
#include <vector>

#include "tests/modpkg/zip_test_archive.h"

namespace VarnlodeV4::modpkg_test {

std::vector<std::string> manifest_seed_texts();
std::vector<TestZip> zip_seed_archives();

}  // namespace VarnlodeV4::modpkg_test
