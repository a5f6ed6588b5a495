// The capture store's own state, shared by its writer and its store halves.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct OverlayCaptureFiles {
  std::string path = "overlay_captures.json";
  // Serialises the history, the latest file and the journal of every writer.
  std::mutex file_mutex;
  uint64_t last_published = 0;
  int32_t durable = 0;
  std::string snapshot_dir;
  std::string game_tag = "UNKNOWN";
  std::string addendum_path = "./overlay_captures.addendum.jsonl";
  std::string run_tag;
  uint32_t addendum_sequence = 0;
  uint64_t last_digest = 0;
  bool last_digest_valid = false;
};

OverlayCaptureFiles& overlay_capture_files();
