// The capture file: entries of the marked page runs, the history folder keyed
// by the file's digest, the latest file and the journal. Runs on whichever
// thread captures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "overlay/capture_state.h"
#include "overlay/capture_store.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kLowGroupPages = 16;  // runs never cross 64 KiB

// Index 37 is word 1, bit 5; callers pass page numbers for page masks and word numbers (address /
// 4) for the others.
bool bit_set(const uint32_t* bitmap, uint32_t index) { return (bitmap[index >> 5] >> (index & 31)) & 1; }

bool write_text(std::FILE* f, const char* text) { return std::fputs(text, f) >= 0; }

// Packs three bytes into 24 bits and emits four characters, with '=' standing for missing input. A
// lone last byte 0x4D gives 0x4D0000, so indices 19 and 16, written as "TQ==". Size 0 writes
// nothing and succeeds.
bool write_base64(std::FILE* f, const uint8_t* bytes, uint32_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char out[4096];
  size_t used = 0;
  for (uint32_t i = 0; i < size; i += 3) {
    uint32_t left = size - i;
    uint32_t v =
        uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
    out[used++] = kAlphabet[(v >> 18) & 63];
    out[used++] = kAlphabet[(v >> 12) & 63];
    out[used++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[used++] = left > 2 ? kAlphabet[v & 63] : '=';
    // Groups are four characters and the buffer is a multiple of four, so it fills exactly before
    // it is flushed and a group is never split.
    if (used + 4 > sizeof out) {
      if (std::fwrite(out, 1, used, f) != used) return false;
      used = 0;
    }
  }
  return std::fwrite(out, 1, used, f) == used;
}

// One quoted-address list over the run's words whose bits pass `keep`.
template <typename Keep>
bool write_pc_list(std::FILE* f, uint32_t start, uint32_t size, uint32_t or_mask, Keep keep) {
  bool first = true;
  // Addresses are RAM offsets, one per 4-byte word, and the OR mask moves them into a segment:
  // 0x10000 becomes 0x80010000 or 0xA0010000.
  for (uint32_t a = start; a < start + size; a += 4) {
    if (!keep(a >> 2)) continue;
    if (std::fprintf(f, first ? "\"0x%08X\"" : ", \"0x%08X\"", a | or_mask) < 0) return false;
    first = false;
  }
  return true;
}

// Writes one JSON object for a run. `size` already includes the guard bytes, so one page with a
// guard is 4100 bytes and the lists below cover the guard word as well.
bool write_entry(std::FILE* f, uint32_t start, uint32_t size, uint32_t guard, const OverlayCaptureEvidence& ev) {
  const uint32_t* seg = ev.entry_segments;
  const uint32_t* kuseg = seg;
  const uint32_t* kseg0 = seg + kCaptureWords;
  const uint32_t* kseg1 = seg + 2 * kCaptureWords;
  auto executed = [&](uint32_t i) { return bit_set(ev.executed, i); };
  auto entry = [&](uint32_t i) { return bit_set(ev.entry_all, i); };
  // A segment's list keeps just the words that are also in the all-segments bitmap.
  auto in = [&](const uint32_t* bitmap) { return [&, bitmap](uint32_t i) { return entry(i) && bit_set(bitmap, i); }; };
  uint32_t load_addr = 0x80000000u | (start & psx_memory_map.ram_mask & 0x7FF000u);
  // The && chain stops at the first failed write and leaves a partial object behind;
  // overlay_capture_write_file then deletes the temporary file. "seeds" repeats the dispatch
  // entries, and "function_entry_pcs" is left empty.
  return std::fprintf(f,
                      "  {\n    \"schema\": \"varnlode overlay capture v3\",\n    \"load_addr\": \"0x%08X\",\n"
                      "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"",
                      load_addr, size, guard) >= 0 &&
         write_base64(f, ev.ram + start, size) && write_text(f, "\",\n    \"executed_pcs\": [") &&
         write_pc_list(f, start, size, 0x80000000u, executed) && write_text(f, "],\n    \"dispatch_entry_pcs\": [") &&
         write_pc_list(f, start, size, 0x80000000u, entry) &&
         write_text(f, "],\n    \"dispatch_entry_segments\": {\"kuseg\": [") &&
         write_pc_list(f, start, size, 0, in(kuseg)) && write_text(f, "], \"kseg0\": [") &&
         write_pc_list(f, start, size, 0x80000000u, in(kseg0)) && write_text(f, "], \"kseg1\": [") &&
         write_pc_list(f, start, size, 0xA0000000u, in(kseg1)) &&
         write_text(f, "]},\n    \"function_entry_pcs\": [],\n    \"seeds\": [") &&
         write_pc_list(f, start, size, 0x80000000u, entry) && write_text(f, "]\n  }");
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + got);
  // The error flag has to be read before the close, which invalidates the stream. On a read error
  // `out` holds just the part read so far.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Writes bytes to path, committed to disk.
bool write_file_durable(const std::string& path, const uint8_t* bytes, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // fsync covers only what has reached the kernel, so the stdio buffer is flushed first. The close
  // below stands on the left of its && so that it runs after a failure too.
  bool ok = std::fwrite(bytes, 1, size, f) == size && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
  return std::fclose(f) == 0 && ok;
}

// Copies bytes to target through its own temporary name and a durable rename.
bool publish_copy(const std::string& target, const std::string& temp, const uint8_t* bytes, size_t size) {
  std::string error;
  // The target is touched only once the temporary file is complete on disk, so a failed write
  // leaves any earlier target as it was.
  if (write_file_durable(temp, bytes, size) && platform_move_file_replace(temp, target, error)) return true;
  std::remove(temp.c_str());
  return false;
}

std::string hex16(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIX64, v);
  return text;
}

// The capture's name in the history folder: its digest, or the digest with the
// first free suffix when another capture already took it. `present` says the
// same bytes are already there.
std::string history_name(const std::string& folder, uint64_t digest, const std::vector<uint8_t>& bytes, bool* present) {
  std::vector<uint8_t> existing;
  // If D.json holds other bytes, D-1.json is tried, then D-2.json. The caller must hold the file
  // mutex until it has published, or another writer could take the free name in between.
  for (uint32_t suffix = 0;; ++suffix) {
    std::string name = folder + "/" + hex16(digest) + (suffix ? "-" + std::to_string(suffix) : std::string()) + ".json";
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
      *present = false;
      return name;
    }
    if (read_file(name, existing) && existing == bytes) {
      *present = true;
      return name;
    }
  }
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
  // be escaped as control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The capture with every white-space character outside strings removed.
std::string compact_json(const std::vector<uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size());
  // `escaped` covers the one character after a backslash, so the quote in \" does not end the
  // string. Dropping the line breaks between tokens is what lets a whole capture fit on one
  // journal line.
  bool in_string = false, escaped = false;
  for (uint8_t c : bytes) {
    if (in_string) {
      out += char(c);
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += char(c);
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
      out += char(c);
    }
  }
  return out;
}

bool append_line(const std::string& path, const std::string& line) {
  std::FILE* f = std::fopen(path.c_str(), "a+b");
  if (!f) return false;
  bool ok = true;
  // If the file ends without a newline, as after an interrupted append, one is added so that the
  // new record does not join the broken line. An empty file skips this check.
  if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) > 0 && std::fseek(f, -1, SEEK_END) == 0) {
    int last = std::fgetc(f);
    if (last != '\n') ok = std::fputc('\n', f) != EOF;
  }
  ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fflush(f) == 0 &&
       ::fsync(fileno(f)) == 0;
  return std::fclose(f) == 0 && ok;
}

// Journal of every distinct capture: a snapshot copy with a v2 line, or the
// whole capture in a v1 line. Runs under the capture-file mutex.
void record_history(OverlayCaptureFiles& files, uint64_t digest, const char* reason,
                    const std::vector<uint8_t>& bytes) {
  // Only the last remembered digest is compared: captures A, A, B, A give three journal records.
  if (files.last_digest_valid && files.last_digest == digest) return;
  uint32_t sequence = ++files.addendum_sequence;
  // Leaves the object open for the caller to add the last member and the brace. The tags need no
  // escaping because overlay_capture_configure_history limits their characters; `reason` is not
  // escaped either, so it must hold no quotes or backslashes.
  auto head = [&](int version) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"schema\":\"varnlode overlay capture addendum v%d\",\"game\":\"%s\",\"session\":\"%s\","
                  "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016" PRIX64 "\",",
                  version, files.game_tag.c_str(), files.run_tag.c_str(), sequence, reason ? reason : "snapshot",
                  digest);
    return std::string(text);
  };
  std::string line;
  bool remember = true;
  if (!files.snapshot_dir.empty()) {
    char name[1024];
    std::snprintf(name, sizeof name, "%s/%s_%s_%04u_%016" PRIX64 ".json", files.snapshot_dir.c_str(),
                  files.game_tag.c_str(), files.run_tag.c_str(), sequence, digest);
    std::string temp = std::string(name) + ".tmp-p" + std::to_string(::getpid());
    if (publish_copy(name, temp, bytes.data(), bytes.size())) {
      line = head(2) + "\"snapshot\":" + json_string(name) + "}\n";
    } else {
      platform_print_stderr("varnlode: failed to persist overlay capture snapshot %s\n", name);
      remember = false;  // the snapshot is tried again for the same content
    }
  }
  // Reached without a snapshot folder, or when the snapshot failed, so the content is still
  // journalled inline.
  if (line.empty()) line = head(1) + "\"captures\":" + compact_json(bytes) + "}\n";
  if (!append_line(files.addendum_path, line))
    platform_print_stderr("varnlode: failed to append overlay capture history %s\n", files.addendum_path.c_str());
  if (remember) {
    files.last_digest = digest;
    files.last_digest_valid = true;
  }
}

}  // namespace

uint64_t overlay_capture_digest(const uint8_t* bytes, size_t size) {
  // The start value is part of the key: changing it would give captures already in the history
  // folder new names, and the same bytes would be stored twice.
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

bool overlay_capture_entry_json(std::FILE* f, uint32_t first_page, uint32_t end_page, bool* first_entry,
                                const OverlayCaptureEvidence& ev) {
  const uint32_t ram_size = psx_memory_map.ram_size;
  uint32_t page = first_page;
  // Joins neighbouring marked pages into one entry. Pages 3 and 4 give start 0x3000, end 0x5000
  // and, with the guard, size 8196. A run is cut at end_page even if the next page is marked.
  while (page < end_page) {
    if (!bit_set(ev.page_mask, page)) {
      ++page;
      continue;
    }
    uint32_t run_end = page;
    while (run_end < end_page && bit_set(ev.page_mask, run_end)) ++run_end;
    uint32_t start = page * kPageBytes, end = run_end * kPageBytes;
    // The guard is the word after the run. With 2 MiB of RAM, an end of 0x1FF000 gets 4 bytes,
    // while an end of 0x200000 gets none because nothing follows it.
    uint32_t guard = end <= ram_size - 4 ? 4 : 0;
    uint32_t size = end - start + guard;
    bool evidence = false;
    for (uint32_t i = start >> 2; i < (start + size) >> 2 && !evidence; ++i)
      evidence = bit_set(ev.executed, i) || bit_set(ev.entry_all, i);
    if (evidence) {
      // `first_entry` is shared by the calls for one file, and skipped runs leave it alone, so
      // commas stand only between entries really written.
      if (!*first_entry && !write_text(f, ",\n")) return false;
      if (!write_entry(f, start, size, guard, ev)) return false;
      *first_entry = false;
    }
    page = run_end;
  }
  return true;
}

uint64_t overlay_capture_write_file(const OverlayCaptureEvidence& ev, const char* reason, uint64_t sequence) {
  OverlayCaptureFiles& files = overlay_capture_files();
  const std::string& path = files.path;
  // Process id and sequence keep simultaneous writers, such as the preserve thread and a live
  // capture, off each other's temporary file; the slow writing can then happen outside the mutex.
  const std::string temp = path + "." + std::to_string(unsigned(::getpid())) + "." + std::to_string(sequence) + ".tmp";

  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return 0;
  const uint32_t ram_pages = psx_memory_map.ram_size / kPageBytes;
  const uint32_t end_page = std::min(ev.mask_words * 32, ram_pages);
  const uint32_t low_end = std::min(kLowGroupPages, end_page);
  // The clamp keeps the three ranges below in order, without gaps or overlap. With 512 pages and a
  // floor at page 8, the floor becomes 16 and the middle range is empty. A run that crosses a
  // boundary is written as two entries.
  const uint32_t floor_page = std::clamp(psx_overlay_region_floor / kPageBytes, low_end, end_page);
  bool first = true;
  bool ok = write_text(f, "[\n") && overlay_capture_entry_json(f, 0, low_end, &first, ev) &&
            overlay_capture_entry_json(f, low_end, floor_page, &first, ev) &&
            overlay_capture_entry_json(f, floor_page, end_page, &first, ev) && write_text(f, "\n]\n") &&
            std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0 || !ok) {
    std::remove(temp.c_str());
    return 0;
  }
  std::vector<uint8_t> bytes;
  // The digest is taken from the bytes read back, and the same bytes go to the history and the
  // journal. 0 means failure to the callers, so it cannot stand for a written capture.
  uint64_t digest = read_file(temp, bytes) ? overlay_capture_digest(bytes.data(), bytes.size()) : 0;
  if (!digest) {
    std::remove(temp.c_str());
    return 0;
  }

  // Every step from here runs under the mutex, the journal included, so that
  // concurrent writers neither interleave nor repeat journal lines.
  std::lock_guard<std::mutex> lock(files.file_mutex);
  const std::string folder = path + ".d";
  ::mkdir(folder.c_str(), 0755);
  bool present = false;
  std::string history_file = history_name(folder, digest, bytes, &present);
  bool history_ok = present;
  if (!present) {
    std::string history_temp =
        history_file + "." + std::to_string(unsigned(::getpid())) + "." + std::to_string(sequence) + ".tmp";
    history_ok = publish_copy(history_file, history_temp, bytes.data(), bytes.size());
    if (!history_ok)
      platform_print_stderr("varnlode: ERROR: additive capture history write failed: %s\n", history_file.c_str());
  }

  std::string error;
  // Sequences are handed out when a capture is taken, so a retried snapshot can arrive late. With
  // 7 published, capture 5 still enters the history but does not replace the latest file.
  if (sequence < files.last_published) {
    std::remove(temp.c_str());  // a newer capture is already in place
  } else if (platform_move_file_replace(temp, path, error)) {
    files.last_published = sequence;
  } else {
    std::remove(temp.c_str());
    platform_print_stderr("varnlode: ERROR: latest capture write failed: %s\n", path.c_str());
  }
  // The result depends on the history copy, not on the latest file. On 0 the preserve thread
  // retries with the same sequence, which the test above accepts again unless something newer was
  // published.
  if (!history_ok) return 0;
  if (files.durable) record_history(files, digest, reason, bytes);
  return digest;
}
