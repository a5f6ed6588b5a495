/*
 * Finds the game's original program text and hands it to the memory bus as the image its text
 * guard uses. A local EXE is tried first, then the boot file on the disc; both routes check the
 * size before reading and end in arm. There the header is cut off and the text is compared with
 * the identity of the translated game module. armed_text owns the bytes the bus points to, so it
 * may change only together with the guard.
 */
#include "shell/text_guard.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdrom/disc/boot_file.h"
#include "cdrom/disc/disc_image.h"
#include "core/mem/mem.h"
#include "platform/print.h"
#include "shell/game_module_identity.h"

namespace {

constexpr size_t kHeaderBytes = 2048;

// The memory bus keeps a pointer into the armed image for the whole run.
std::vector<uint8_t> armed_text;

// Arms the guard unless the game module was translated from another image:
// then translated code must never run, and the guard stays off.
void arm(uint32_t load_address, std::vector<uint8_t> file, const std::string& origin, const std::string& image,
         const GameModuleTables& module) {
  // Needs a file longer than the header, which both callers check; a shorter one would put the
  // start past the end.
  std::vector<uint8_t> text(file.begin() + kHeaderBytes, file.end());
  const std::string mismatch = shell_game_module_mismatch(module, load_address, text.data(), text.size(), image);
  if (!mismatch.empty()) {
    // The guard is disarmed before the buffer it may point into is emptied.
    psx_mem_text_guard_disarm();
    armed_text.clear();
    platform_print_text(PlatformStream::err, mismatch.c_str());
    return;
  }
  // The mask drops the top three address bits, so 0x80010000 becomes 0x00010000.
  psx_mem_text_guard_arm(load_address & 0x1FFFFFFF, text.data(), uint32_t(text.size()));
  // The swap moves the buffer without copying it, so the pointer just given to the bus stays
  // valid. The previous image goes into text and is freed on return, when the bus no longer uses
  // it.
  armed_text.swap(text);
  platform_print_stdout("varnlode: text image guard armed (0x%08X..0x%08X, %s)\n", load_address,
                        load_address + uint32_t(armed_text.size()), origin.c_str());
}

// A text longer than RAM cannot be the game's: the header and RAM bound
// what is worth reading.
uint64_t most_exe_bytes() { return kHeaderBytes + uint64_t(psx_mem_ram_size()); }

bool arm_from_local_exe(const std::filesystem::path& exe, uint32_t load_address, const GameModuleTables& module) {
  if (exe.empty()) return false;
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(exe, error);
  if (error) return false;
  if (size > most_exe_bytes()) {
    platform_print_stdout("varnlode: text image guard: local EXE %s holds %llu bytes, more than RAM; not read\n",
                          exe.string().c_str(), static_cast<unsigned long long>(size));
    return false;
  }
  std::ifstream in(exe, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || file.size() <= kHeaderBytes) return false;
  arm(load_address, std::move(file), "local EXE", exe.string(), module);
  // True means that a usable file was found, not that the guard is armed: after a mismatch the
  // disc is not tried, and the mismatch text is the only report.
  return true;
}

// Accepts both separators, so "games\MAIN.EXE" gives "MAIN.EXE"; a path without one comes back
// whole.
std::string after_last_separator(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Bytes a file starting at `lba` can hold before the disc ends.
uint64_t disc_bytes_from(const DiscImage& disc, uint32_t lba) {
  const uint32_t end = disc.leadout_lba();
  // A start at or past the lead-out gives 0 instead of wrapping round. With the end at 1000 and
  // lba 990, ten sectors leave 20480 bytes.
  return end > lba ? uint64_t(end - lba) * 2048 : 0;
}

}  // namespace

std::vector<uint8_t> shell_read_disc_boot_file(const std::filesystem::path& disc_path, const std::string& preferred,
                                               std::string& name) {
  DiscImage disc;
  if (disc_path.empty() || !disc.open(disc_path.c_str())) return {};
  IsoDirEntry entry;
  name = preferred;
  // The preferred name is tried first; if it is empty or not on the disc, the disc's own boot file
  // name replaces it. name can be set even when the result is empty, so callers go by the bytes.
  if (name.empty() || !disc.find_file(name.c_str(), &entry)) {
    name = disc_boot_file_name(disc);
    if (name.empty() || !disc.find_file(name.c_str(), &entry)) return {};
  }
  if (entry.length <= kHeaderBytes) return {};
  // A damaged directory can give any length; allocating it would end the run.
  if (entry.length > std::min(disc_bytes_from(disc, entry.lba), most_exe_bytes())) {
    platform_print_stdout(
        "varnlode: text image guard: boot file %s claims %u bytes, more than the disc and RAM hold; not read\n",
        name.c_str(), entry.length);
    return {};
  }
  std::vector<uint8_t> file(entry.length);
  // Shrinks the buffer to what was really read, so a short read leaves no zero padding to pass for
  // text; the length is then checked again.
  file.resize(disc.read_file(name.c_str(), file.data(), file.size()));
  if (file.size() <= kHeaderBytes) return {};
  return file;
}

namespace {

bool arm_from_disc(const std::filesystem::path& exe, uint32_t load_address, const std::filesystem::path& disc,
                   const GameModuleTables& module) {
  std::string name;
  // The local EXE's file name serves as the preferred name on the disc, even when that file could
  // not be read.
  std::vector<uint8_t> file = shell_read_disc_boot_file(disc, after_last_separator(exe.string()), name);
  if (file.empty()) return false;
  arm(load_address, std::move(file), "disc " + name, disc.string() + ":" + name, module);
  return true;
}

void report_not_armed() {
  platform_print_stdout(
      "varnlode: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text "
      "dispatch will be conservative\n");
}

}  // namespace

void shell_arm_text_guard(const std::filesystem::path& exe, uint32_t load_address, const std::filesystem::path& disc,
                          const GameModuleTables& module) {
  // The disc is opened only when the local EXE gave nothing, and the warning is printed only when
  // both fail.
  if (!arm_from_local_exe(exe, load_address, module) && !arm_from_disc(exe, load_address, disc, module))
    report_not_armed();
}
