// The recompiler at game scale: translates a generated program of 50,000
// guest instructions (one function of 10,000 among them), compiles every
// generated unit with the build's compiler and flags, and prints the output
// size per guest instruction, the compile CPU time per thousand guest
// instructions and the largest compile's CPU time, memory and wall time.
//
// bench_recompiler_scale [--jobs N] [--instructions N] [--large N] [--piece-instructions N] [--out DIR]
//                        [--write-exe FILE]
//
// --write-exe writes the program as a PS-X EXE and its function entries, one
// a line, as FILE.seeds, and stops: the program for tools/generate.sh at scale.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/recompiler/scale_program.h"
#include "tools/psxexe/psxexe.h"

namespace {

using namespace VarnlodeV4;
namespace fs = std::filesystem;

// Generates a guest program, then either writes it as an executable with its seeds and stops, or
// translates it and compiles the result. On the second path main() writes the emitted files to a
// folder, then keeps up to the chosen number of compiler processes running and reaps them in
// whatever order they finish. A map from process id to Compile ties each exit to its source file,
// and finished records move to a list from which the totals and the largest compile are taken. A
// failed compile doesn't stop the others, but it makes the exit status 1.
struct Compile {
  std::string file;
  double cpu_seconds = 0;
  double wall_seconds = 0;
  long max_rss_kib = 0;
  // Stamped just before the fork, so the wall time includes starting the process.
  std::chrono::steady_clock::time_point started;
};

// The compile command of a translated unit in this build, one argument a line.
std::vector<std::string> compile_command() {
  std::ifstream in(VARNLODE_SCALE_COMPILE_COMMAND);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) {
    // Each line stays one argument even if it holds spaces, because no shell splits it later.
    if (!line.empty()) args.push_back(line);
  }
  return args;
}

int write_exe(const GuestInput& input, const fs::path& path) {
  GuestImage image;
  image.load_address = input.load_address;
  image.entry = input.entry;
  image.bytes = input.bytes;
  // The end address is exclusive: the load address plus the image's size.
  image.memory_end = input.load_address + std::uint32_t(input.bytes.size());
  std::string error;
  const std::optional<std::vector<std::uint8_t>> file = build_exe(image, 0x801FFF00, error);
  if (!file) {
    fmt::print(stderr, "{}: {}\n", path.string(), error);
    return 1;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
  std::ofstream seeds(path.string() + ".seeds");
  for (const GuestSymbol& f : input.functions) seeds << fmt::format("{:08X}\n", f.address);
  fmt::print("{}: {} guest instructions, {} functions\n", path.string(), input.bytes.size() / 4, input.functions.size());
  return 0;
}

// Returns in the parent at once with the child's process id; main() must wait for it. The object
// file lands beside its source, with .o added to the full name.
pid_t start_compile(const std::vector<std::string>& base, const fs::path& source) {
  std::vector<std::string> args = base;
  args.insert(args.end(), {"-c", source.string(), "-o", source.string() + ".o"});
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // The pointers borrow from args, which therefore has to stay unchanged until the exec.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if the exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the status 127 makes main() count the compile as failed.
    _exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  ScaleProgramShape shape;
  unsigned jobs = 8;
  RecompilerOptions options;
  fs::path out = fs::temp_directory_path() / "varnlode_scale_bench";
  fs::path exe;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    // Parsed for each option, though the path options use the text instead. Base 0 also accepts
    // hexadecimal, so 0x10 means 16.
    const unsigned long value = std::strtoul(argv[i + 1], nullptr, 0);
    if (arg == "--jobs") jobs = unsigned(value);
    else if (arg == "--instructions") shape.instructions = std::uint32_t(value);
    else if (arg == "--large") shape.large_function = std::uint32_t(value);
    else if (arg == "--piece-instructions") options.piece_instructions = std::uint32_t(value);
    else if (arg == "--out") out = argv[i + 1];
    else if (arg == "--write-exe") exe = argv[i + 1];
    else {
      fmt::print(stderr, "unknown option {}\n", arg);
      return 2;
    }
  }

  const GuestInput input = scale_program(shape);
  if (!exe.empty()) return write_exe(input, exe);
  const std::size_t guest_insns = input.bytes.size() / 4;
  options.name = "scale";
  options.units = VARNLODE_SCALE_UNITS;
  const auto translate_start = std::chrono::steady_clock::now();
  const Recompiler rec(input, options);
  const std::map<std::string, std::string> files = rec.emit();
  const double translate_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - translate_start).count();

  // Deletes everything in the output folder, including one named with --out, so that no file of an
  // earlier run remains among the new ones.
  fs::remove_all(out);
  fs::create_directories(out);
  std::size_t bytes = 0;
  std::vector<fs::path> sources;
  for (const auto& [name, text] : files) {
    // The temporary stream closes at the end of this statement, so each file is complete before a
    // compiler opens it.
    std::ofstream(out / name, std::ios::binary) << text;
    bytes += text.size();
    if (name.ends_with(".cpp")) sources.push_back(out / name);
  }
  std::size_t blocks = 0;
  // A function with three labels counts as four blocks.
  for (const FunctionPlan& f : rec.plan().functions) blocks += f.labels.size() + 1;

  const std::vector<std::string> command = compile_command();
  std::map<pid_t, Compile> running;
  std::vector<Compile> done;
  std::size_t next = 0;
  bool failed = false;
  const auto wall_start = std::chrono::steady_clock::now();
  while (next < sources.size() || !running.empty()) {
    while (next < sources.size() && running.size() < jobs) {
      Compile c;
      c.file = sources[next].filename().string();
      c.started = std::chrono::steady_clock::now();
      running[start_compile(command, sources[next++])] = c;
    }
    int status = 0;
    rusage usage{};
    // Waits for whichever child ends first and gets the usage of that child alone, along with any
    // processes it started and waited for, such as the compiler proper under its driver. A total
    // over all children couldn't be split by file.
    const pid_t pid = wait4(-1, &status, 0, &usage);
    if (pid < 0) break;
    Compile c = running.at(pid);
    running.erase(pid);
    // Death by a signal counts as failure too, and one failure is remembered to the end.
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    // User plus system time: 3 s and 1 s with 600000 and 500000 microseconds make 5.1 s.
    c.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    c.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
    c.max_rss_kib = usage.ru_maxrss;
    done.push_back(c);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  double cpu = 0;
  const Compile* largest = nullptr;
  for (const Compile& c : done) {
    cpu += c.cpu_seconds;
    // The strict comparison keeps the first of equal compiles. The pointer stays valid because the
    // list no longer grows.
    if (!largest || c.cpu_seconds > largest->cpu_seconds) largest = &c;
    fmt::print("  {:<24} {:8.1f} s CPU {:8.1f} s wall {:7.0f} MiB\n", c.file, c.cpu_seconds, c.wall_seconds,
               double(c.max_rss_kib) / 1024);
  }
  fmt::print("guest instructions        {}\n", guest_insns);
  fmt::print("functions, blocks         {}, {}\n", rec.plan().functions.size(), blocks);
  fmt::print("translation               {:.2f} s\n", translate_seconds);
  fmt::print("generated C++             {} bytes, {:.1f} bytes per guest instruction\n", bytes,
             double(bytes) / double(guest_insns));
  // For example, 100 s of CPU over 50,000 instructions prints as 2.00 s per thousand.
  fmt::print("compile CPU               {:.1f} s, {:.2f} s per thousand guest instructions\n", cpu,
             cpu * 1000 / double(guest_insns));
  // Null when no compile finished, so there is nothing to report.
  if (largest) {
    fmt::print("largest compile           {}: {:.1f} s CPU, {:.1f} s wall, {:.0f} MiB\n", largest->file,
               largest->cpu_seconds, largest->wall_seconds, double(largest->max_rss_kib) / 1024);
  }
  fmt::print("wall time, {} jobs         {:.1f} s\n", jobs, wall);
  if (failed) fmt::print("a compile FAILED: see the sources in {}\n", out.string());
  return failed ? 1 : 0;
}
