// Slot configuration, file names and the slot's companion files.
#include "savestate/slots.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gpu/gpu.h"
#include "platform/print.h"
#include "savestate/state_format.h"

namespace {

// The one configuration for the whole process, read by nearly every function here. Being static it
// starts zeroed, so until savestate_configure runs, configured is false and slot paths are
// refused.
SlotConfig config;

// Cuts text that is too long, always terminates, and treats null as empty.
void copy_text(char* out, size_t capacity, const char* text) { std::snprintf(out, capacity, "%s", text ? text : ""); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// "state_" + 1..8 hex digits + "_slot" + 2 digits + ".pst": the names taken
// before states had a folder per BIOS.
bool legacy_name(const char* name) {
  // Matches "state_1234ABCD_slot03.pst" but not "state_1234ABCD_disc1_slot03.pst", because "_slot"
  // must directly follow the hex digits.
  if (std::strncmp(name, "state_", 6) != 0) return false;
  const char* p = name + 6;
  int digits = 0;
  while (std::isxdigit(static_cast<unsigned char>(p[digits]))) ++digits;
  if (digits < 1 || digits > 8) return false;
  p += digits;
  // The tests run left to right and stop at the first failure, so p[5], p[6] and p + 7 are read
  // only once the characters before them are known to exist.
  return std::strncmp(p, "_slot", 5) == 0 && std::isdigit(static_cast<unsigned char>(p[5])) &&
         std::isdigit(static_cast<unsigned char>(p[6])) && std::strcmp(p + 7, ".pst") == 0;
}

// Chooses the folder from the file's first three words: magic, version and BIOS word. A file that
// can't be read, is shorter than 12 bytes or doesn't match the built-in BIOS goes to "scph1001",
// as does every file when builtin_bios is 0.
const char* legacy_target(const char* path) {
  uint32_t words[3] = {};
  std::FILE* f = std::fopen(path, "rb");
  const bool read = f && std::fread(words, 1, sizeof words, f) == sizeof words;
  if (f) std::fclose(f);
  const bool builtin = read && words[0] == kStateMagic && words[1] >= kStateOldestVersion &&
                       words[1] <= kStateVersion && config.builtin_bios != 0 && words[2] == config.builtin_bios;
  return builtin ? "openbios" : "scph1001";
}

void migrate_legacy_states() {
  char marker[600];
  std::snprintf(marker, sizeof marker, "%s/.pst_bios_isolated", config.root);
  // The marker makes the move happen once per root; later starts return here without scanning the
  // folder.
  if (file_exists(marker)) return;
  savestate_mkdirs(config.root);
  int moved = 0, skipped = 0;
  if (DIR* dir = opendir(config.root)) {
    while (const dirent* e = readdir(dir)) {
      if (!legacy_name(e->d_name)) continue;
      char from[800], folder[600], to[900];
      struct stat st;
      // Paths that don't fit and directories are passed over without being counted as skipped.
      if (std::snprintf(from, sizeof from, "%s/%s", config.root, e->d_name) >= int(sizeof from) ||
          stat(from, &st) != 0 || S_ISDIR(st.st_mode))
        continue;
      std::snprintf(folder, sizeof folder, "%s/%s", config.root, legacy_target(from));
      savestate_mkdirs(folder);
      // An existing file in the target folder is never overwritten. The legacy file then stays
      // where it is and counts as skipped.
      if (std::snprintf(to, sizeof to, "%s/%s", folder, e->d_name) < int(sizeof to) && !file_exists(to) &&
          std::rename(from, to) == 0)
        ++moved;
      else ++skipped;
    }
    closedir(dir);
  }
  char text[128];
  const int n = std::snprintf(text, sizeof text, "varnlode-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
  // Written even when files were skipped, so those are not tried again on the next start.
  savestate_replace_file(marker, text, size_t(n));
  if (moved > 0 || skipped > 0) {
    platform_print_stdout("varnlode: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved,
                          skipped, config.root);
  }
}

void note_states_without_disc() {
  DIR* dir = opendir(config.dir);
  if (!dir) return;
  int count = 0;
  while (const dirent* e = readdir(dir)) {
    const size_t n = std::strlen(e->d_name);
    // Counts names with the state prefix and suffix but no "_disc" anywhere; the files are only
    // reported, not renamed.
    if (std::strncmp(e->d_name, "state_", 6) == 0 && n > 4 && std::strcmp(e->d_name + n - 4, ".pst") == 0 &&
        !std::strstr(e->d_name, "_disc"))
      ++count;
  }
  closedir(dir);
  if (count == 0) return;
  platform_print_stdout(
      "varnlode: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says which "
      "disc they were taken on, so rename with the disc token to use one.\n",
      count, config.dir);
}

// Requires a regular file with at least one byte, and sets *mtime only on success.
bool nonempty_file(const char* path, int64_t* mtime) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  if (mtime) *mtime = int64_t(st.st_mtime);
  return true;
}

}  // namespace

const SlotConfig& savestate_slot_config() { return config; }

void savestate_mkdirs(const char* path) {
  if (!path || !*path) return;
  char buffer[512];
  const size_t n = std::strlen(path);
  // Paths of 512 characters or more are ignored silently.
  if (n >= sizeof buffer) return;
  std::memcpy(buffer, path, n + 1);
  // Skips a drive prefix such as "C:". Starting one past start also steps over a leading
  // separator, which would otherwise give an empty name: "/a/b" creates "/a" and then "/a/b".
  size_t start = n >= 2 && buffer[1] == ':' ? 2 : 0;
  for (size_t i = start + 1; i <= n; ++i) {
    if (i == n || is_separator(buffer[i])) {
      const char kept = buffer[i];
      // Ends the string at this separator for the mkdir call; the character is put back afterwards
      // so the next, longer prefix is whole again.
      buffer[i] = '\0';
      mkdir(buffer, 0777);
      buffer[i] = kept;
    }
  }
}

void savestate_configure(const char* root, uint32_t bios, uint32_t game, const char* bios_subdir,
                         uint32_t builtin_bios) {
  config.bios = bios;
  config.game = game;
  config.configured = true;
  config.dir[0] = '\0';
  // With no root, dir stays empty and savestate_slot_file gives bare names, relative to the
  // working directory.
  if (!root || !*root) return;
  // Without a BIOS folder the states lie directly in root. No migration runs, and config.root,
  // bios_subdir and builtin_bios keep their earlier values.
  if (!bios_subdir || !*bios_subdir) {
    copy_text(config.dir, sizeof config.dir, root);
    savestate_mkdirs(config.dir);
    return;
  }
  copy_text(config.root, sizeof config.root, root);
  // Trims trailing separators, so "saves//" becomes "saves", but keeps the first character so that
  // "/" survives.
  for (size_t n = std::strlen(config.root); n > 1 && is_separator(config.root[n - 1]); --n) config.root[n - 1] = '\0';
  copy_text(config.bios_subdir, sizeof config.bios_subdir, bios_subdir);
  // Has to be set before the migration, because legacy_target compares each file's BIOS word with
  // it.
  config.builtin_bios = builtin_bios;
  migrate_legacy_states();
  // If the joined path doesn't fit, states go into the root itself rather than a folder with a cut
  // name.
  if (std::snprintf(config.dir, sizeof config.dir, "%s/%s", config.root, config.bios_subdir) >= int(sizeof config.dir))
    copy_text(config.dir, sizeof config.dir, config.root);
  savestate_mkdirs(config.dir);
  // The notice depends on a suffix already being set, so savestate_set_disc_suffix has to run
  // before this function for it to appear.
  if (config.disc_suffix[0]) note_states_without_disc();
}

// Zero or a negative disc clears the suffix; 2 gives "_disc2". The longest int32_t value has ten
// digits, which with "_disc" and the terminator fills the 16 bytes exactly.
void savestate_set_disc_suffix(int32_t disc) {
  if (disc <= 0) config.disc_suffix[0] = '\0';
  else std::snprintf(config.disc_suffix, sizeof config.disc_suffix, "_disc%d", disc);
}

// These return pointers into config, so the text changes under the caller at the next
// savestate_configure.
const char* savestate_dir() { return config.dir; }
const char* savestate_root_dir() { return config.root; }
const char* savestate_bios_subdir() { return config.bios_subdir; }
uint32_t savestate_openbios_crc() { return config.builtin_bios; }

void savestate_identity(uint32_t* bios, uint32_t* game) {
  if (bios) *bios = config.bios;
  if (game) *game = config.game;
}

// For dir "saves/openbios", game 0x1234ABCD, disc 2, slot 3 and "pst" this gives
// "saves/openbios/state_1234ABCD_disc2_slot03.pst". A result that doesn't fit returns 0, though
// out then holds the cut text and must not be used.
int savestate_slot_file(int slot, const char* extension, char* out, size_t capacity) {
  if (!config.configured || slot < 0 || slot >= kSlotCount || !out || capacity == 0) return 0;
  const int n = std::snprintf(out, capacity, "%s%sstate_%08X%s_slot%02d.%s", config.dir, config.dir[0] ? "/" : "",
                              config.game, config.disc_suffix, slot, extension);
  return n > 0 && size_t(n) < capacity ? 1 : 0;
}

int savestate_slot_path(int slot, char* out, size_t capacity) { return savestate_slot_file(slot, "pst", out, capacity); }

int savestate_slot_exists(int slot) { return savestate_slot_mtime(slot, nullptr); }

// seconds may be null, which is how savestate_slot_exists uses it. An empty file counts as no
// state.
int savestate_slot_mtime(int slot, int64_t* seconds) {
  char path[600];
  return savestate_slot_path(slot, path, sizeof path) && nonempty_file(path, seconds) ? 1 : 0;
}

int savestate_replace_file(const char* path, const void* bytes, size_t length) {
  char temp[640];
  savestate_temp_path(path, temp, sizeof temp);
  std::FILE* f = std::fopen(temp, "wb");
  if (!f) return 0;
  bool ok = std::fwrite(bytes, 1, length, f) == length;
  // The call stands left of && ok so that the flush and the close run even after an earlier
  // failure; otherwise the file would stay open.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(temp);
    return 0;
  }
  return savestate_commit_temp(path);
}

int savestate_write_thumbnail(int slot) {
  char path[600];
  if (!savestate_slot_file(slot, "thumb", path, sizeof path)) return 0;
  DisplayGeometry g;
  gpu_display_geometry(&g);
  // A display with no size yet is sampled as 320 by 240.
  const int w = g.width ? g.width : 320, h = g.height ? g.height : 240;
  std::unique_ptr<uint8_t[]> file(new uint8_t[kThumbBytes]);
  const uint32_t head[3] = {0x48545350u, uint32_t(kThumbWidth), uint32_t(kThumbHeight)};  // "PSTH"
  std::memcpy(file.get(), head, sizeof head);
  uint8_t* out = file.get() + sizeof head;
  for (int r = 0; r < kThumbHeight; ++r) {
    for (int c = 0; c < kThumbWidth; ++c) {
      // Nearest-pixel scaling with integer division, which stays inside the picture: at 320 by 240
      // the last column, 127, reads x = 317 and the last row, 95, reads y = 237. Alpha is forced
      // to opaque, and a disabled display gives plain black.
      const uint32_t pixel = g.disabled ? 0xFF000000u : 0xFF000000u | gpu_display_pixel_argb(&g, c * w / kThumbWidth, h * r / kThumbHeight);
      std::memcpy(out, &pixel, 4);
      out += 4;
    }
  }
  return savestate_replace_file(path, file.get(), kThumbBytes);
}

// Does no scaling: the caller must ask for exactly the stored size. A short file can leave pixels
// partly overwritten, so use them only when the result is 1.
int savestate_read_thumbnail(int slot, uint32_t* pixels, int width, int height) {
  char path[600];
  if (width != kThumbWidth || height != kThumbHeight || !pixels || !savestate_slot_file(slot, "thumb", path, sizeof path))
    return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  uint32_t head[3];
  const size_t count = size_t(kThumbWidth) * kThumbHeight;
  const bool ok = std::fread(head, 1, sizeof head, f) == sizeof head && head[0] == 0x48545350u &&
                  head[1] == uint32_t(kThumbWidth) && head[2] == uint32_t(kThumbHeight) &&
                  std::fread(pixels, 4, count, f) == count;
  std::fclose(f);
  return ok ? 1 : 0;
}

int savestate_read_slot(int slot, uint8_t** bytes, size_t* size) {
  char path[600];
  if (!bytes || !size || !savestate_slot_path(slot, path, sizeof path)) return 0;
  *bytes = nullptr;
  *size = 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  long n = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
  // n is still -1 if the first seek failed, so that case ends here together with empty files and
  // those above 16 MiB (16777216 bytes).
  if (n < 1 || n > (16l << 20) || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  auto* data = static_cast<uint8_t*>(std::malloc(size_t(n)));
  const bool ok = data && std::fread(data, 1, size_t(n), f) == size_t(n);
  std::fclose(f);
  if (!ok) {
    std::free(data);
    return 0;
  }
  *bytes = data;
  *size = size_t(n);
  return 1;
}

int savestate_check_slot(int slot, char* problem, size_t capacity) {
  if (problem && capacity) problem[0] = '\0';
  // Returns 0 so that a caller can record the reason and fail in one statement.
  auto say = [&](const char* text) {
    if (problem && capacity) std::snprintf(problem, capacity, "%s", text);
    return 0;
  };
  if (!config.configured) return say("not_configured");
  uint8_t* bytes = nullptr;
  size_t size = 0;
  // "missing" also covers a bad slot number and a file that is empty, too large or unreadable.
  if (!savestate_read_slot(slot, &bytes, &size)) return say("missing");
  const int ok = savestate_check_header(bytes, size, config.bios, config.game, problem, capacity);
  std::free(bytes);
  return ok;
}

// Writes through a temporary file like savestate_replace_file, but reports which step failed. The
// old state stays in place until the new one has been written completely.
int write_slot(int slot, const uint8_t* bytes, size_t length) {
  if (!bytes || length == 0) return 0;
  char path[600];
  if (!savestate_slot_path(slot, path, sizeof path)) {
    platform_print_stderr("savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                          config.dir, config.configured ? 1 : 0);
    return 0;
  }
  // Creates the folder again in case it was removed after configuration.
  savestate_mkdirs(config.dir);
  char temp[640];
  savestate_temp_path(path, temp, sizeof temp);
  std::FILE* f = std::fopen(temp, "wb");
  if (!f) {
    platform_print_stderr("savestate: write_slot fopen('%s') failed: %s\n", path, std::strerror(errno));
    return 0;
  }
  const size_t written = std::fwrite(bytes, 1, length, f);
  if (written != length) {
    platform_print_stderr("savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", path, written, length,
                          std::strerror(errno));
    std::fclose(f);
    std::remove(temp);
    return 0;
  }
  const bool closed = std::fflush(f) == 0;
  // fclose comes first so that it runs whatever the flush returned; the rename is reached only
  // when both succeeded.
  if (std::fclose(f) != 0 || !closed || !savestate_commit_temp(path)) {
    platform_print_stderr("savestate: write_slot flush/close('%s') failed: %s\n", path, std::strerror(errno));
    std::remove(temp);
    return 0;
  }
  return 1;
}
