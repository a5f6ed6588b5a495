// What the host offers the native module builds.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/platform.h"

const char* overlay_arch_tag() { return "linux-x64"; }

int32_t overlay_find_gcc_on_path() {
  // The answer of the first call stands for the whole run.
  static std::atomic<int32_t> cached{-1};
  // -1 means not searched yet. Threads that arrive together may each search and store an answer;
  // relaxed order is enough because no other data depends on the value.
  int32_t answer = cached.load(std::memory_order_relaxed);
  if (answer >= 0) return answer;
  answer = 0;
  const char* path = platform_env_text("PATH");
  std::string_view rest = path ? path : "";
  while (!answer && !rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // With "/usr/bin:/bin" the first pass takes "/usr/bin" and leaves "/bin"; the last entry has
    // no colon, so the rest becomes empty and the loop ends.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.empty() || entry.size() >= 480) continue;
    for (const char* name : {"gcc", "cc", "clang"}) {
      const std::string candidate = std::string(entry) + "/" + name;
      if (std::FILE* f = std::fopen(candidate.c_str(), "rb")) {
        std::fclose(f);
        answer = 1;
        break;
      }
    }
  }
  cached.store(answer, std::memory_order_relaxed);
  return answer;
}

// The first line of compiler.txt names the compiler. A missing file, a blank line or a path that
// does not exist gives an empty string.
std::string platform_toolchain_compiler(const std::filesystem::path& toolchain) {
  std::ifstream file(toolchain / "compiler.txt");
  std::string line;
  if (!std::getline(file, line)) return {};
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::error_code ec;
  return !line.empty() && std::filesystem::exists(line, ec) ? line : std::string();
}
