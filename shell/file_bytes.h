// Whole small files (images, artwork) read into memory.
#pragma once

#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read or is empty.
std::vector<unsigned char> shell_read_whole_file(const std::string& path);
