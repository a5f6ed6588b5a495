// The controller's event records: fixed-size stores into static rings, and
// the trace lines that environment switches or the rollback gate turn on.
#include <cstdio>
#include <cstring>

#include "cdrom/controller/state.h"
#include "cdrom/disc/disc_image.h"
#include "core/exec/exec.h"
#include "core/hooks/netplay.h"
#include "core/mem/memory_map.h"
#include "core/timing/vblank.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

// Once full, records[count % N] is the oldest slot, so a store needs no search and overwrites
// silently. The count does not stop at N: in the timing ring, sequence 4100 lands in slot 4. The
// memset calls need plain records that own nothing.
template <class Record, uint32_t N>
struct Ring {
  Record records[N];
  uint64_t count;

  // Zeroing first makes a field that the caller leaves out read 0, not the value of the record
  // being replaced. The slot is reused after N further appends, so the reference must not be kept
  // beyond that.
  Record& append() {
    Record& r = records[count % N];
    std::memset(&r, 0, sizeof r);
    r.seq = count++;
    return r;
  }
  // Only the slots appended since the last clear hold anything.
  void clear() {
    std::memset(records, 0, sizeof(Record) * (count < N ? count : N));
    count = 0;
  }
};

Ring<CdromHistoryRecord, kCdromHistoryRing> history;
Ring<CdromCommandRecord, kCdromCommandRing> commands;
Ring<CdromSectorRecord, kCdromSectorRing> sectors;
Ring<CdromTimingRecord, kCdromTimingRing> timing;

const CdromSectorBuffer& current_buffer() { return cd.buffers[cd.current % kSectorBuffers]; }

// Two-digit hexadecimal bytes separated by commas, "-" when none; stops once
// the text reaches 49 characters.
void hex_list(const uint8_t* bytes, uint32_t n, char* out, size_t size) {
  if (n == 0) {
    std::snprintf(out, size, "-");
    return;
  }
  size_t len = 0;
  out[0] = 0;
  // After n bytes the text has 3n - 1 characters: 16 bytes give 47, and a 17th makes 50, which
  // ends the loop. This fits the 64-byte buffers of cdrom_rb_trace.
  for (uint32_t i = 0; i < n && len < 49; ++i) {
    len += size_t(std::snprintf(out + len, size - len, i ? ",%02x" : "%02x", bytes[i]));
  }
}

}  // namespace

uint32_t cd_frame_number() { return uint32_t(psx_host_frame_counter); }

// A cache below 0 means not yet looked up. The first call stores 0 or 1 there, and later changes
// to the environment go unseen.
bool cdrom_env_switch(const char* name, int32_t* cache) {
  if (*cache < 0) {
    *cache = platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text(name)) ? 1 : 0;
  }
  return *cache != 0;
}

// Captures the controller at the moment of the call, so a caller's place for the log decides which
// values show: cdrom_open_lid logs after its changes.
void cdrom_history_log(char kind, uint32_t a, uint32_t b, uint8_t flag) {
  CdromHistoryRecord& r = history.append();
  const CdromSectorBuffer& buf = current_buffer();
  r.a = a;
  r.b = b;
  // The core keeps the dispatched function's address but no word for the
  // address being executed, so pc stays 0.
  r.function = psx_exec_current_function;
  r.frame = cd_frame_number();
  r.i_stat = psx_memory_map.i_stat;
  r.kind = uint8_t(kind);
  r.flag = flag;
  r.index = cd.index;
  r.status = cd.status;
  r.irq_enable = cd.irq_enable;
  r.irq_flags = cd.irq_flags;
  r.param_count = uint8_t(cd.param_count);
  r.response_pos = uint8_t(cd.response_pos);
  r.response_len = uint8_t(cd.response_len);
  r.unread = cd_buffer_unread(buf) ? 1 : 0;
  r.request = cd.request;
  r.mode = cd.mode;
  r.pending_cmd = cd.pending_cmd;
  r.pending_active = uint8_t(cd.pending_active);
  r.reading = uint8_t(cd.reading);
  r.read_cmd = cd.read_cmd;
  r.buffer_pos = buf.pos;
  r.buffer_size = buf.size;
  r.pending_cycles = cd.pending_active ? uint32_t(cd_cycles_until(cd.pending_deadline)) : 0;
  r.read_timer = cd.read_timer;
}

// Parameters and response are cut to kFifoBytes before they are copied. With null params the bytes
// stay zero from append, while param_count still holds the cut count.
void cdrom_command_history_log(char kind, uint8_t cmd, const uint8_t* params, uint32_t count) {
  CdromCommandRecord& r = commands.append();
  const uint32_t n = count > kFifoBytes ? kFifoBytes : count;
  r.cycle = cd_now();
  r.frame = cd_frame_number();
  r.function = psx_exec_current_function;
  r.i_stat = psx_memory_map.i_stat;
  r.kind = uint8_t(kind);
  r.cmd = cmd;
  r.param_count = uint8_t(n);
  if (params) std::memcpy(r.params, params, n);
  r.status = cd.status;
  r.request = cd.request;
  r.irq_enable = cd.irq_enable;
  r.irq_flags = cd.irq_flags;
  r.mode = cd.mode;
  r.setloc_m = cd.setloc_m;
  r.setloc_s = cd.setloc_s;
  r.setloc_f = cd.setloc_f;
  r.read_m = uint8_t(cd.read_m);
  r.read_s = uint8_t(cd.read_s);
  r.read_f = uint8_t(cd.read_f);
  r.read_cmd = cd.read_cmd;
  r.reading = cd.reading ? 1 : 0;
  r.pending_cmd = cd.pending_cmd;
  r.pending_active = cd.pending_active ? 1 : 0;
  r.queued_cmd = cd.queued_cmd;
  r.queued = cd.queued ? 1 : 0;
  r.response_len = uint8_t(cd.response_len > kFifoBytes ? kFifoBytes : cd.response_len);
  std::memcpy(r.response, cd.response, r.response_len);
}

// The gate is tested before any formatting or disc lookup, so a disabled trace costs one call.
void cdrom_rb_trace(const char* event, uint8_t cmd, const uint8_t* params, uint32_t count) {
  if (!netplay_hooks.shell_netplay_cdrom_trace_enabled()) return;
  const uint32_t n = count > kFifoBytes ? kFifoBytes : count;
  const uint32_t rn = cd.response_len > kFifoBytes ? kFifoBytes : cd.response_len;
  char param_text[64], response_text[64];
  hex_list(params, params ? n : 0, param_text, sizeof param_text);
  hex_list(cd.response, rn, response_text, sizeof response_text);
  // Command 19 looks up the track count and command 20, when it has a parameter, a track start;
  // other commands print 0 and -1.
  const int tracks = cmd == 19 ? disc_track_count(cd.disc) : 0;
  int32_t td_lba = -1;
  if (cmd == 20 && params && n >= 1) {
    const uint32_t t = cd_from_bcd(params[0]);
    // The parameter is BCD, so 0x12 asks for track 12. Both 0x00 and 0xAA select the lead-out.
    td_lba = int32_t((params[0] == 0xAA || t == 0) ? disc_leadout_lba(cd.disc) : disc_track_start(cd.disc, int(t)));
  }
  platform_print_stderr(
      "varnlode: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
      "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
      "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
      event, netplay_hooks.shell_netplay_sim_tick(), static_cast<unsigned long long>(cd_now()), psx_vblank_accum_get(),
      cmd, int(n), param_text, cd.status, int(rn), response_text, cd.irq_flags, cd.mode, cd.reading ? 1 : 0,
      cd.pending_active ? 1 : 0, cd.pending_active ? cd_cycles_until(cd.pending_deadline) : 0,
      cd.pending_active ? cd.pending_cmd : 0, cd.setloc_m, cd.setloc_s, cd.setloc_f,
      cd_msf_to_lba(cd.setloc_m, cd.setloc_s, cd.setloc_f), int(cd.read_m), int(cd.read_s), int(cd.read_f), tracks,
      td_lba, netplay_hooks.shell_netplay_resimulating());
}

// The sector and timing rings are left alone. cdrom_timing_status subtracts cd.window_seq from the
// timing count, so that count must not fall back by itself.
void cdrom_history_reset() {
  history.clear();
  commands.clear();
}

// The fetch time is taken here, so the call belongs at the moment of the fetch. Raise, exposure
// and flags start at zero, to be filled in through the pointer.
CdromTimingRecord* cdrom_timing_open(uint64_t scheduled, int32_t lba) {
  CdromTimingRecord& r = timing.append();
  r.scheduled = scheduled;
  r.fetch = cd_now();
  r.frame = cd_frame_number();
  r.lba = lba;
  return &r;
}

// A slot holding another sequence has been reused, so the lookup fails instead of returning the
// wrong sector. The -1 that cdrom_stop_reading stores also finds nothing.
CdromTimingRecord* cdrom_timing_find(int64_t seq) {
  if (seq < 0 || uint64_t(seq) >= timing.count) return nullptr;
  CdromTimingRecord& r = timing.records[uint64_t(seq) % kCdromTimingRing];
  return r.seq == uint64_t(seq) ? &r : nullptr;
}

// The raw flag, header mode and subheader are taken from the cd.last_ fields, which must already
// describe this sector, as cdrom_fetch_sector arranges. At least 128 bytes must be readable at
// data, whatever size says.
void cdrom_sector_record(int32_t lba, uint32_t size, uint8_t stored, uint8_t xa, uint8_t realtime,
                         const uint8_t* data) {
  CdromSectorRecord& r = sectors.append();
  r.lba = lba;
  r.size = size;
  r.frame = cd_frame_number();
  r.mode = cd.mode;
  r.raw = cd.last_raw;
  r.header_mode = cd.last_header_mode;
  std::memcpy(r.sub, cd.last_sub, 4);
  r.stored = stored;
  r.xa = xa;
  r.realtime = realtime;
  r.byte_count = 128;
  std::memcpy(r.data, data, 128);
}

uint64_t cdrom_trace_ring(const CdromHistoryRecord** base) {
  if (base) *base = history.records;
  return history.count;
}
uint64_t cdrom_command_history_ring(const CdromCommandRecord** base) {
  if (base) *base = commands.records;
  return commands.count;
}
uint64_t cdrom_sector_history_ring(const CdromSectorRecord** base) {
  if (base) *base = sectors.records;
  return sectors.count;
}
void cdrom_trace_clear() { history.clear(); }
void cdrom_command_history_clear() { commands.clear(); }
void cdrom_sector_history_clear() { sectors.clear(); }

uint64_t cdrom_timing_sequence() { return timing.count; }

int cdrom_timing_record(int64_t seq, CdromTimingRecord* out) {
  // With a count of 5000 the oldest sequence still held is 904: its distance is 4096 and passes,
  // while 903 fails.
  if (!out || seq < 0 || uint64_t(seq) >= timing.count || timing.count - uint64_t(seq) > kCdromTimingRing) return 0;
  const CdromTimingRecord* r = cdrom_timing_find(seq);
  if (!r) return 0;
  *out = *r;
  return 1;
}
