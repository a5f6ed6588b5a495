/*
 * Reads a cue sheet line by line into a list of files and a list of tracks, looking up each file
 * on disk as its line is met. A TRACK line only opens a track in the parser's state; its INDEX 01
 * line adds it to the sheet. PREGAP and INDEX 00 therefore count between those two lines, and
 * POSTGAP counts after INDEX 01. A FILE line drops whatever track is still open.
 */
#include "cdrom/disc/cue_sheet.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string upper(std::string text) {
  for (char& c : text) c = ascii_upper(c);
  return text;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The blank-delimited word at or after `from`; empty when there is none.
std::string next_word(const std::string& line, size_t from, size_t* end = nullptr) {
  while (from < line.size() && is_blank(line[from])) ++from;
  size_t to = from;
  while (to < line.size() && !is_blank(line[to])) ++to;
  if (end) *end = to;
  return line.substr(from, to - from);
}

// A minute is 60 * 75 = 4500 frames, so 00:02:00 gives 150. The sum is made in 64 bits because the
// numbers come unchecked from the sheet.
int32_t frames_of(int m, int s, int f) { return int32_t(int64_t(m) * 4500 + int64_t(s) * 75 + f); }

int32_t sector_size_of(const std::string& mode, bool audio) {
  if (audio) return 2352;
  const size_t slash = mode.find('/');
  if (slash == std::string::npos) return 0;
  const std::string size = mode.substr(slash + 1);
  return size == "2048" ? 2048 : size == "2336" ? 2336 : size == "2352" ? 2352 : 0;
}

// pending is the TRACK number still waiting for its INDEX 01, last the one most recently added,
// and -1 means none. audio and sector_size need no reset, as each accepted TRACK line sets both.
struct ParserState {
  int32_t pending = -1, last = -1;
  int32_t pregap = 0, index00 = 0;
  uint8_t has_index00 = 0, audio = 0;
  int32_t sector_size = 0;
  void reset_track() {
    pregap = 0;
    index00 = 0;
    has_index00 = 0;
  }
};

// A FILE line's name and type word, taken from the line as read.
bool file_name_and_type(const std::string& line, size_t after_keyword, std::string* name, std::string* type) {
  // Quotes let a name contain blanks. A missing closing quote or an empty name makes the line
  // unusable, and no file is added for it.
  const size_t quote = line.find('"', after_keyword);
  size_t type_from;
  if (quote != std::string::npos) {
    const size_t close = line.find('"', quote + 1);
    if (close == std::string::npos || close == quote + 1) return false;
    *name = line.substr(quote + 1, close - quote - 1);
    type_from = close + 1;
  } else {
    *name = next_word(line, after_keyword);
    if (name->empty()) return false;
    type_from = line.find(*name, after_keyword) + name->size();
  }
  *type = next_word(line, type_from);
  return true;
}

}  // namespace

bool disc_path_has_extension(const fs::path& path, const char* extension) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && equal_ignoring_case(name.substr(dot), extension);
}

fs::path disc_resolve_cue_file(const fs::path& cue_folder, const std::string& name) {
  std::string generic = name;
  for (char& c : generic)
    if (c == '\\') c = '/';
  const fs::path written(generic);
  const fs::path candidate = written.is_absolute() ? written : cue_folder / written;
  std::error_code code;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as found
  // and is returned as written.
  if (fs::exists(fs::symlink_status(candidate, code))) return candidate;
  // A bare name with no folder is looked up in the current directory, and a match is then returned
  // as a bare name too.
  const fs::path parent = candidate.parent_path().empty() ? fs::path(".") : candidate.parent_path();
  if (!fs::is_directory(parent, code)) return candidate;
  const std::string wanted = candidate.filename().string();
  // An error while listing ends the search like a name not found, and the path is returned as
  // written.
  for (fs::directory_iterator it(parent, code), end; !code && it != end; it.increment(code))
    if (equal_ignoring_case(it->path().filename().string(), wanted))
      return candidate.parent_path().empty() ? it->path().filename() : it->path();
  return candidate;
}

CueSheet disc_parse_cue(const fs::path& cue_path) {
  CueSheet sheet;
  std::ifstream in(cue_path);
  if (!in) return sheet;
  sheet.opened = 1;
  const fs::path folder = cue_path.parent_path();
  ParserState st;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Upper-casing changes no positions, so keyword_end also fits the original line, from which
    // the file name is taken with its case kept.
    const std::string up = upper(line);
    // A FILE line is one whose first word is FILE: CDTEXTFILE and remarks
    // that mention the word must not end the track or add a file.
    size_t keyword_end = 0;
    const std::string keyword = next_word(up, 0, &keyword_end);
    if (keyword == "FILE") {
      std::string name, type;
      if (file_name_and_type(line, keyword_end, &name, &type)) {
        CueFile file;
        file.name = name;
        file.resolved_path = disc_resolve_cue_file(folder, name);
        file.binary = equal_ignoring_case(type, "BINARY") ? 1 : 0;
        std::error_code code;
        file.exists = fs::exists(file.resolved_path, code) && !fs::is_directory(file.resolved_path, code) ? 1 : 0;
        sheet.files.push_back(std::move(file));
      }
      // Done even when no name could be read, so a track opened before this line cannot take an
      // INDEX 01 from behind it.
      st.pending = -1;
      st.last = -1;
      st.reset_track();
      continue;
    }
    int a = 0, m = 0, s = 0, f = 0;
    char mode[32] = {};
    if (std::sscanf(up.c_str(), " TRACK %d %31s", &a, mode) == 2) {
      st.pending = a;
      st.audio = std::strstr(mode, "AUDIO") ? 1 : 0;
      st.sector_size = sector_size_of(mode, st.audio);
      st.last = -1;
      st.reset_track();
    } else if (std::sscanf(up.c_str(), " PREGAP %d:%d:%d", &m, &s, &f) == 3) {
      if (st.pending > 0) st.pregap = frames_of(m, s, f);
    } else if (std::sscanf(up.c_str(), " POSTGAP %d:%d:%d", &m, &s, &f) == 3) {
      // Applies only to the track added last, and only until the next TRACK or FILE line clears
      // last.
      if (st.last >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == st.last)
        sheet.tracks.back().postgap_frames = frames_of(m, s, f);
    } else if (std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &a, &m, &s, &f) == 4) {
      // With no open track or no file there is nothing to attach the index to. This also passes
      // over INDEX 02 and higher once INDEX 01 has closed the track.
      if (st.pending <= 0 || sheet.files.empty()) continue;
      if (a == 0) {
        st.index00 = frames_of(m, s, f);
        st.has_index00 = 1;
      } else if (a == 1) {
        sheet.tracks.push_back({st.pending, st.audio, sheet.files.size() - 1, frames_of(m, s, f), st.index00,
                                st.has_index00, st.pregap, 0, st.sector_size});
        st.last = st.pending;
        // Closing the track here keeps a second INDEX 01 from adding it twice.
        st.pending = -1;
      }
    }
  }
  return sheet;
}
