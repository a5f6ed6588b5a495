// Cue sheets: the files they name, resolved beside the sheet, and their
// tracks. The parser is lenient: it never fails on a line and leaves every
// judgement to its callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct CueFile {
  std::string name;  // as written, without quotes
  std::filesystem::path resolved_path;
  uint8_t binary = 0;  // type word BINARY, in any case
  uint8_t exists = 0;  // the resolved path exists and is not a directory
};

struct CueTrack {
  int32_t number = 0;
  uint8_t audio = 0;
  uint64_t file_index = 0;  // the FILE last seen before its INDEX 01
  int32_t index01_frame = 0;  // relative to the start of its file
  int32_t index00_frame = 0;
  uint8_t has_index00 = 0;
  int32_t pregap_frames = 0;
  int32_t postgap_frames = 0;
  int32_t sector_size = 0;  // 2048, 2336 or 2352; 0 unknown
};

struct CueSheet {
  uint8_t opened = 0;
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;  // in the order of their INDEX 01 lines
};

CueSheet disc_parse_cue(const std::filesystem::path& cue_path);
// A FILE name beside the sheet: backslashes taken as separators, and a name
// that differs only in letter case found by listing the folder.
std::filesystem::path disc_resolve_cue_file(const std::filesystem::path& cue_folder, const std::string& name);
// The final component's text from its last dot, compared without regard to
// ASCII case with `extension` (which carries its dot).
bool disc_path_has_extension(const std::filesystem::path& path, const char* extension);
