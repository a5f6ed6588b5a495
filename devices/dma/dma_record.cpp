// The 253-byte save record and the "dma_state" debug record.
#include "core/core.h"
#include "core/state/state_record.h"
#include "devices/dma/dma_state.h"
#include "gpu/gpu.h"

namespace {

constexpr uint32_t kRecordSize = 253;

constexpr auto kFields = [](auto& s, auto& v) {
  for (auto& c : s.ch)
    if (!(v(c.madr) && v(c.bcr) && v(c.chcr))) return false;
  if (!(v(s.dpcr) && v(s.dicr))) return false;
  for (auto& p : s.paced)
    if (!(v(p.active) && v(p.armed) && v(p.total) && v(p.remaining) && v(p.credit) && v(p.reserved))) return false;
  auto& cd = s.cdrom;
  auto& w = s.walk;
  if (!(v(cd.active) && v(cd.reserved) && v(cd.total) && v(cd.remaining) && v(cd.credit) && v(cd.start) &&
        v(w.active) && v(w.phase) && v(w.accept) && v(w.cut_short) && v(w.start) && v(w.current) && v(w.next) &&
        v(w.packet_words) && v(w.word_index) && v(w.wait) && v(w.headers_read) && v(w.header_limit) &&
        v(w.words_read) && v(w.slot_index)))
    return false;
  for (auto& t : s.timers)
    if (!(v(t.active) && v(t.words) && v(t.countdown))) return false;
  return true;
};

// A paced or CD-ROM transfer is cleared when idle; under way it is what a
// channel start made (at most kMaxTransferWords words) with words left, as the
// last word ends it. The steps move every word left that their credit allows.
bool transfer_valid(uint8_t active, bool reserved_clear, uint32_t total, uint32_t remaining, uint32_t credit) {
  if (active > 1 || !reserved_clear) return false;
  if (!active) return total == 0 && remaining == 0 && credit == 0;
  return remaining >= 1 && remaining <= total && total <= kMaxTransferWords;
}

// A walk in a known phase and position, transfers a start can make, and a
// CD-ROM start address that is a word inside the RAM store.
bool record_valid(const DmaState& s) {
  for (const DmaPacedTransfer& p : s.paced)
    if (p.armed != p.active || !transfer_valid(p.active, p.reserved == 0, p.total, p.remaining, p.credit))
      return false;
  const DmaCdromTransfer& cd = s.cdrom;
  if (!transfer_valid(cd.active, cd.reserved == 0, cd.total, cd.remaining, cd.credit) || (!cd.active && cd.start != 0))
    return false;
  return s.walk.phase <= 3 && s.walk.word_index <= s.walk.packet_words && cd.start % 4 == 0 &&
         cd.start < kRamStoreBytes && (s.dicr & 0x80000000) == 0;
}

}  // namespace

uint32_t dma_state_size() { return uint32_t(state_record::size(dma, kFields)); }

void dma_save_state(uint8_t* buffer) { state_record::save(dma, kFields, buffer, kRecordSize); }

bool dma_load_state(const uint8_t* buffer, uint32_t size) {
  if (size != kRecordSize) return false;
  DmaState loaded = dma;
  if (!state_record::read(loaded, kFields, buffer, size, record_valid)) return false;
  const bool walk_was_active = dma.walk.active;
  dma = loaded;
  dma_maybe_in_flight = true;
  dma_timers_maybe_running = true;
  // The GPU's view of the list follows the loaded walk.
  if (walk_was_active) gpu_packet_index_clear();
  if (dma.walk.active) {
    gpu_packet_index_reset();
    gpu_ws_prescan_display_list(dma.walk.start);
    gpu_packet_index_set(uint16_t(dma.walk.slot_index));
  }
  return true;
}

void dma_state_snapshot(DmaStateSnapshot* out) {
  if (!out) return;
  out->dpcr = dma.dpcr;
  out->dicr = dma_dicr_value();
  for (uint32_t n = 0; n < kDmaChannels; ++n) {
    DmaStateSnapshot::Channel& c = out->channels[n];
    c.madr = dma.ch[n].madr;
    c.bcr = dma.ch[n].bcr;
    c.chcr = dma.ch[n].chcr;
    const DmaCompletionTimer& t = dma.timers[n];
    c.active = t.active;
    c.remaining_words = t.words;
    c.cycles_accum = t.countdown;
    if (n < 2 && dma.paced[n].active) {
      c = {c.madr, c.bcr, c.chcr, 1, dma.paced[n].remaining, dma.paced[n].credit};
    } else if (n == 2 && dma.walk.active) {
      c = {c.madr, c.bcr, c.chcr, 1, dma.walk.packet_words - dma.walk.word_index, dma.walk.wait};
    } else if (n == 3 && dma.cdrom.active) {
      c = {c.madr, c.bcr, c.chcr, 1, dma.cdrom.remaining, dma.cdrom.credit};
    }
  }
}
