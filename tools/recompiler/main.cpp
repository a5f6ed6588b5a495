// varnlode-recompiler: translates a guest image into C++ translation units.
//
//   varnlode-recompiler --profile bios|game|shard --name NAME --out DIR [options] IMAGE
//
// Options: --load-address HEX (raw images), --units N, --shared (BIOS module
// library), --bundled (the executable's built-in BIOS), --image-id TEXT, --entry HEX,
// --pointer-table HEX:COUNT, --region COMPILE:SIZE:RUN, --patch-range
// START:END, --leave-on-return HEX, --shell-entry HEX, --deliver-event-ret HEX,
// --piece-instructions N (game functions longer than N are cut into pieces).
// Files whose contents did not change are left alone, so a rebuild recompiles
// only what the new image changed.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/platform.h"
#include "tools/recompiler/recompiler.h"

namespace {

using namespace VarnlodeV4;

// Drives one translation from the command line: options are parsed, the image is read, all output
// text is built in memory, and only then are changed files written. run does this work and reports
// trouble by throwing, which main turns into a message and exit code 1. The number parser below
// serves the numeric options; it takes base 0, so hexadecimal needs its 0x prefix, and it refuses
// trailing characters and values above 32 bits.
std::uint32_t parse_number(const std::string& text) {
  std::size_t used = 0;
  const unsigned long long value = std::stoull(text, &used, 0);
  if (used != text.size() || value > 0xFFFFFFFFull) throw std::invalid_argument("bad number '" + text + "'");
  return static_cast<std::uint32_t>(value);
}

// Splits on colons and insists on exactly count fields, so callers can index the result without
// checking. For example, "0x80010000:4" with count 2 gives the values 0x80010000 and 4. An empty
// field between colons throws from parse_number.
std::vector<std::uint32_t> parse_list(const std::string& text, std::size_t count) {
  std::vector<std::uint32_t> values;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ':');) values.push_back(parse_number(part));
  if (values.size() != count)
    throw std::invalid_argument("expected " + std::to_string(count) + " fields in '" + text + "'");
  return values;
}

// Returns 0 on success and 2 when a required argument is absent; other failures leave as
// exceptions.
int run(int argc, char** argv) {
  RecompilerOptions options;
  std::optional<std::uint32_t> load_address;
  std::string out_dir, image_path;
  bool profile_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see the value as an option
    // or image path. It must therefore be called exactly once per value.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--profile") {
      const std::string p = value();
      if (p != "bios" && p != "game" && p != "shard") throw std::invalid_argument("--profile is bios, game or shard");
      options.profile = p == "bios" ? Profile::kBios : p == "game" ? Profile::kGame : Profile::kShard;
      profile_given = true;
    } else if (arg == "--name") {
      options.name = value();
    } else if (arg == "--out") {
      out_dir = value();
    } else if (arg == "--load-address") {
      load_address = parse_number(value());
    } else if (arg == "--units") {
      options.units = parse_number(value());
    } else if (arg == "--piece-instructions") {
      options.piece_instructions = parse_number(value());
    } else if (arg == "--shared") {
      options.shared_module = true;
    } else if (arg == "--bundled") {
      options.bundled = true;
    } else if (arg == "--image-id") {
      options.image_id = value();
    } else if (arg == "--entry") {
      options.extra_entries.push_back(parse_number(value()));
    } else if (arg == "--pointer-table") {
      const auto v = parse_list(value(), 2);
      options.pointer_tables.emplace_back(v[0], v[1]);
    } else if (arg == "--region") {
      const auto v = parse_list(value(), 3);
      options.regions.push_back({v[0], v[1], v[2]});
    } else if (arg == "--patch-range") {
      const auto v = parse_list(value(), 2);
      options.patch_ranges.emplace_back(v[0], v[1]);
    } else if (arg == "--leave-on-return") {
      options.leave_on_return.insert(parse_number(value()));
    } else if (arg == "--shell-entry") {
      options.shell_entry_phys = parse_number(value());
    } else if (arg == "--deliver-event-ret") {
      options.deliver_event_ret = parse_number(value());
    } else if (!arg.empty() && arg[0] == '-') {
      throw std::invalid_argument("unknown option " + arg);
    } else {
      // With several bare arguments the last one wins.
      image_path = arg;
    }
  }
  if (!profile_given || out_dir.empty() || image_path.empty()) {
    std::fprintf(stderr, "usage: varnlode-recompiler --profile bios|game|shard --name NAME --out DIR [options] IMAGE\n");
    return 2;
  }
  // The cast to unsigned char matters because std::isalnum is undefined for negative char values.
  for (char c : options.name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      throw std::invalid_argument("--name must be an identifier");
  }

  std::ifstream file(image_path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + image_path);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string error;
  std::optional<GuestInput> input = read_guest_input(bytes, load_address, error);
  if (!input) throw std::runtime_error(image_path + ": " + error);

  std::size_t function_count = 0;
  std::map<std::string, std::string> files;
  if (options.profile == Profile::kShard) {
    files = emit_shard_module(*input, options);
    // The count for a shard comes from the emitted manifest text, because this path has no
    // Recompiler object to ask. Without a manifest it stays 0, which affects just the summary
    // line.
    const auto manifest = files.find(options.name + ".ranges");
    if (manifest != files.end()) {
      // Counts lines that begin with "F " after a newline. find leaves at on the match and ++at
      // steps past it; without that step the same line would be found forever.
      for (std::size_t at = 0; (at = manifest->second.find("\nF ", at)) != std::string::npos; ++at) ++function_count;
    }
  } else {
    // The input is moved from here, so it must not be used after this line.
    const Recompiler rec(std::move(*input), options);
    files = rec.emit();
    function_count = rec.plan().functions.size();
  }
  // Nothing on disk is touched before this point, so a bad option or image leaves the output
  // directory as it was. A failed write further down can still leave earlier files of the same run
  // replaced.
  std::filesystem::create_directories(out_dir);
  std::size_t written = 0;
  for (const auto& [name, text] : files) {
    const std::filesystem::path path = std::filesystem::path(out_dir) / name;
    std::ifstream old(path, std::ios::binary);
    // A file that does not exist yet fails the first test and is written. Both sides are compared
    // as raw bytes, which is why the old file is opened in binary mode.
    if (old && std::string{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()} == text) continue;
    std::string write_error;
    if (!platform_replace_file(path, text.data(), text.size(), write_error)) {
      throw std::runtime_error("cannot write " + path.string() + ": " + write_error);
    }
    ++written;
  }
  std::printf("emit: %s: %zu functions, %zu files written\n", options.name.c_str(), function_count, written);
  return 0;
}

}  // namespace

// Catches whatever derives from std::exception, including the errors std::stoull throws for text
// that is not a number.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varnlode-recompiler: %s\n", e.what());
    return 1;
  }
}
