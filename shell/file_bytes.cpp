#include "shell/file_bytes.h"

#include <cstdio>

std::vector<unsigned char> shell_read_whole_file(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long length = std::ftell(file);
    if (length >= 1 && std::fseek(file, 0, SEEK_SET) == 0) {
      bytes.resize(size_t(length));
      if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    }
  }
  std::fclose(file);
  return bytes;
}
