// Overlay capture store: the evidence of code the interpreter ran in RAM,
// frozen before device loads overwrite it and written as the capture file
// (schema v3) the overlay compiler reads, with a content-addressed history
// folder and an optional journal of every distinct capture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// A frozen copy of RAM and the evidence bitmaps, owned by whichever writer
// holds it.
struct OverlayCaptureSnapshot {
  std::vector<uint8_t> ram;
  std::vector<uint32_t> entry_all;       // all-segments dispatch entries
  std::vector<uint32_t> entry_segments;  // kuseg, kseg0, kseg1 one after the other
  std::vector<uint32_t> executed;
  std::vector<uint32_t> page_mask;
  uint32_t mask_words = 0;
  uint64_t digest = 0;  // 0 = not written
  uint64_t sequence = 0;
  uint32_t attempts = 0;
};

// The evidence one capture file is built from.
struct OverlayCaptureEvidence {
  uint32_t mask_words;
  const uint32_t* page_mask;
  const uint32_t* entry_all;
  const uint32_t* entry_segments;
  const uint32_t* executed;
  const uint8_t* ram;
};

// 1, or 0 when the path has 768 or more bytes; null or empty selects
// "overlay_captures.json". Starts the preserve thread.
int32_t overlay_capture_set_path(const char* path);
// Capture file "<folder>/overlay_captures.json" ("." when null).
void overlay_capture_set_root(const char* folder);
void overlay_capture_set_root_dir(const char* folder);
const char* overlay_capture_path();
// 1 while the preserve thread runs.
int32_t overlay_capture_start_writer();
void overlay_capture_enable_load_log(int32_t enabled);
void overlay_capture_configure_history(int32_t durable, const char* snapshot_dir, const char* game_name);
const char* overlay_capture_addendum_path();

// Device loads into RAM (the DMA code calls these through the core's hooks).
void overlay_capture_note_load(uint32_t address, uint32_t length, const uint8_t* bytes);
void overlay_capture_preserve_range(uint32_t address, uint32_t length);
uint32_t overlay_capture_entries();
// 1 once the first device load after the game's entry point armed the store.
int32_t overlay_capture_armed();
uint32_t overlay_capture_load_crc(uint32_t address, uint32_t length);

void overlay_capture_page_mask(uint32_t* mask, uint32_t words, const uint32_t* executed, uint32_t start, uint32_t end,
                               int32_t widen);
std::unique_ptr<OverlayCaptureSnapshot> overlay_capture_snapshot(uint32_t start, uint32_t end);
// A synchronous capture of the live evidence: the digest, or 0.
uint64_t overlay_capture_write(const char* reason, uint32_t start, uint32_t end, int32_t widen);
uint64_t overlay_capture_dump_now();
// Writes, publishes and records one capture on the calling thread: the
// digest, or 0.
uint64_t overlay_capture_write_file(const OverlayCaptureEvidence& evidence, const char* reason, uint64_t sequence);
// Writes the entries of pages [first_page, end_page) to the file.
bool overlay_capture_entry_json(std::FILE* file, uint32_t first_page, uint32_t end_page, bool* first_entry,
                                const OverlayCaptureEvidence& evidence);
void overlay_capture_shutdown();

// FNV-1a 64 as the capture files are keyed.
uint64_t overlay_capture_digest(const uint8_t* bytes, size_t size);
