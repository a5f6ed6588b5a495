// psxexe: writes a PS-X EXE from a guest ELF executable or a raw image.
#include <charconv>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <string_view>

#include "tools/psxexe/psxexe.h"

using namespace VarnlodeV4;

namespace {

constexpr std::string_view kUsage =
    "usage: psxexe [--load-address ADDR] [--stack ADDR] input.elf output.exe\n"
    "       psxexe --raw --load-address ADDR [--entry ADDR] [--stack ADDR] input.bin output.exe\n"
    "  input.elf   32-bit little-endian MIPS ELF executable; --load-address checks where it starts\n"
    "  --raw       the input is a raw image loaded at --load-address, entered at --entry\n"
    "              (default: the load address)\n"
    "  --stack     stack base written to the header (default 0: the loader keeps its sp)\n"
    "  addresses are hexadecimal, with or without 0x\n";

struct Options {
  bool raw = false;
  std::optional<std::uint32_t> load_address;
  std::optional<std::uint32_t> entry;
  std::uint32_t stack_base = 0;
  std::string input;
  std::string output;
};

int usage_error(const std::string& message) {
  fmt::print(stderr, "psxexe: {}\n{}", message, kUsage);
  return 2;
}

std::optional<std::uint32_t> parse_address(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || status != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Parses argv into options; returns an error message on bad usage.
std::optional<std::string> parse_options(int argc, char** argv, Options& options) {
  std::vector<std::string_view> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--raw") {
      options.raw = true;
      continue;
    }
    if (arg == "--load-address" || arg == "--entry" || arg == "--stack") {
      if (i + 1 == argc) return fmt::format("{} needs an address", arg);
      const std::optional<std::uint32_t> value = parse_address(argv[++i]);
      if (!value) return fmt::format("{}: '{}' is not a hexadecimal address", arg, argv[i]);
      if (arg == "--load-address") options.load_address = value;
      if (arg == "--entry") options.entry = value;
      if (arg == "--stack") options.stack_base = *value;
      continue;
    }
    if (arg.starts_with("--")) return fmt::format("unknown option {}", arg);
    files.push_back(arg);
  }
  if (files.size() != 2) return std::string("expected an input and an output file");
  if (options.raw && !options.load_address) return std::string("--raw needs --load-address");
  if (!options.raw && options.entry) return std::string("--entry applies only to --raw images");
  options.input = files[0];
  options.output = files[1];
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::optional<GuestImage> load_image(const Options& options, std::vector<std::uint8_t> input, std::string& error) {
  if (options.raw) {
    // A raw image carries no BSS.
    return GuestImage{.load_address = *options.load_address,
                      .entry = options.entry.value_or(*options.load_address),
                      .memory_end = *options.load_address,
                      .bytes = std::move(input)};
  }
  std::optional<GuestImage> image = read_elf_image(input, error);
  if (image && options.load_address && image->load_address != *options.load_address) {
    error = fmt::format("image starts at 0x{:08X}, not at the load address 0x{:08X}", image->load_address,
                        *options.load_address);
    return std::nullopt;
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::optional<std::string> problem = parse_options(argc, argv, options)) return usage_error(*problem);

  std::optional<std::vector<std::uint8_t>> input = read_file(options.input);
  if (!input) {
    fmt::print(stderr, "psxexe: cannot read {}\n", options.input);
    return 1;
  }
  std::string error;
  std::optional<GuestImage> image = load_image(options, std::move(*input), error);
  std::optional<std::vector<std::uint8_t>> exe;
  if (image) exe = build_exe(*image, options.stack_base, error);
  if (!exe) {
    fmt::print(stderr, "psxexe: {}: {}\n", options.input, error);
    return 1;
  }
  if (!write_file(options.output, *exe)) {
    fmt::print(stderr, "psxexe: cannot write {}\n", options.output);
    std::remove(options.output.c_str());
    return 1;
  }
  return 0;
}
