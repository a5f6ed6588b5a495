/*
 * Assembles a disc in memory as tracks of raw 2352-byte sectors and writes it out in several image
 * formats. Tracks must be added in disc order, because a data sector is encoded with its own
 * address and that address comes from the tracks already present. The cue and CHD writers then
 * walk the finished tracks, working out positions from their sector counts and pregaps. The ISO
 * writer stands apart and takes the unencoded data sectors. The writers report failure by
 * returning false, and files already written stay on disk.
 */
#include "tools/disc_builder/disc_layout.h"

#include <cstring>
#include <fstream>

namespace disc_builder {

// Pregaps count too, since they are part of each track's raw bytes; next_lba() relies on that.
uint32_t Disc::sector_count() const {
  uint32_t n = 0;
  for (const Track& t : tracks) n += t.sector_count();
  return n;
}

// The caller provides kRawSectorBytes of room at out.
void encode_data_sector(uint32_t lba, const DataSector& sector, uint8_t* out) {
  if (sector.form2) encode_mode2_form2(lba, sector.sub, sector.data.data(), out);
  else encode_mode2_form1(lba, sector.sub, sector.data.data(), out);
}

void Disc::add_data_track(const std::vector<DataSector>& sectors) {
  Track track;
  // Read before the new track is pushed, as next_lba() counts the tracks in the list. After a
  // 100-sector track the first sector here is encoded for LBA 100.
  const uint32_t first = next_lba();
  track.raw.resize(sectors.size() * kRawSectorBytes);
  for (size_t i = 0; i < sectors.size(); ++i)
    encode_data_sector(first + uint32_t(i), sectors[i], track.raw.data() + i * kRawSectorBytes);
  tracks.push_back(std::move(track));
}

void Disc::add_audio_track(uint32_t pregap, const std::vector<int16_t>& samples) {
  Track track;
  track.audio = true;
  track.pregap = pregap;
  const size_t sample_bytes = samples.size() * 2;
  // Rounds up to whole sectors: 1176 samples are 2352 bytes and fill one, 1177 samples need two.
  const size_t sectors = pregap + (sample_bytes + kRawSectorBytes - 1) / kRawSectorBytes;
  // The zero fill supplies both the silent pregap and the padding after the last sample.
  track.raw.assign(sectors * kRawSectorBytes, 0);
  uint8_t* out = track.raw.data() + size_t(pregap) * kRawSectorBytes;
  // Split byte by byte so the result is little-endian on any host: -2 is stored as FE FF.
  for (size_t i = 0; i < samples.size(); ++i) {
    out[2 * i] = uint8_t(samples[i]);
    out[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
  }
  tracks.push_back(std::move(track));
}

namespace {

// Stream errors stick, so the one test after the flush also covers a failed open or an earlier
// short write.
bool write_bytes(const std::filesystem::path& path, const std::vector<const std::vector<uint8_t>*>& parts) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto* part : parts) out.write(reinterpret_cast<const char*>(part->data()), std::streamsize(part->size()));
  return bool(out.flush());
}

// Minutes, seconds and frames at 75 frames a second: 4650 gives 01:02:00.
std::string msf(uint32_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

// Most significant byte first; the vector must already reach at + bytes.
void put_be(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

bool write_iso(const std::filesystem::path& path, const std::vector<DataSector>& sectors) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const DataSector& s : sectors) out.write(reinterpret_cast<const char*>(s.data.data()), kForm1Bytes);
  return bool(out.flush());
}

bool write_bin(const std::filesystem::path& path, const Disc& disc) {
  std::vector<const std::vector<uint8_t>*> parts;
  for (const Track& t : disc.tracks) parts.push_back(&t.raw);
  return write_bytes(path, parts);
}

bool write_cue_bin(const std::filesystem::path& cue, const Disc& disc, CueFiles files) {
  const std::filesystem::path folder = cue.parent_path();
  const std::string stem = cue.stem().string();
  std::string sheet;
  // Index times count from the start of the current .bin, so lba runs over the whole disc and
  // file_start marks where that file began. With 1000 data sectors and then audio with a
  // 150-sector pregap, the audio indexes are 00:13:25 and 00:15:25 in one file, but 00:00:00 and
  // 00:02:00 in its own.
  uint32_t file_start = 0, lba = 0;
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const Track& t = disc.tracks[i];
    if (files == CueFiles::file_per_track || i == 0) {
      const std::string name =
          files == CueFiles::one_file ? stem + ".bin" : stem + " (Track " + std::to_string(i + 1) + ").bin";
      if (files == CueFiles::file_per_track && !write_bytes(folder / name, {&t.raw})) return false;
      sheet += "FILE \"" + name + "\" BINARY\n";
      file_start = lba;
    }
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02zu %s\n", i + 1, t.audio ? "AUDIO" : "MODE2/2352");
    sheet += line;
    if (t.pregap) sheet += "    INDEX 00 " + msf(lba - file_start) + "\n";
    sheet += "    INDEX 01 " + msf(lba - file_start + t.pregap) + "\n";
    lba += t.sector_count();
  }
  // The .bin comes before the sheet, so a failed write leaves no new sheet pointing at it.
  if (files == CueFiles::one_file && !write_bin(folder / (stem + ".bin"), disc)) return false;
  std::ofstream out(cue, std::ios::trunc);
  out << sheet;
  return bool(out.flush());
}

bool write_chd(const std::filesystem::path& path, const Disc& disc, const ChdOptions& options) {
  // A CHD frame is 2352 sector bytes plus 96 subcode bytes, which stay zero here. frames_per_hunk
  // must not be 0, as hunk_bytes is a divisor below.
  constexpr uint32_t kFrame = 2448, kHeader = 124;
  const uint32_t hunk_bytes = options.frames_per_hunk * kFrame;
  // Frames in CHD order: each track's stored sectors, padded to 4 frames.
  std::vector<uint8_t> frames;
  std::vector<std::string> metadata;
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const Track& t = disc.tracks[i];
    const bool cht2_pregap = options.cht2 && t.pregap;
    // Only a CHT2 pregap can be left out: with 150 of 1000 sectors skipped, stored is 850 and
    // copying starts at sector 150.
    const uint32_t skipped = cht2_pregap && !options.pregap_stored ? t.pregap : 0;
    const uint32_t stored = t.sector_count() - skipped;
    for (uint32_t s = skipped; s < t.sector_count(); ++s) {
      const size_t at = frames.size();
      frames.resize(at + kFrame, 0);
      std::memcpy(frames.data() + at, t.raw.data() + size_t(s) * kRawSectorBytes, kRawSectorBytes);
      // CHD keeps audio samples big-endian, while raw holds them little-endian.
      if (t.audio)
        for (uint32_t b = 0; b < kRawSectorBytes; b += 2) std::swap(frames[at + b], frames[at + b + 1]);
    }
    // 850 stored frames get 2 more; the outer % 4 keeps 852 from getting 4. FRAMES in the metadata
    // leaves the padding out.
    frames.resize(frames.size() + ((4 - stored % 4) % 4) * kFrame, 0);
    const std::string type = t.audio ? "AUDIO" : "MODE2_RAW";
    char text[256];
    if (options.cht2)
      std::snprintf(text, sizeof text, "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s%s PGSUB:NONE POSTGAP:0",
                    i + 1, type.c_str(), stored, t.pregap, options.pregap_stored ? "V" : "", type.c_str());
    else
      std::snprintf(text, sizeof text, "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u", i + 1, type.c_str(), stored);
    metadata.push_back(text);
  }
  const uint32_t hunk_count = uint32_t((frames.size() + hunk_bytes - 1) / hunk_bytes);
  frames.resize(size_t(hunk_count) * hunk_bytes, 0);

  std::vector<uint8_t> head(kHeader + size_t(hunk_count) * 4, 0);
  // The metadata follows the header and the map of 4 bytes a hunk.
  const size_t meta_offset = head.size();
  for (size_t i = 0; i < metadata.size(); ++i) {
    const size_t at = head.size();
    const uint32_t length = uint32_t(metadata[i].size() + 1);
    head.resize(at + 16 + length, 0);
    const uint32_t tag = options.cht2 ? 0x43485432u : 0x43485452u;  // "CHT2" / "CHTR"
    put_be(head, at, tag, 4);
    put_be(head, at + 4, length, 4);
    // Offset of the next entry, which is the end of this one after the resize; 0 ends the chain.
    put_be(head, at + 8, i + 1 < metadata.size() ? head.size() : 0, 8);
    std::memcpy(head.data() + at + 16, metadata[i].data(), metadata[i].size());
  }
  // Hunks start on a multiple of the hunk size: the map stores offsets in
  // hunks.
  const uint64_t first_hunk = (head.size() + hunk_bytes - 1) / hunk_bytes;
  head.resize(size_t(first_hunk) * hunk_bytes, 0);
  // Header fields not set here stay zero, among them the compressor list, which marks the hunks as
  // uncompressed.
  std::memcpy(head.data(), "MComprHD", 8);
  put_be(head, 8, kHeader, 4);
  put_be(head, 12, 5, 4);
  put_be(head, 32, uint64_t(hunk_count) * hunk_bytes, 8);
  put_be(head, 40, kHeader, 8);
  put_be(head, 48, metadata.empty() ? 0 : meta_offset, 8);
  put_be(head, 56, hunk_bytes, 4);
  put_be(head, 60, kFrame, 4);
  // Hunk h lies at (first_hunk + h) * hunk_bytes, which holds because frames is written straight
  // after the padded head.
  for (uint32_t h = 0; h < hunk_count; ++h) put_be(head, kHeader + size_t(h) * 4, first_hunk + h, 4);
  return write_bytes(path, {&head, &frames});
}

}  // namespace disc_builder
