// The safe-point executor: takes a queued save at a pc the restored machine
// can resume from, then carries out a queued load behind a raw backup of the
// running machine, which is loaded back whenever the load fails part-way or
// its pc cannot be resumed.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cdrom/cdrom.h"
#include "core/core.h"
#include "core/hooks/mods.h"
#include "platform/print.h"
#include "savestate/hooks/hdtex.h"
#include "savestate/hooks/shell.h"
#include "savestate/request_queue.h"
#include "savestate/requests.h"
#include "savestate/slots.h"
#include "savestate/state_format.h"

namespace {

constexpr double kDeferralLimitMs = 2000;

using Owned = std::unique_ptr<uint8_t, decltype(&std::free)>;

// A pc must be nonzero, aligned to 4 bytes and accepted by the resume check; the three listed
// addresses are processor exception vectors and are refused even if that check accepts them.
bool resumable(uint32_t pc) {
  return pc != 0 && (pc & 3) == 0 && psx_resume_pc_valid(pc) && pc != 0xBFC00180 && pc != 0x80000000 &&
         pc != 0x80000080;
}

struct ResumeCandidates {
  uint32_t site, hint, cpu, compiled, last, sticky, ra;
};

ResumeCandidates candidates(const GuestContext* ctx, uint32_t hint) {
  ResumeCandidates c{};
  // The site's pc counts only while a check site is set; otherwise the 0 makes resumable pass over
  // it.
  c.site = psx_irq_check_site_kind() != 0 ? psx_irq_check_site_pc() : 0;
  c.hint = hint;
  c.cpu = ctx ? ctx->pc : 0;
  c.compiled = psx_irq_check_hint();
  c.last = psx_irq_last_check_pc();
  c.sticky = 0;  // no rollback engine remembers one
  // Register 31 holds the MIPS return address, used as the last resort.
  c.ra = ctx ? ctx->gpr[31] : 0;
  return c;
}

uint32_t resume_pc(const ResumeCandidates& c) {
  // The order is the priority: with site 0 and hint 0x80010002, which is misaligned, the cpu pc is
  // tried next. A result of 0 means no candidate qualified.
  for (uint32_t pc : {c.site, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra})
    if (resumable(pc)) return pc;
  return 0;
}

void print_deferral(const char* what, int slot, const ResumeCandidates& c, bool safe) {
  platform_print_stderr(
      "savestate: %s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
      "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
      what, slot, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra, safe ? 1 : 0, int(psx_irq_check_site_kind()));
}

void save_failed() {
  RequestState& r = savestate_requests();
  r.last_save_pc = 0;
  r.save_failed = true;
  savestate_finish(false);
}

void write_hd_residency(int slot) {
  char path[600];
  if (!savestate_slot_file(slot, "hdres", path, sizeof path)) return;
  uint8_t* block = nullptr;
  size_t size = 0;
  if (!savestate_hdtex_hooks.hdtex_save_state_block(&block, &size) || !block) {
    // Without a block to write, an older file is removed, so it cannot be paired with the new
    // state.
    std::remove(path);
    return;
  }
  if (!savestate_replace_file(path, block, size)) std::remove(path);
  std::free(block);
}

void take_save(GuestContext* ctx, int slot, uint32_t hint, uint32_t pc) {
  RequestState& r = savestate_requests();
  if (hint == 0) platform_print_stderr("savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, pc);
  char path[600];
  if (!savestate_slot_path(slot, path, sizeof path)) {
    save_failed();
    savestate_shell_hooks.shell_notify_savestate_result(0, slot, 0);
    return;
  }
  const SlotConfig& config = savestate_slot_config();
  // The chosen pc goes into a copy, so saving does not move the running machine.
  GuestContext copy = *ctx;
  copy.pc = pc;
  const bool ok = savestate_write_file(&copy, config.bios, config.game, path) != 0;
  if (ok) {
    r.last_save_pc = pc;
    r.save_failed = false;
    // The thumbnail and texture block follow only a state file that was written.
    savestate_write_thumbnail(slot);
    write_hd_residency(slot);
    savestate_finish(true);
  } else {
    save_failed();
  }
  platform_print_stderr("savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc, path);
  savestate_shell_hooks.shell_notify_savestate_result(0, slot, ok ? 1 : 0);
}

// False while the save waits for a usable pc; the load waits behind it.
bool run_save(GuestContext* ctx, uint32_t hint) {
  RequestState& r = savestate_requests();
  const int slot = r.pending_save;
  const ResumeCandidates c = candidates(ctx, hint);
  const uint32_t pc = resume_pc(c);
  const bool safe = psx_irq_safe_snapshot_pc(pc);
  // Without a hint, the pc must match the context's apart from the top three address bits:
  // 0x80012340 and 0xA0012340 agree, while 0x80012344 differs by 4 and defers the save.
  if (ctx && pc != 0 && safe && (hint != 0 || ((pc ^ ctx->pc) & 0x1FFFFFFF) == 0)) {
    r.pending_save = r.deferred_slot = -1;
    take_save(ctx, slot, hint, pc);
    return true;
  }
  // Only the first refusal for a slot starts the clock and prints; repeated refusals keep the same
  // start time, and another slot starts anew.
  if (slot != r.deferred_slot) {
    r.deferred_slot = slot;
    r.deferred_since_ms = savestate_now_ms();
    print_deferral("deferring", slot, c, safe);
  }
  // Deferred at 10000 ms, the save is retried on each call and given up at the first refusal from
  // 12000 ms on.
  if (savestate_now_ms() - r.deferred_since_ms < kDeferralLimitMs) return false;
  r.pending_save = r.deferred_slot = -1;
  save_failed();
  print_deferral("SAVE FAILED", slot, c, safe);
  savestate_shell_hooks.shell_notify_savestate_result(0, slot, 0);
  // A save that was given up also counts as done, so a waiting load can go ahead.
  return true;
}

void load_failed(int slot) {
  savestate_requests().load_failed = true;
  savestate_shell_hooks.shell_notify_savestate_result(1, slot, 0);
  savestate_finish(false);
}

void restore_backup(const Owned& backup, size_t size, GuestContext* ctx) {
  // With no backup there is nothing to put back, and the machine stays as the load left it.
  if (!backup) return;
  const SlotConfig& config = savestate_slot_config();
  savestate_load(backup.get(), size, config.bios, config.game, ctx);
}

void run_load(GuestContext* ctx) {
  RequestState& r = savestate_requests();
  const int slot = r.pending_load;
  // Cleared before any work, since a successful load ends in a restart and must not find its own
  // request again.
  r.pending_load = -1;
  const double started = savestate_now_ms();
  const SlotConfig& config = savestate_slot_config();
  uint8_t* backup_bytes = nullptr;
  size_t backup_size = 0;
  // Must come before either kind of load, while the running machine is still whole.
  savestate_write_to_memory_raw(ctx, config.bios, config.game, &backup_bytes, &backup_size);
  Owned backup(backup_bytes, std::free);
  const bool blob = r.blob != nullptr;
  StateLoad result;
  // A blob in memory takes precedence over the slot's file; the slot number then serves only for
  // messages and notifications.
  if (blob) {
    result = savestate_load(r.blob, r.blob_size, config.bios, config.game, ctx);
    // The size is kept for the failure message, because the blob is dropped before the result is
    // examined.
    const size_t size = r.blob_size;
    savestate_drop_blob();
    if (result != StateLoad::applied) {
      platform_print_stderr("savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", size, config.game);
      // Of the failures, only apply_failed brings the backup back; the others are not treated as
      // having changed the machine.
      if (result == StateLoad::apply_failed) restore_backup(backup, backup_size, ctx);
      return load_failed(slot);
    }
  } else {
    char path[600];
    if (!savestate_slot_path(slot, path, sizeof path)) {
      platform_print_stderr("savestate: LOAD FAILED slot %d (no path)\n", slot);
      return load_failed(slot);
    }
    result = savestate_boot_state(path, config.bios, config.game, ctx);
    if (result != StateLoad::applied) {
      platform_print_stderr("savestate: LOAD FAILED slot %d %s\n", slot, path);
      if (result == StateLoad::apply_failed) restore_backup(backup, backup_size, ctx);
      return load_failed(slot);
    }
  }
  const char* suffix = blob ? " [blob]" : "";
  // The state has been applied by now, so a pc that cannot be resumed always calls for the backup.
  if (!resumable(ctx->pc)) {
    platform_print_stderr("savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", slot, ctx->pc,
                          suffix);
    restore_backup(backup, backup_size, ctx);
    return load_failed(slot);
  }
  const double loaded_at = savestate_now_ms();
  // Reached only with an accepted pc, so a rejected load leaves the scheduler and exception state
  // without these resets.
  psx_sched_reset_after_load(ctx, 1);
  psx_irq_reset_exception_state();
  cdrom_post_load_boost_arm();
  r.loaded = true;
  savestate_finish(true);
  savestate_shell_hooks.shell_after_state_load();
  // The texture file belongs to a slot, so a blob load has none to read.
  if (!blob) savestate_restore_hd_residency(slot);
  const double now = savestate_now_ms();
  platform_print_stderr(
      "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n", slot, ctx->pc,
      loaded_at - started, now - loaded_at, now - started, suffix);
  savestate_shell_hooks.shell_notify_savestate_result(1, slot, 1);
  // The restart leaves this frame without unwinding it.
  backup.reset();
  // Continues at the loaded pc; the backup had to be freed by hand, because its destructor would
  // not run.
  psx_guest_restart_at(ctx->pc);
}

}  // namespace

void savestate_service(GuestContext* ctx, uint32_t hint_pc) {
  RequestState& r = savestate_requests();
  // A negative slot number means no request of that kind.
  if (r.pending_save < 0 && r.pending_load < 0) return;
  // The requests stay queued while a mod callback runs and are taken up by a later call.
  if (mods_hooks.mod_callback_active()) return;
  // The save goes first, so it records the machine before a queued load replaces it; while it is
  // deferred, the load waits too.
  if (r.pending_save >= 0 && !run_save(ctx, hint_pc)) return;
  if (r.pending_load >= 0 && ctx) run_load(ctx);
}

void savestate_restore_hd_residency(int slot) {
  char path[600];
  if (!savestate_slot_file(slot, "hdres", path, sizeof path)) return;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return;
  // Stays -1 when seeking fails, which the range check below rejects just like an empty or
  // oversized file.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  Owned block(nullptr, std::free);
  if (size >= 1 && uint64_t(size) <= kStateMostBytes && std::fseek(f, 0, SEEK_SET) == 0) {
    block.reset(static_cast<uint8_t*>(std::malloc(size_t(size))));
    // A short read discards the block, so the hook never receives a partial one.
    if (block && std::fread(block.get(), 1, size_t(size), f) != size_t(size)) block.reset();
  }
  std::fclose(f);
  // A refused block is only reported; the loaded state itself stands.
  if (block && !savestate_hdtex_hooks.hdtex_load_state_block(block.get(), size_t(size)))
    platform_print_stderr(
        "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements resume on "
        "new uploads\n",
        slot);
}
