// Runs the module builder as a child process with an argument vector, echoes
// its output and turns its lines into progress.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/print.h"
#include "shell/bios_module_build.h"

namespace {

// The shown command must fit this buffer with its terminating NUL, so 6143 characters is the
// longest that is accepted.
constexpr size_t kCommandBytes = 6144;
constexpr size_t kReadChunkBytes = 511;
constexpr size_t kMaxLineBytes = 1024;

// The builder's argument vector and the same command as the log shows it,
// with every path in double quotes, in a buffer of the command's size limit.
struct BuilderCommand {
  std::vector<std::string> argv;
  char text[kCommandBytes] = {};
  size_t used = 0;
  // Once false it stays false: used stops advancing, so later arguments are written over the same
  // tail, while argv keeps growing. Whoever fills a command must test this before running it.
  bool fits = true;

  void add(const char* argument, bool is_path) {
    const char* quote = is_path ? "\"" : "";
    // The space goes in front of each argument but the first, which is known by used still being
    // 0. A path /a b/x.bin after --dump is appended as a space and "/a b/x.bin" with its quotes.
    int n = std::snprintf(text + used, sizeof text - used, "%s%s%s%s", used ? " " : "", quote, argument, quote);
    if (n < 0 || size_t(n) >= sizeof text - used) fits = false;
    if (fits) used += size_t(n);
    // The vector takes the bare argument: its elements are already separate, and quotes would
    // become part of the file name.
    argv.emplace_back(argument);
  }
  void add_option(const char* name, const char* value, bool is_path) {
    add(name, false);
    add(value, is_path);
  }
};

void fill_builder_command(BuilderCommand& c, const BiosToolchain* t, const char* image_path, const char* profile_name,
                          const char* library_path) {
  char flavor[16];
  std::snprintf(flavor, sizeof flavor, "%u", kBiosModuleFlavor);
  c.add(t->builder, true);
  c.add_option("--dump", image_path, true);
  c.add_option("--toolchain", t->folder, true);
  c.add_option("--stem", profile_name, false);
  c.add_option("--out", library_path, true);
  c.add_option("--flavor", flavor, false);
  c.add_option("--arch-abi", overlay_arch_tag(), false);
  c.add_option("--compiler", t->gcc_mode ? "gcc" : "tcc", false);
  // In gcc mode without a named compiler the probe found gcc on PATH, so no --gcc is passed and
  // --compiler gcc has to be enough.
  if (t->gcc_mode && t->gcc[0] != '\0') c.add_option("--gcc", t->gcc, true);
  if (!t->gcc_mode) c.add_option("--tcc", t->tcc, true);
}

// Runs the builder to its end; its exit code, or -1 when it could not start.
int run_builder(const std::vector<std::string>& argv) {
  ProcessSpawnOptions options;
  options.argv = argv;
  options.capture_output = true;
  options.priority = PlatformPriority::below_normal;
  VarnlodeV4::ChildProcess child;
  std::string error;
  if (!platform_process_spawn(options, child, error)) {
    psx_bios_module_log("cannot start the builder: %s", error.c_str());
    return -1;
  }
  VarnlodeV4::LineSplitter splitter(kMaxLineBytes);
  auto on_line = [](std::string_view line, bool) {
    char text[kMaxLineBytes + 1];
    // The view is not NUL-terminated and the progress function needs a C string, hence the copy;
    // text has one byte more than the longest line for the NUL.
    size_t length = line.size() < kMaxLineBytes ? line.size() : kMaxLineBytes;
    line.copy(text, length);
    text[length] = '\0';
    psx_bios_module_progress_line(text);
  };
  char chunk[kReadChunkBytes];
  std::string forwarded;  // the builder's output, passed on a whole line at a time
  for (;;) {
    long n = platform_process_read_output(child, chunk, sizeof chunk);
    if (n <= 0) break;
    forwarded.append(chunk, size_t(n));
    // For "ab\ncd" rfind gives 2 and lines_end is 3, so "ab\n" is printed and "cd" waits for the
    // next chunk. Without a line end rfind gives npos, and adding 1 wraps to 0: nothing is printed
    // or erased.
    const size_t lines_end = forwarded.rfind('\n') + 1;
    platform_print_text(PlatformStream::out, std::string_view(forwarded).substr(0, lines_end));
    forwarded.erase(0, lines_end);
    splitter.feed(std::string_view(chunk, size_t(n)), on_line);
  }
  // A last line without a line end is still held back here, both in forwarded and in the splitter,
  // so both are emptied after the loop.
  platform_print_text(PlatformStream::out, forwarded);
  splitter.finish(on_line);
  int exit_code = -1;
  // Any result but a normal exit becomes -1, which the caller treats like a failed build.
  if (platform_process_wait(child, -1, &exit_code) != ProcessWaitResult::exited) return -1;
  return exit_code;
}

}  // namespace

int32_t psx_bios_module_build(const BiosToolchain* toolchain, const char* image_path, const char* profile_name,
                              const char* library_path, char* message, uint32_t capacity) {
  BuilderCommand command;
  fill_builder_command(command, toolchain, image_path, profile_name, library_path);
  if (!command.fits) {
    bios_module_message(message, capacity, "build command too long");
    return 0;
  }
  const char* compiler = toolchain->gcc_mode ? "gcc" : "tcc";
  psx_bios_module_log("building %s backend from %s with %s (one-time; this can take a while)", profile_name,
                      image_path, compiler);
  bios_module_progress(0.02f, "Starting the BIOS build…");
  platform_print_stdout("psx_bios_module: %s\n", command.text);
  int exit_code = run_builder(command.argv);
  // Covers a builder that never started as well; the message then shows -1 as the exit code.
  if (exit_code != 0) {
    bios_module_message(message, capacity, "bios_module_build exited %d (see log above)", exit_code);
    return 0;
  }
  // Exit code 0 alone does not count as success: the caller is going to load this file, so it has
  // to exist.
  if (!bios_module_file_exists(library_path)) {
    bios_module_message(message, capacity, "builder reported success but wrote no module");
    return 0;
  }
  return 1;
}
