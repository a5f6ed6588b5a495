/*
 * Opens a CHD in two stages: the header is first checked with plain file reads, and then libchdr
 * opens the file and its track metadata is laid out as a run of extents on the disc's LBA line. A
 * read goes from LBA to extent, from extent to stored frame, and from frame to a hunk and an
 * offset within it. The last hunk decompressed stays in the image object, so sequential reads
 * decompress each hunk once, and all reads on one image share that buffer.
 */
#include "cdrom/disc/chd_image.h"

#include <libchdr/chd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// A stored frame is longer than a sector: reads copy its first 2352 bytes and leave out the 96
// behind them.
constexpr uint32_t kFrameBytes = 2448;
constexpr uint32_t kSectorBytes = 2352;
constexpr int kLastTrack = 99;

// The order must match ChdTrackType, because type_of returns the index in this table as the track
// type.
const char* const kTypeWords[] = {"MODE1", "MODE1_RAW", "MODE2", "MODE2_FORM1",
                                  "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};

bool type_of(const char* word, uint32_t* type) {
  for (uint32_t i = 0; i < sizeof kTypeWords / sizeof kTypeWords[0]; ++i)
    if (std::strcmp(word, kTypeWords[i]) == 0) {
      *type = i;
      return true;
    }
  return false;
}

struct TrackMetadata {
  int number = 0, frames = 0, pregap = 0;
  char type[64] = {}, pregap_type[64] = {};
  bool cht2 = false;
};

enum class MetadataResult { track, end, failure };

// Asks for the newer metadata form first and falls back to the older one, which has no pregap
// fields. The list ends where the older tag is not found either; text that does not yield every
// expected field is a failure, not an end.
MetadataResult read_track_metadata(chd_file* chd, uint32_t index, TrackMetadata* t) {
  char text[256] = {};
  uint32_t length = 0;
  char subtype[64], pregap_subtype[64];
  int postgap = 0;
  if (chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, index, text, sizeof text - 1, &length, nullptr, nullptr) ==
      CHDERR_NONE) {
    t->cht2 = true;
    return std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                       &t->number, t->type, subtype, &t->frames, &t->pregap, t->pregap_type, pregap_subtype,
                       &postgap) == 8
               ? MetadataResult::track
               : MetadataResult::failure;
  }
  // The buffer is one byte longer than the size passed to libchdr, so after clearing it the text
  // sscanf reads is always terminated.
  std::memset(text, 0, sizeof text);
  const chd_error error =
      chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, index, text, sizeof text - 1, &length, nullptr, nullptr);
  if (error == CHDERR_METADATA_NOT_FOUND) return MetadataResult::end;
  if (error != CHDERR_NONE) return MetadataResult::failure;
  return std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &t->number, t->type, subtype, &t->frames) == 4
             ? MetadataResult::track
             : MetadataResult::failure;
}

uint64_t be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Whether the metadata entries, each linked to the next, end: libchdr walks
// them without looking for a loop.
bool metadata_chain_ends(std::FILE* file, uint64_t offset) {
  constexpr int kMaxEntries = 4096;
  std::set<uint64_t> seen;
  // An offset of 0 ends the chain, so a file without metadata passes at once. A repeated offset
  // means a loop, and the entry limit bounds the work on a very long chain.
  for (int i = 0; offset != 0; ++i) {
    if (i == kMaxEntries || !seen.insert(offset).second) return false;
    uint8_t entry[16];
    if (offset > uint64_t(INT64_MAX) || fseeko(file, off_t(offset), SEEK_SET) != 0 ||
        std::fread(entry, 1, sizeof entry, file) != sizeof entry)
      return false;  // libchdr would go on with the entry it read before
    offset = be(entry + 8, 8);
  }
  return true;
}

// Whether a compressed map's stored length fits in the file.
bool compressed_map_fits(std::FILE* file, uint64_t map_offset) {
  uint8_t length[4];
  if (map_offset > uint64_t(INT64_MAX) || fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file);
  return fseeko(file, off_t(map_offset), SEEK_SET) == 0 && std::fread(length, 1, 4, file) == 4 &&
         be(length, 4) <= uint64_t(end);
}

// libchdr sizes its hunk cache and its maps from the header before it reads
// them, and follows the metadata links as they stand: a damaged header must
// not ask for gigabytes or send it round a loop. A CD image holds at most
// 4 GiB in hunks of whole frames, at most 1 MiB each.
bool header_is_sound(const char* path) {
  constexpr uint64_t kMaxHunkBytes = 1 << 20, kMaxLogicalBytes = uint64_t(4) << 30;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return false;
  uint8_t h[124] = {};
  // The version ends at byte 16, so that much must be there. Fields beyond the end of a shorter
  // file stay zero, and a hunk size of 0 is refused below.
  if (std::fread(h, 1, sizeof h, file.get()) < 16) return false;
  const uint64_t version = be(h + 12, 4);
  uint64_t hunk_bytes = 0, hunks = 0, metadata = 0;
  bool map_fits = true;
  switch (version) {
    case 1:
    case 2:
      // Versions 1 and 2 give the hunk size as a number of sectors: 512 bytes each in version 1, a
      // stored sector length in version 2.
      hunk_bytes = be(h + 24, 4) * (version == 1 ? 512 : be(h + 76, 4));
      hunks = be(h + 28, 4);
      break;
    case 3:
    case 4:
      hunk_bytes = be(h + (version == 3 ? 76 : 44), 4);
      hunks = be(h + 24, 4);
      metadata = be(h + 36, 8);
      break;
    case 5:
      hunk_bytes = be(h + 56, 4);
      // Version 5 stores the logical size instead of a hunk count, so the count is rounded up:
      // 20000 bytes in hunks of 19584 make 2.
      hunks = hunk_bytes ? (be(h + 32, 8) + hunk_bytes - 1) / hunk_bytes : 0;
      metadata = be(h + 48, 8);
      if (be(h + 16, 4) != 0) map_fits = compressed_map_fits(file.get(), be(h + 40, 8));
      break;
    default:
      return true;  // libchdr refuses versions it does not know
  }
  // The test for zero comes first because the later ones divide by the hunk size. With hunks of
  // 19584 bytes (8 frames) at most 219310 hunks pass.
  return hunk_bytes > 0 && hunk_bytes <= kMaxHunkBytes && hunk_bytes % kFrameBytes == 0 &&
         hunks <= kMaxLogicalBytes / hunk_bytes && map_fits && metadata_chain_ends(file.get(), metadata);
}

}  // namespace

ChdImage::~ChdImage() {
  if (handle_) chd_close(handle_);
}

std::unique_ptr<ChdImage> ChdImage::open(const char* path, std::vector<DiscTrack>* tracks) {
  if (!header_is_sound(path)) return nullptr;
  std::unique_ptr<ChdImage> image(new ChdImage);
  if (chd_open(path, CHD_OPEN_READ, nullptr, &image->handle_) != CHDERR_NONE) {
    // The destructor closes any handle that is not null, so a failed open must leave none behind.
    image->handle_ = nullptr;
    return nullptr;
  }
  const chd_header* header = chd_get_header(image->handle_);
  if (!header || header->hunkbytes == 0 || header->hunkbytes % kFrameBytes != 0) return nullptr;
  image->hunk_bytes_ = header->hunkbytes;
  image->frames_per_hunk_ = header->hunkbytes / kFrameBytes;
  image->hunk_.assign(header->hunkbytes, 0);

  // LBAs and frames run in 64 bits so that damaged metadata cannot wrap them.
  uint64_t lba = 0, frame = 0;
  for (uint32_t k = 0; k < kLastTrack; ++k) {
    TrackMetadata t;
    const MetadataResult result = read_track_metadata(image->handle_, k, &t);
    if (result == MetadataResult::end) break;
    uint32_t type = 0;
    // Tracks must be numbered 1, 2, 3 and so on without a gap, each with at least one frame and a
    // known type.
    if (result == MetadataResult::failure || t.number != int(k) + 1 || t.frames <= 0 || !type_of(t.type, &type))
      return nullptr;
    uint64_t start = lba, stored_pregap = 0;
    // A pregap type starting with V means the pregap's sectors are among the track's frames;
    // otherwise an extent of zeros stands in for them. Take LBA 1000, a pregap of 150 and 5000
    // frames: either way the track starts at 1150, but the next one follows at 6000 if the pregap
    // is stored and at 6150 if not.
    if (t.cht2 && t.pregap > 0) {
      if (t.pregap_type[0] == 'V' || t.pregap_type[0] == 'v') {
        stored_pregap = std::min<uint64_t>(uint64_t(t.frames), uint64_t(t.pregap));
      } else {
        image->extents_.push_back({uint32_t(lba), uint32_t(t.pregap), 0, type, 0});
        start = lba + uint64_t(t.pregap);
      }
    }
    if (start + uint64_t(t.frames) > UINT32_MAX) return nullptr;
    image->extents_.push_back({uint32_t(start), uint32_t(t.frames), frame, type, 1});
    // Entries go straight into the caller's list, so those added before a later failure remain
    // there when open returns null.
    tracks->push_back({uint32_t(t.number), uint8_t(type == kChdAudio), uint32_t(start + stored_pregap), uint32_t(lba)});
    lba = start + uint64_t(t.frames);
    // Each track's data is padded to a multiple of 4 frames in the CHD, so 5001 frames take up
    // 5004. The padding moves the frame position but not the LBA.
    frame += (uint64_t(t.frames) + 3) / 4 * 4;
  }
  if (image->extents_.empty()) return nullptr;
  image->leadout_lba_ = uint32_t(lba);
  return image;
}

bool ChdImage::read_frame(uint32_t lba, uint8_t* out, uint32_t* track_type) {
  const ChdExtent* extent = nullptr;
  for (const ChdExtent& e : extents_)
    if (lba >= e.first_lba && lba - e.first_lba < e.sector_count) {
      extent = &e;
      break;
    }
  if (!extent) return false;
  *track_type = extent->track_type;
  if (!extent->has_data) {
    std::memset(out, 0, kSectorBytes);
    return true;
  }
  const uint64_t frame = extent->first_frame + (lba - extent->first_lba);
  const uint64_t hunk = frame / frames_per_hunk_;
  const uint64_t offset = (frame % frames_per_hunk_) * kFrameBytes;
  // The cache remembers its hunk as a signed 32-bit number with -1 for none, so larger hunk
  // numbers cannot be held.
  if (hunk > UINT32_MAX || hunk > uint64_t(INT32_MAX) || hunk_.size() < offset + kSectorBytes) return false;
  if (int32_t(hunk) != cached_hunk_) {
    if (chd_read(handle_, uint32_t(hunk), hunk_.data()) != CHDERR_NONE) {
      // A failed read may have overwritten part of the buffer, so it no longer counts as any hunk.
      cached_hunk_ = -1;
      return false;
    }
    cached_hunk_ = int32_t(hunk);
  }
  std::memcpy(out, hunk_.data() + offset, kSectorBytes);
  // Audio samples are stored high byte first. The swap is done in the caller's copy, since
  // swapping in the cache would turn the bytes back on a second read.
  if (extent->track_type == kChdAudio)
    for (uint32_t i = 0; i < kSectorBytes; i += 2) std::swap(out[i], out[i + 1]);
  return true;
}
