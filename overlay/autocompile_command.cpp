// The compiler's command as an argument vector, its environment and the
// shape of the paths it publishes. No shell ever reads the command: a quote
// in a path cannot split or inject arguments.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "overlay/autocompile.h"
#include "overlay/shard_cache.h"
#include "platform/platform.h"

// Quotes only toggle a state and are dropped, so blanks inside them stay in the word and text
// touching them joins it. There is no escape character, and an unclosed quote runs to the end of
// the text. The line cc "a b"c "" gives three words: cc, a bc and an empty one, which survives
// because a quote alone sets in_word.
std::vector<std::string> overlay_command_split(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      // Moving from the word leaves its content unspecified, so it is cleared before the next one
      // grows in it.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// The length of the words joined by single spaces: {"gcc", "-c"} gives 1 + 3 + 2 = 6. An empty
// vector is handled apart because size() - 1 would wrap.
size_t overlay_command_length(const std::vector<std::string>& argv) {
  size_t length = argv.empty() ? 0 : argv.size() - 1;
  for (const std::string& word : argv) length += word.size();
  return length;
}

std::vector<std::string> overlay_autocompile_build_command(const OverlayToolchain& t, const char* compiler) {
  const std::string& tc = t.folder;
  std::vector<std::string> argv = {tc + "/overlay_compile",
                                   "--captures", t.captures,
                                   "--game-toml", t.game_toml.empty() ? std::string("game.toml") : t.game_toml,
                                   "--recompiler", tc + "/varnlode-game",
                                   "--runtime-include", tc + "/include",
                                   "--project-root", tc,
                                   "--out-dir", t.program_dir + "/cache"};
  if (t.cps) argv.push_back("--cps");
  argv.push_back("--compiler");
  argv.push_back(compiler);
  // An explicit gcc path is passed on only when the toolchain has one; otherwise the driver gets
  // just the name. The tcc path is always the one inside the toolchain folder.
  if (std::strcmp(compiler, "gcc") == 0 && !t.compiler_path.empty()) {
    argv.push_back("--gcc");
    argv.push_back(t.compiler_path);
  } else if (std::strcmp(compiler, "tcc") == 0) {
    argv.push_back("--tcc");
    argv.push_back(tc + "/tcc/tcc");
  }
  return argv;
}

// Entries have the form NAME=value. An empty folder or capture path leaves its variable out
// instead of passing an empty value.
std::vector<std::string> overlay_autocompile_child_environment(const std::string& cache_dir,
                                                               const std::string& captures) {
  std::vector<std::string> environment;
  if (!cache_dir.empty()) environment.push_back("PSX_OVERLAY_CACHE_DIR=" + cache_dir);
  if (!captures.empty()) environment.push_back("PSX_OVERLAY_CAPTURES=" + captures);
  environment.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
  environment.push_back("PSX_OVERLAY_FLAVOR=2");
  environment.push_back(std::string("PSX_OVERLAY_ARCH_ABI=") + overlay_arch_tag());
  return environment;
}

// A purely textual test that does not resolve ".." or links, so both arguments must be canonical
// already. Subfolders are accepted, since only the last component has to parse as a shard name.
int32_t overlay_publication_path_under_root(const std::string& root, const std::string& path) {
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty() || path.size() <= base.size() + 1) return 0;
  // Exactly the root and then a separator: "<root>2/..." is another folder.
  if (path.compare(0, base.size(), base) != 0 || (base != "/" && path[base.size()] != '/')) return 0;
  const size_t slash = path.rfind('/');
  uint32_t region, second;
  return overlay_parse_shard_name(path.substr(slash + 1), &region, &second);
}

// Returns a descriptor the caller must close, or -1 with final_path untouched. The location is
// checked twice, on the resolved path and on the file really opened, because the name can change
// hands between realpath and open.
int overlay_publication_open(const std::string& canonical_root, const char* path, std::string& final_path) {
  if (!path || !*path) return -1;
  char resolved[PATH_MAX];
  if (!realpath(path, resolved) || !overlay_publication_path_under_root(canonical_root, resolved)) return -1;
  // With O_NOFOLLOW the open fails if the last component has become a symbolic link since it was
  // resolved.
  const int fd = ::open(resolved, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  char link[64], opened[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink writes no terminator, so one byte is held back for the one added below.
  const ssize_t length = ::readlink(link, opened, sizeof opened - 1);
  if (length <= 0 || size_t(length) > kOverlayPublishPathMaxChars) {
    ::close(fd);
    return -1;
  }
  opened[length] = '\0';
  if (!overlay_publication_path_under_root(canonical_root, opened)) {
    ::close(fd);
    return -1;
  }
  final_path = opened;
  return fd;
}
