// The two memory-card images and their files. A card file is only ever
// replaced whole (temporary file, then a rename), so a crash or a full disk
// leaves the previous image intact; a file that is not a card image is never
// touched. Every way a card can go missing is said once on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/zero_fill.h"
#include "devices/sio/sio_internal.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

// Keeps both cards in memory and treats their files as copies to be brought up to date. Mounting
// settles a path for a slot, then reads the file or creates a freshly formatted one. Frame reads
// and writes touch the memory image alone; a write marks the slot dirty, and a flush saves the
// whole image and clears the mark if that worked. The slots, the fault flags and several static
// buffers are shared without a lock, so calls must not overlap.
constexpr size_t kPathChars = 512;

// The fields vary independently: present means the image can be used, an empty path means there is
// no file to save to, and dirty means the image has changes its file lacks. A present card can
// have no path, for example after memcard_relocate was given too long a folder.
struct MemoryCardSlot {
  uint8_t image[kMemcardBytes];
  char path[kPathChars];
  int32_t present;
  int32_t dirty;
};
MemoryCardSlot slots[2];

enum CardFault { kFaultCreate, kFaultWrite, kFaultUnusable, kFaultCount };
// One flag for each slot and kind of fault, so a save that keeps failing does not flood the
// output. Mounting clears them.
bool fault_reported[2][kFaultCount];

// Every save goes through this pointer, so a replacement set by memcard_set_file_writer sees them
// all; setting null restores the platform's writer.
MemcardFileWriter file_writer = platform_replace_file;

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

void report_once(int slot, CardFault fault, const std::string& text) {
  if (fault_reported[slot][fault]) return;
  fault_reported[slot][fault] = true;
  platform_print_stderr("varnlode: memory card %d: %s\n", slot + 1, text.c_str());
}

bool write_card_file(const char* path, const uint8_t* image, std::string& error) {
  if (!path || !*path) {
    error = "no file";
    return false;
  }
  return file_writer(path, image, kMemcardBytes, error);
}

// Writes a slot's image to its file; dirty stays set when that fails.
bool save_slot(int slot) {
  MemoryCardSlot& s = slots[slot];
  std::string error;
  if (write_card_file(s.path, s.image, error)) {
    s.dirty = 0;
    return true;
  }
  report_once(slot, kFaultWrite,
              "cannot save to " + std::string(s.path) + " (" + error +
                  "); the saves stay in memory and are written again at the next save");
  return false;
}

enum class ReadResult { ok, missing, unusable };

// Reads a whole card file into image; image is left as it was unless the
// file is exactly one card.
ReadResult read_card_file(const char* path, uint8_t* image, std::string& why) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    // Only an absent file, or a path that cannot hold one, is safe to create.
    return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::unusable;
  }
  struct stat st{};
  // Collects the file apart from the slot, so a read that breaks off halfway cannot leave a mix of
  // old and new frames in image. Being static, it keeps 128 KiB off the stack but makes the
  // function unfit for overlapping calls.
  static uint8_t buffer[kMemcardBytes];
  ReadResult result = ReadResult::unusable;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_size != off_t(kMemcardBytes)) {
    why = std::to_string(st.st_size) + " bytes instead of " + std::to_string(kMemcardBytes);
  } else {
    size_t got = 0;
    while (got < kMemcardBytes) {
      const ssize_t n = read(fd, buffer + got, kMemcardBytes - got);
      // An interrupted read is simply repeated. End of file or another error ends the loop, and
      // the byte count then tells whether the card is complete.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got == kMemcardBytes) {
      std::memcpy(image, buffer, kMemcardBytes);
      result = ReadResult::ok;
    } else {
      why = "read only " + std::to_string(got) + " bytes";
    }
  }
  close(fd);
  return result;
}

void mount_slot(int slot, const char* folder, const char* given, bool enabled, bool paths_given) {
  MemoryCardSlot& s = slots[slot];
  // A disabled slot stays as memcard_mount zeroed it, with no path and no card. When no paths were
  // given at all, enabled is false but does not count, and the folder's default names are used.
  if (paths_given && !enabled) return;
  int written = 0;
  if (given && *given) {
    written = std::snprintf(s.path, kPathChars, "%s", given);
  } else if (folder && *folder) {
    written = std::snprintf(s.path, kPathChars, "%s/card%d.mcd", folder, slot + 1);
  } else {
    return;
  }
  // snprintf returns the length it needed, so 512 or more means the path was cut. It is cleared
  // because a shortened path could name some other file.
  if (written < 0 || size_t(written) >= kPathChars) {
    report_once(slot, kFaultUnusable, "the card file's path is too long; the card is absent");
    s.path[0] = '\0';
    return;
  }
  // A run killed while it wrote the card left its temporary beside it.
  platform_remove_stale_replacements(s.path);
  std::string why;
  switch (read_card_file(s.path, s.image, why)) {
    case ReadResult::ok: s.present = 1; return;
    case ReadResult::unusable:
      report_once(slot, kFaultUnusable,
                  std::string(s.path) + " is not a usable card image (" + why + "); it is left as it is and the card is absent");
      return;
    case ReadResult::missing: break;
  }
  // Reached only for a missing file. The card becomes present once its blank image is on disk, so
  // a folder that cannot be written shows up now and not at the first save.
  memcard_format(s.image);
  std::string error;
  if (write_card_file(s.path, s.image, error)) {
    s.present = 1;
    return;
  }
  report_once(slot, kFaultCreate, "cannot create " + std::string(s.path) + " (" + error + "); the card is absent");
}

// The last byte of a frame is the XOR of the 127 before it. For the first frame that is 0x4D ^
// 0x43 = 0x0E; for a free directory frame the two 0xFF bytes cancel and 0xA0 remains.
void format_frame(uint8_t* frame) {
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < kMemcardFrameBytes; ++i) sum ^= frame[i];
  frame[kMemcardFrameBytes - 1] = sum;
}

// A name that already exists counts as success, which lets memcard_make_dirs walk through folders
// that are already there.
bool mkdir_quiet(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

}  // namespace

void memcard_set_file_writer(MemcardFileWriter writer) { file_writer = writer ? writer : platform_replace_file; }

void memcard_format(uint8_t* image) {
  // The frames past the directory block are all filled below.
  std::memset(image, 0, 64 * kMemcardFrameBytes);
  auto frame = [image](size_t n) { return image + n * kMemcardFrameBytes; };
  frame(0)[0] = 'M';
  frame(0)[1] = 'C';
  format_frame(frame(0));
  // One directory frame for each of the 15 blocks after the first, marked free by 0xA0.
  // memcard_probe_file counts a block as used when this byte's upper half is 5.
  for (size_t n = 1; n <= 15; ++n) {
    frame(n)[0] = 0xA0;
    frame(n)[8] = frame(n)[9] = 0xFF;
    format_frame(frame(n));
  }
  for (size_t n = 16; n <= 35; ++n) {
    std::memset(frame(n), 0xFF, 4);
    frame(n)[8] = frame(n)[9] = 0xFF;
    format_frame(frame(n));
  }
  // Copied after the checksum of frame 0 is set, so the copy carries a valid one as well.
  std::memcpy(frame(63), frame(0), kMemcardFrameBytes);
  std::memset(frame(64), 0xFF, kMemcardBytes - 64 * kMemcardFrameBytes);
}

void memcard_make_dirs(const char* path) {
  if (!path || !*path) return;
  // Works on a copy cut to 511 characters. For "/a/b" it makes "/a" in the loop and "/a/b" at the
  // end; the root and a drive prefix such as "C:" are skipped. Failures are not returned and show
  // when a file is opened or written there.
  std::string p(path, strnlen(path, kPathChars - 1));
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '/' && p[i] != '\\') continue;
    p[i] = '/';
    if (i == 0) continue;
    if (i == 2 && p[1] == ':') continue;
    mkdir_quiet(p.substr(0, i));
  }
  mkdir_quiet(p);
}

void memcard_mount(const char* folder, const MemoryCardPaths* paths) {
  // Images that were not flushed are lost here, so call memcard_flush_all first if they matter.
  memory_zero(slots, sizeof slots);
  std::memset(fault_reported, 0, sizeof fault_reported);
  memcard_make_dirs(folder);
  mount_slot(0, folder, paths ? paths->path1 : nullptr, paths && paths->enable1, paths != nullptr);
  mount_slot(1, folder, paths ? paths->path2 : nullptr, paths && paths->enable2, paths != nullptr);
}

void memcard_mount_default(const char* folder) {
  const MemoryCardPaths paths{nullptr, 1, nullptr, 1};
  memcard_mount(folder, &paths);
}

// A file already at this path is replaced by the blank card.
int memcard_create_file(const char* path) {
  static uint8_t blank[kMemcardBytes];
  memcard_format(blank);
  std::string error;
  return write_card_file(path, blank, error) ? 0 : -1;
}

// A missing file is a normal answer: the result is 0 with exists left at 0, and -1 is returned
// only for a null out.
int memcard_probe_file(const char* path, MemcardProbe* out) {
  if (!out) return -1;
  std::memset(out, 0, sizeof *out);
  out->entries = 15;
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return 0;
  out->exists = 1;
  static uint8_t image[kMemcardBytes];
  out->bytes_read = std::fread(image, 1, kMemcardBytes, f);
  struct stat st{};
  if (fstat(fileno(f), &st) == 0) out->mtime = int64_t(st.st_mtime);
  std::fclose(f);
  out->valid = out->bytes_read == kMemcardBytes && image[0] == 'M' && image[1] == 'C';
  // Looks no further than the bytes just read, since the static buffer may still hold an earlier
  // probe's card. With 300 bytes read, frames 1 and 2 are examined and frame 3, at 384, is not.
  for (size_t n = 1; n <= 15 && n * kMemcardFrameBytes < out->bytes_read; ++n) {
    out->used[n - 1] = (image[n * kMemcardFrameBytes] >> 4) == 0x5;
    out->used_entries += out->used[n - 1];
  }
  return 0;
}

int memcard_present(int slot) { return valid_slot(slot) ? slots[slot].present : 0; }

int memcard_read_frame(int slot, uint32_t frame, uint8_t* out) {
  if (!valid_slot(slot) || frame >= kMemcardFrames || !slots[slot].present) return -1;
  std::memcpy(out, slots[slot].image + frame * kMemcardFrameBytes, kMemcardFrameBytes);
  return 0;
}

// Changes memory only; the file follows at the next flush. data must hold a full 128-byte frame
// and is not checked for null.
int memcard_write_frame(int slot, uint32_t frame, const uint8_t* data) {
  if (!valid_slot(slot) || frame >= kMemcardFrames || !slots[slot].present) return -1;
  std::memcpy(slots[slot].image + frame * kMemcardFrameBytes, data, kMemcardFrameBytes);
  slots[slot].dirty = 1;
  return 0;
}

int memcard_flush_slot(int slot) {
  // A clean slot and an invalid slot number both return 0 without touching a file.
  if (!valid_slot(slot) || !slots[slot].dirty) return 0;
  return save_slot(slot) ? 0 : -1;
}

void memcard_flush_all() {
  memcard_flush_slot(0);
  memcard_flush_slot(1);
}

int memcard_copy_image(int slot, uint8_t* out) {
  if (!valid_slot(slot) || !out || !slots[slot].present) return -1;
  std::memcpy(out, slots[slot].image, kMemcardBytes);
  return 0;
}

int memcard_replace_image(int slot, const uint8_t* image) {
  // Needs a path but not a present card, so it can also fill an empty slot. If saving fails, the
  // new image remains in memory and dirty, and a later flush tries again.
  if (!valid_slot(slot) || !image || !slots[slot].path[0]) return -1;
  MemoryCardSlot& s = slots[slot];
  std::memcpy(s.image, image, kMemcardBytes);
  s.present = 1;
  s.dirty = 1;
  return save_slot(slot) ? 0 : -1;
}

int memcard_relocate(const char* folder) {
  if (!folder || !*folder) return -1;
  memcard_make_dirs(folder);
  int result = 0;
  for (int slot = 0; slot < 2; ++slot) {
    MemoryCardSlot& s = slots[slot];
    if (!s.present && !s.path[0]) continue;
    const int written = std::snprintf(s.path, kPathChars, "%s/card%d.mcd", folder, slot + 1);
    if (written < 0 || size_t(written) >= kPathChars) {
      // The card stays usable in memory, but has no file until a path is set again.
      s.path[0] = '\0';
      result = -1;
      continue;
    }
    // Marked dirty before saving, because the new folder lacks the image even if the old file was
    // current. After a failed save the new path stays, so the next flush tries there.
    s.dirty = 1;
    if (!save_slot(slot)) result = -1;
  }
  return result;
}

// Null or empty leaves a slot alone here, whereas memcard_set_path takes it as a request to remove
// the card.
void memcard_set_paths(const char* path1, const char* path2) {
  if (path1 && *path1) memcard_set_path(0, path1);
  if (path2 && *path2) memcard_set_path(1, path2);
}

int memcard_set_path(int slot, const char* path) {
  if (!valid_slot(slot)) return -1;
  MemoryCardSlot& s = slots[slot];
  if (!path || !*path) {
    s.path[0] = '\0';
    s.present = 0;
    s.dirty = 0;
    return 0;
  }
  if (std::strlen(path) >= kPathChars) return -1;
  // Only the path changes. The image, present and dirty stay as they were until memcard_reload
  // reads the new file or a save writes to it.
  std::snprintf(s.path, kPathChars, "%s", path);
  const char* last = std::strrchr(path, '/');
  const char* last_back = std::strrchr(path, '\\');
  if (last_back > last) last = last_back;
  // The folder is made only when something stands before the last separator; "/card.mcd" has none
  // to make.
  if (last && last > path) memcard_make_dirs(std::string(path, size_t(last - path)).c_str());
  return 0;
}

// Unsaved changes are discarded. Unlike mounting, a missing file is not created: the slot becomes
// absent but keeps its path, so a later reload can find the file.
void memcard_reload() {
  for (MemoryCardSlot& s : slots) {
    std::string why;
    const bool loaded = s.path[0] && read_card_file(s.path, s.image, why) == ReadResult::ok;
    s.present = loaded ? 1 : 0;
    s.dirty = 0;
  }
}

// Each output may be null. An absent card is reported too, and a path longer than path_size is
// cut.
int memcard_status(int slot, char* path_out, size_t path_size, uint8_t head[2], int32_t* present, int32_t* dirty) {
  if (!valid_slot(slot)) return -1;
  const MemoryCardSlot& s = slots[slot];
  if (path_out && path_size) std::snprintf(path_out, path_size, "%s", s.path);
  if (head) {
    head[0] = s.image[0];
    head[1] = s.image[1];
  }
  if (present) *present = s.present;
  if (dirty) *dirty = s.dirty;
  return 0;
}

size_t memcard_dump(int slot, uint32_t offset, size_t length, uint8_t* out) {
  if (!valid_slot(slot) || !slots[slot].present || offset >= kMemcardBytes || length == 0 || !out) return 0;
  // The offset was checked above, so the subtraction cannot wrap. Offset 131000 with length 200
  // yields the last 72 bytes.
  const size_t n = std::min(length, kMemcardBytes - offset);
  std::memcpy(out, slots[slot].image + offset, n);
  return n;
}
