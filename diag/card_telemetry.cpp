/*
 * Records two things in static storage: a table that keeps the first reads after a reset, and a
 * ring of guest stores that matched an armed byte. Arming the probe raises the shared watcher
 * count; a matching store is recorded and disarms it, which lowers the count again, so each arming
 * yields at most one record.
 */
#include "diag/card_telemetry.h"

#include <algorithm>
#include <cstring>

#include "core/exec/translated_words.h"
#include "core/mem/access_watch.h"
#include "core/run/translated_calls.h"
#include "core/timing/scheduler.h"
#include "diag/trace_ring.h"

namespace {

struct CardReadTable {
  CardReadRecord records[kCardReadTableSize];
  uint32_t count;
  uint64_t sequence;
};

struct CardWriteProbe {
  bool armed;
  uint8_t byte;
  uint16_t card_state;
  uint8_t sent;
  uint8_t port;
};

CardReadTable reads;
CardWriteProbe probe;
TraceRing<CardWriteRecord, kCardWriteRingSize> writes;

// The bus offers stores to the probe only while it is armed.
void set_armed(bool armed) {
  if (armed == probe.armed) return;
  probe.armed = armed;
  // Reached only on a change of state, so arming twice still counts as one watcher. Adding
  // uint32_t(-1) takes one off by 32-bit wraparound.
  diag_ram_store_watchers += armed ? 1u : uint32_t(-1);
}

}  // namespace

void diag_card_read_note(uint32_t port, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t sent,
                         const uint8_t* data) {
  if (reads.count >= kCardReadTableSize) return;
  CardReadRecord& r = reads.records[reads.count++];
  r = {reads.sequence++, psx_sched_now(), psx_exec_current_function, last_store_pc, sector, uint8_t(port), command,
       checksum, uint8_t(sent), 0, {}};
  // Non-null data must have at least 16 readable bytes, whatever sent says.
  if (data != nullptr) std::memcpy(r.data, data, sizeof r.data);
}

uint32_t diag_card_read_summary(const CardReadRecord** table) {
  if (table != nullptr) *table = reads.records;
  return reads.count;
}

void diag_card_read_reset() { reads = {}; }

void diag_card_read_set_result(uint32_t address) {
  if (reads.count > 0) reads.records[reads.count - 1].destination = address;
}

void diag_card_write_arm(uint8_t byte, uint32_t card_state, uint32_t sent, uint32_t port) {
  probe.byte = byte;
  probe.card_state = uint16_t(card_state);
  probe.sent = uint8_t(sent);
  probe.port = uint8_t(port);
  set_armed(true);
}

int32_t diag_card_write_probe(uint32_t address, uint32_t value, uint8_t width) {
  // Only the low byte is compared: with 0x5A armed, a store of 0x1234005A matches and 0x5A00 does
  // not.
  if (!probe.armed || (value & 0xFF) != probe.byte) return 0;
  writes.push({writes.total(), psx_sched_now(), address, last_store_pc, psx_exec_current_function, value,
               probe.card_state, probe.sent, width, probe.port});
  set_armed(false);
  return 1;
}

uint32_t diag_card_writes_get(CardWriteRecord* out, uint64_t* total, uint32_t* index) {
  const uint64_t written = writes.total();
  if (total != nullptr) *total = written;
  // After 5000 records the index is 5000 % 4096 = 904.
  if (index != nullptr) *index = uint32_t(written % kCardWriteRingSize);
  if (out == nullptr) return uint32_t(std::min<uint64_t>(written, kCardWriteRingSize));
  return writes.copy_newest(out, kCardWriteRingSize);
}

void diag_card_writes_reset() {
  writes.reset();
  // Also gives back the watcher count if the probe was still waiting.
  set_armed(false);
}
