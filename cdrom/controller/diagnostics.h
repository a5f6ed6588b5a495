// The controller's event records and their readers: the history ring, the
// command and sector histories, the sector timing ring, the state snapshot
// and the load bursts.
#pragma once

#include <cstdint>

#include "core/hooks/cdrom.h"  // CdromStateSnapshot

struct CdromHistoryRecord {
  uint64_t seq;
  uint32_t a;
  uint32_t b;
  uint32_t function;
  uint32_t pc;
  uint32_t frame;
  uint32_t i_stat;
  uint8_t kind;
  uint8_t flag;
  uint8_t index, status, irq_enable, irq_flags, param_count, response_pos, response_len, unread, request, mode,
      pending_cmd, pending_active, reading, read_cmd;
  uint32_t buffer_pos;
  uint32_t buffer_size;
  uint32_t pending_cycles;
  int32_t read_timer;
};
static_assert(sizeof(CdromHistoryRecord) == 64);
constexpr uint32_t kCdromHistoryRing = 65536;

struct CdromCommandRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t function;
  uint32_t pc;
  uint32_t i_stat;
  uint8_t kind;
  uint8_t cmd;
  uint8_t param_count;
  uint8_t params[16];
  uint8_t status, request, irq_enable, irq_flags, mode, setloc_m, setloc_s, setloc_f, read_m, read_s, read_f, read_cmd,
      reading, pending_cmd, pending_active, queued_cmd, queued;
  uint8_t response_len;
  uint8_t response[16];
  uint8_t zero[3];
};
static_assert(sizeof(CdromCommandRecord) == 88);
constexpr uint32_t kCdromCommandRing = 8192;

struct CdromSectorRecord {
  uint64_t seq;
  int32_t lba;
  uint32_t size;
  uint32_t frame;
  uint8_t mode;
  uint8_t raw;
  uint8_t header_mode;
  uint8_t sub[4];
  uint8_t stored;
  uint8_t xa;
  uint8_t realtime;
  uint16_t byte_count;
  uint8_t data[128];
};
static_assert(sizeof(CdromSectorRecord) == 160);
constexpr uint32_t kCdromSectorRing = 8192;

enum CdromTimingFlag : uint8_t {
  kTimingData = 0x01, kTimingDmaRefill = 0x02, kTimingDeferred = 0x04, kTimingLost = 0x08,
  kTimingRaised = 0x10, kTimingExposed = 0x20,
};

struct CdromTimingRecord {
  uint64_t seq;
  uint64_t scheduled;
  uint64_t fetch;
  uint64_t raise;
  uint64_t exposure;
  uint32_t frame;
  int32_t lba;
  uint8_t flags;
  uint8_t zero[7];
};
static_assert(sizeof(CdromTimingRecord) == 56);
constexpr uint32_t kCdromTimingRing = 4096;

struct CdromBurst {
  uint32_t first_frame;
  uint32_t last_frame;
  uint64_t first_ms;
  uint64_t last_ms;
  uint32_t sectors;
  int32_t rate;
  int32_t divisor;
};

struct CdromLastSectorInfo {
  int32_t buffer_unread, buffer_pos, buffer_size, last_lba, last_size, last_frame;
  uint8_t last_mode, last_raw;
};

// Fills the snapshot; null does nothing.
void cdrom_state_snapshot(CdromStateSnapshot* out);
// Each gives the ring's base through `base` (when not null) and returns the
// records ever written; a slot holds sequence modulo the ring size.
uint64_t cdrom_trace_ring(const CdromHistoryRecord** base);
uint64_t cdrom_command_history_ring(const CdromCommandRecord** base);
uint64_t cdrom_sector_history_ring(const CdromSectorRecord** base);
void cdrom_trace_clear();
void cdrom_command_history_clear();
void cdrom_sector_history_clear();
// Copies up to length bytes of the last sector from start; returns the count.
uint32_t cdrom_last_sector_copy(uint32_t start, uint32_t length, uint8_t* out, CdromLastSectorInfo* info);

// The sector timing window.
void cdrom_timing_reset();
uint64_t cdrom_timing_sequence();
int cdrom_timing_record(int64_t seq, CdromTimingRecord* out);
void cdrom_timing_status(char* buffer, int32_t length);
uint64_t cdrom_int1_delivered_count();
