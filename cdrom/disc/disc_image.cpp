/*
 * Presents a cue sheet with its data files, a single data file or a CHD as one run of sectors
 * addressed by LBA. Opening decides each file's sector size, then lays the files end to end as
 * extents and builds the track table; a CHD brings its own tracks and needs no extents. A read
 * finds the extent holding its LBA and seeks in that file, or produces zeros for a gap no file
 * stores. Everything lives in the State object, and reads fail until open has marked it mounted.
 */
#include <algorithm>
#include <cstring>
#include <system_error>

#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/disc_image_state.h"
#include "cdrom/disc/subchannel_q.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRaw = 2352, kCooked = 2048;
// Matches none of the sizes sniff_raw accepts, so a file with conflicting tracks is refused there.
constexpr int kSectorSizeConflict = -1;
const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The sector size the cue tracks of one file state: 0 when none states one,
// their common value, or a conflict.
int expected_sector_size(const std::vector<CueTrack>& tracks, size_t file) {
  int size = 0;
  for (const CueTrack& t : tracks) {
    // Tracks of other files and tracks without a size have no say: 2352, 0, 2352 gives 2352, while
    // 2352 and 2048 conflict.
    if (t.file_index != file || t.sector_size == 0) continue;
    if (size != 0 && size != t.sector_size) return kSectorSizeConflict;
    size = t.sector_size;
  }
  return size;
}

bool open_stream(const fs::path& path, std::ifstream* stream, uint64_t* size) {
  std::error_code code;
  if (fs::is_directory(path, code)) return false;  // opens, but holds no sectors
  stream->open(path, std::ios::binary);
  if (!*stream) return false;
  stream->seekg(0, std::ios::end);
  const std::streamoff end = stream->tellg();
  // Refuses an empty file as well as the -1 of a failed tellg. The stream is left at its end, so
  // readers must seek first.
  if (end < 1) return false;
  *size = uint64_t(end);
  return true;
}

// Extents and tracks from the cue tracks, file after file, with LBAs kept in
// 64 bits so that no layout can wrap.
bool lay_out(const std::vector<CueTrack>& cue_tracks, std::vector<std::unique_ptr<DiscImageFile>>& files,
             std::vector<DiscExtent>* extents, std::vector<DiscTrack>* tracks, uint32_t* leadout) {
  uint64_t lba = 0;
  bool fits = true;
  // Adds a run at the current LBA; file -1 means zeros. Once a run passes the 32-bit range, `fits`
  // stays false and no more extents are stored, though the count goes on.
  const auto append = [&](uint64_t count, int32_t file, uint64_t first) {
    if (lba + count > UINT32_MAX) fits = false;
    if (fits && count) extents->push_back({uint32_t(lba), uint32_t(count), file, uint32_t(first)});
    lba += count;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    files[i]->first_lba = uint32_t(std::min<uint64_t>(lba, UINT32_MAX));
    const int64_t n = files[i]->sector_count;
    // First sector of this file not yet placed on the disc. It never moves back, so overlapping
    // indexes cannot place a sector twice.
    int64_t t = 0;
    std::vector<const CueTrack*> own;
    for (const CueTrack& c : cue_tracks)
      if (c.file_index == i) own.push_back(&c);
    for (size_t k = 0; k < own.size(); ++k) {
      const CueTrack& c = *own[k];
      const int64_t start = c.has_index00 ? c.index00_frame : c.index01_frame;
      // File sector where this track begins, its INDEX 00 if it has one, held between t and the
      // end of the file. The sectors before it still belong to the previous track and are placed
      // first.
      const int64_t m = std::min(n, std::max(t, start));
      if (t < m) append(uint64_t(m - t), int32_t(i), uint64_t(t));
      const uint64_t index0 = lba;
      if (c.pregap_frames > 0) append(uint64_t(c.pregap_frames), -1, 0);
      // With INDEX 00 at 400 and INDEX 01 at 550, the pregap lies in the file: index0 is LBA 400
      // and index1 400 + 150 = 550. With INDEX 01 at 400 and a 150-frame PREGAP, 150 zero sectors
      // are inserted instead and index1 is again 550, now backed by file sector 400.
      const uint64_t index1 = c.index01_frame >= m ? lba + uint64_t(c.index01_frame - m) : lba;
      if (index1 > UINT32_MAX) fits = false;
      tracks->push_back({uint32_t(c.number), c.audio, uint32_t(index1), uint32_t(index0)});
      // The zeros must follow the track's own sectors, so those are placed now, up to the next
      // track's start or the end of the file. Without a postgap they wait for the next track or
      // the final append.
      if (c.postgap_frames > 0) {
        int64_t e = n;
        if (k + 1 < own.size()) {
          const CueTrack& next = *own[k + 1];
          e = std::min(n, std::max(m, int64_t(next.has_index00 ? next.index00_frame : next.index01_frame)));
        }
        if (m < e) append(uint64_t(e - m), int32_t(i), uint64_t(m));
        append(uint64_t(c.postgap_frames), -1, 0);
        t = e;
      } else {
        t = m;
      }
    }
    // The rest of the file, or all of it when no cue track refers to it.
    if (t < n) append(uint64_t(n - t), int32_t(i), uint64_t(t));
  }
  *leadout = uint32_t(std::min<uint64_t>(lba, UINT32_MAX));
  return fits;
}

}  // namespace

DiscImage::DiscImage() : state_(new State) {}
DiscImage::~DiscImage() { delete state_; }

// Replaces the contents, not the allocation, so references to *state_ remain valid and the object
// can be opened again.
void DiscImage::close() { *state_ = State{}; }

// A stated size of 2048 or 2352 is taken without looking at the data, and any other nonzero size
// is refused with *raw untouched. With no stated size, the first 12 bytes decide; if they cannot
// all be read, the file size does.
bool DiscImage::sniff_raw(std::istream& stream, uint64_t file_size, int expected_sector_size, uint8_t* raw) {
  if (expected_sector_size == 2048) {
    *raw = 0;
    return true;
  }
  if (expected_sector_size == 2352) {
    *raw = 1;
    return true;
  }
  if (expected_sector_size != 0) return false;
  stream.clear();
  stream.seekg(0);
  uint8_t head[12] = {};
  stream.read(reinterpret_cast<char*>(head), sizeof head);
  const std::streamsize got = stream.gcount();
  stream.clear();
  *raw = got == 12 ? uint8_t(std::memcmp(head, kSync, 12) == 0) : uint8_t(file_size % kRaw == 0);
  return true;
}

bool DiscImage::open(const char* path) {
  close();
  if (!path) return false;
  std::error_code code;
  if (!fs::exists(path, code) || code) return false;
  State& s = *state_;
  if (disc_path_has_extension(path, ".chd")) {
    s.chd = ChdImage::open(path, &s.tracks);
    if (!s.chd) {
      close();
      return false;
    }
  } else {
    std::vector<fs::path> paths;
    CueSheet sheet;
    if (disc_path_has_extension(path, ".cue")) {
      sheet = disc_parse_cue(path);
      // These early returns need no close, as nothing has been stored in the state yet.
      if (!sheet.opened || sheet.files.empty()) return false;
      for (const CueFile& f : sheet.files) {
        if (!f.binary) return false;
        paths.push_back(f.resolved_path);
      }
    } else {
      paths.push_back(path);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
      auto file = std::make_unique<DiscImageFile>();
      file->path = paths[i].string();
      uint64_t size = 0;
      // For a single data file the sheet is empty, so the expected size is 0 and the content
      // decides.
      if (!open_stream(paths[i], &file->stream, &size) ||
          !sniff_raw(file->stream, size, expected_sector_size(sheet.tracks, i), &file->raw)) {
        close();
        return false;
      }
      // An incomplete sector at the end is dropped: 23620 raw bytes give 10 sectors, not 11.
      file->sector_count = uint32_t(std::min<uint64_t>(size / (file->raw ? kRaw : kCooked), UINT32_MAX));
      s.files.push_back(std::move(file));
    }
    if (!lay_out(sheet.tracks, s.files, &s.extents, &s.tracks, &s.leadout_lba)) {
      close();
      return false;
    }
    // An image without cue tracks becomes one data track starting at LBA 0.
    if (s.tracks.empty()) s.tracks.push_back({1, 0, 0, 0});
  }
  // For a cue sheet this is the path of its first data file, not of the sheet.
  s.image_path = s.chd ? std::string(path) : s.files.front()->path;
  // Set before the volume is read, because the sector reads refuse an unmounted image. A missing
  // or unreadable volume does not fail the open; it only leaves the label empty and the root at
  // zero.
  s.mounted = 1;
  if (!read_volume_info()) {
    s.volume_label.clear();
    s.root_lba = s.root_size = 0;
  }
  return true;
}

std::optional<DiscExtent> DiscImage::find_extent(uint32_t lba) const {
  for (const DiscExtent& e : state_->extents)
    if (lba >= e.first_lba && lba - e.first_lba < e.sector_count) return e;
  return std::nullopt;
}

namespace {

// The first `bytes` of one sector of an image file.
bool read_from_file(DiscImageFile& file, const DiscExtent& e, uint32_t lba, uint8_t* out, uint32_t bytes) {
  // The offset is computed in 64 bits, since a sector number times 2352 soon exceeds 32.
  const uint64_t sector = uint64_t(lba - e.first_lba) + e.first_sector;
  // A previous short read would otherwise leave the stream failed and block the seek.
  file.stream.clear();
  file.stream.seekg(std::streamoff(sector * (file.raw ? kRaw : kCooked)));
  if (!file.stream) return false;
  file.stream.read(reinterpret_cast<char*>(out), bytes);
  const bool whole = file.stream.gcount() == std::streamsize(bytes);
  file.stream.clear();
  return whole;
}

}  // namespace

bool DiscImage::read_sector(uint32_t lba, uint8_t* out) {
  State& s = *state_;
  if (!out || !s.mounted) return false;
  if (s.chd) {
    uint8_t frame[kRaw];
    uint32_t type = 0;
    if (!s.chd->read_frame(lba, frame, &type)) return false;
    // Here the frame type from the CHD reader picks the offset, where raw files use the mode byte
    // in the sector.
    std::memcpy(out, frame + (type == kChdMode1 || type == kChdMode1Raw ? 16 : 24), kCooked);
    return true;
  }
  const std::optional<DiscExtent> e = find_extent(lba);
  if (!e) return false;
  if (e->file_index < 0) {
    std::memset(out, 0, kCooked);
    return true;
  }
  DiscImageFile& file = *s.files[size_t(e->file_index)];
  if (!file.raw) return read_from_file(file, *e, lba, out, kCooked);
  // The user data of a raw sector follows its header: byte 16 in Mode 1,
  // byte 24 (after the subheader) in Mode 2.
  uint8_t raw[kRaw];
  if (!read_from_file(file, *e, lba, raw, kRaw)) return false;
  std::memcpy(out, raw + (raw[15] == 1 ? 16 : 24), kCooked);
  return true;
}

bool DiscImage::read_raw_sector(uint32_t lba, uint8_t* out) {
  State& s = *state_;
  if (!out || !s.mounted) return false;
  if (s.chd) {
    uint32_t type = 0;
    return s.chd->read_frame(lba, out, &type);
  }
  const std::optional<DiscExtent> e = find_extent(lba);
  if (!e) return false;
  if (e->file_index < 0) {
    std::memset(out, 0, kRaw);
    return true;
  }
  DiscImageFile& file = *s.files[size_t(e->file_index)];
  // A file of 2048-byte sectors has no raw form, so this fails for it, while gap sectors above
  // succeed for either kind.
  return file.raw && read_from_file(file, *e, lba, out, kRaw);
}

// Takes the last track whose index1 is at or below the LBA, which relies on ascending starts. With
// starts 0, 550 and 900, LBA 600 is in track 2 at relative 50. A pregap therefore counts as part
// of the track before it, and sectors before the first start report track 1 at relative 0.
bool DiscImage::read_subq(uint32_t lba, SubchannelQ* out, uint8_t* computed) const {
  const State& s = *state_;
  if (!s.mounted || !out || !computed) return false;
  uint32_t number = 1;
  if (!s.tracks.empty() && lba >= s.tracks.front().index1_lba) {
    number = s.tracks.back().number;
    for (size_t i = 1; i < s.tracks.size(); ++i)
      if (s.tracks[i].index1_lba > lba) {
        number = s.tracks[i - 1].number;
        break;
      }
  }
  const DiscTrack* t = s.track(int(number));
  const uint32_t relative = !t ? lba : lba >= t->index1_lba ? lba - t->index1_lba : 0;
  disc_fill_subq(t && t->audio ? 0x01 : 0x41, number, relative, lba, out);
  *computed = 1;
  return true;
}

int DiscImage::track_count() const { return int(state_->tracks.size()); }

// An unknown track number gives 0, which a caller cannot tell from a track that really starts at
// LBA 0.
uint32_t DiscImage::track_start(int track) const {
  const DiscTrack* t = state_->track(track);
  return t ? t->index1_lba : 0;
}

uint32_t DiscImage::track_pregap_start(int track) const {
  const DiscTrack* t = state_->track(track);
  return t ? t->index0_lba : 0;
}

int DiscImage::track_is_audio(int track) const {
  const DiscTrack* t = state_->track(track);
  return t && t->audio ? 1 : 0;
}

uint32_t DiscImage::leadout_lba() const {
  if (!state_->mounted) return 0;
  // A CHD has no extents to add up, so its own reader supplies the lead-out.
  return state_->chd ? state_->chd->leadout_lba() : state_->leadout_lba;
}

bool DiscImage::is_open() const { return state_->mounted != 0; }
std::string DiscImage::volume_label() const { return state_->volume_label; }
std::string DiscImage::path() const { return state_->image_path; }

// Either pointer may be null. Both values are 0 when no volume was read.
void DiscImage::root_extent(uint32_t* lba, uint32_t* size) const {
  if (lba) *lba = state_->root_lba;
  if (size) *size = state_->root_size;
}

// Answers without mounting anything. For a cue sheet only the first file is examined, using the
// sector sizes of its own tracks.
bool disc_image_is_raw(const char* path, uint8_t* raw) {
  if (!raw || !path) return false;
  fs::path data = path;
  int expected = 0;
  if (disc_path_has_extension(path, ".cue")) {
    const CueSheet sheet = disc_parse_cue(path);
    if (!sheet.opened || sheet.files.empty()) return false;
    data = sheet.files.front().resolved_path;
    expected = expected_sector_size(sheet.tracks, 0);
  }
  std::ifstream stream;
  uint64_t size = 0;
  return open_stream(data, &stream, &size) && DiscImage::sniff_raw(stream, size, expected, raw);
}
