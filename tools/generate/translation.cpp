/*
 * Turns a game description into recompiler options, and a guest executable into a folder of
 * generated sources. Options are built first: settings the recompiler cannot honour are refused,
 * then the seeds file, the mod entry functions and the patches are gathered into one
 * RecompilerOptions. Translation takes those options with the image, keeps the whole output in
 * memory, and replaces the target folder only once every file is on disk. Failures come back as a
 * false or empty result with a one-line reason in `error`.
 */
#include "tools/generate/translation.h"

#include <fmt/format.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/platform.h"

namespace {

using VarnlodeV4::RecompilerOptions;

// Carriage returns count as blanks because the seeds file is read in binary mode, so a file with
// CRLF line ends parses the same. Text of blanks alone gives an empty string.
std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

bool read_seeds(const std::filesystem::path& path, std::vector<uint32_t>& seeds, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = fmt::format("{}: cannot read the [recompiler] seeds file", path.string());
    return false;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return generate_parse_seeds(text, path.string(), seeds, error);
}

}  // namespace

bool generate_parse_seeds(const std::string& text, const std::string& file, std::vector<uint32_t>& seeds,
                          std::string& error) {
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // Without a '#', find returns npos and substr keeps the whole line.
    const std::string entry = trim(line.substr(0, line.find('#')));
    if (entry.empty()) continue;
    const std::string digits = entry.rfind("0x", 0) == 0 || entry.rfind("0X", 0) == 0 ? entry.substr(2) : entry;
    // The checks make std::stoul certain to succeed: at most eight hexadecimal digits fit 32 bits,
    // and a sign or stray letter never reaches it. A bare "0x" leaves no digits and is refused
    // here.
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      error = fmt::format("{}: line {}: '{}' is not a hexadecimal guest address", file, number, entry);
      return false;
    }
    const uint32_t address = uint32_t(std::stoul(digits, nullptr, 16));
    // An instruction is four bytes, so the low two bits must be clear: 0x80010004 passes,
    // 0x80010006 is refused.
    if (address & 3) {
      error = fmt::format("{}: line {}: 0x{:08X} is not instruction-aligned", file, number, address);
      return false;
    }
    // Seeds are appended as they are read, so after a failure the vector still holds those from
    // earlier lines.
    seeds.push_back(address);
  }
  return true;
}

std::optional<RecompilerOptions> generate_recompiler_options(const GameConfig& game, unsigned units,
                                                             std::string& error) {
  const std::string file = game.game_toml_path.string();
  // Keys that change how a game is translated, which this recompiler does not do.
  const struct {
    bool set;
    const char* key;
  } refused[] = {
      {!game.bios_thunks_path.empty(), "[recompiler] bios_thunks"},
      {!game.bios_config_path.empty(), "[recompiler] bios_config"},
      {!game.strict, "[recompiler] strict = false"},
      {game.discovery != "whole-image", "[recompiler] discovery = \"reachable\""},
      {!game.hot_funcs.empty(), "[recompiler] hot_funcs"},
      {game.load_charge_batch || !game.load_charge_batch_funcs.empty(), "[recompiler] load_charge_batch"},
      {!game.mod_instruction_sites.empty(), "[recompiler] mod_instruction_sites"},
      {!game.data_shard_funcs.empty(), "[data_shards] funcs"},
  };
  // The first row that is set ends the call, so one run names one key even when several are
  // refused.
  for (const auto& r : refused) {
    if (!r.set) continue;
    error = fmt::format("{}: {} is not honoured by this recompiler; remove it to generate", file, r.key);
    return std::nullopt;
  }
  RecompilerOptions options;
  options.profile = VarnlodeV4::Profile::kGame;
  options.name = generate_module_name(game.out_stem);
  options.units = units;
  if (!read_seeds(game.seeds_path, options.extra_entries, error)) return std::nullopt;
  // Functions named for mods must be entries of their own.
  options.extra_entries.insert(options.extra_entries.end(), game.mod_function_entry_funcs.begin(),
                               game.mod_function_entry_funcs.end());
  for (const RecompilerPatch& p : game.patches) options.patches.push_back({p.id, p.address, p.expected, p.replacement});
  return options;
}

std::string generate_module_name(const std::string& out_stem) {
  std::string name;
  // The character is taken as unsigned because std::isalnum is undefined for negative values,
  // which a plain char can hold.
  for (unsigned char c : out_stem) name += std::isalnum(c) ? char(c) : '_';
  // An identifier cannot be empty or start with a digit: "2-up" becomes "2_up" and then
  // "game_2_up", and an empty stem becomes "game_".
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name.insert(0, "game_");
  return name;
}

bool generate_translate(const GameImage& image, const RecompilerOptions& options,
                        const std::filesystem::path& folder, size_t& functions, std::string& error) {
  std::string why;
  std::optional<VarnlodeV4::GuestInput> input = VarnlodeV4::read_guest_input(image.file, std::nullopt, why);
  if (!input) {
    error = fmt::format("{}: {}", image.origin, why);
    return false;
  }
  std::map<std::string, std::string> files;
  try {
    const VarnlodeV4::Recompiler rec(std::move(*input), options);
    files = rec.emit();
    // Set before anything is written, so the count can be filled in even when the call later
    // returns false.
    functions = rec.plan().functions.size();
  } catch (const std::exception& e) {
    error = fmt::format("{}: {}", image.origin, e.what());
    return false;
  }
  // Written beside the folder, then moved into its place.
  const std::filesystem::path partial = folder.string() + ".partial";
  std::error_code code;
  // Leftovers of an interrupted run would otherwise be moved into place along with the new files.
  std::filesystem::remove_all(partial, code);
  std::filesystem::create_directories(partial, code);
  if (code) {
    error = fmt::format("{}: cannot create the folder: {}", partial.string(), code.message());
    return false;
  }
  for (const auto& [name, text] : files) {
    std::string write_error;
    if (!platform_replace_file(partial / name, text.data(), text.size(), write_error)) {
      std::filesystem::remove_all(partial, code);
      error = fmt::format("{}: cannot write: {}", (partial / name).string(), write_error);
      return false;
    }
  }
  // The old folder goes only after every new file was written, so a failed write leaves it
  // untouched. It has to go before the rename, which cannot replace a directory that still has
  // files in it.
  std::filesystem::remove_all(folder, code);
  std::filesystem::rename(partial, folder, code);
  if (code) {
    std::filesystem::remove_all(partial, code);
    error = fmt::format("{}: cannot move the translated module into place", folder.string());
    return false;
  }
  return true;
}
