// Queueing: refusals are printed and handed to the shell's notice; what is
// queued waits for the next safe point.
#include "savestate/request_queue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "platform/print.h"
#include "savestate/hooks/shell.h"
#include "savestate/requests.h"
#include "savestate/slots.h"
#include "savestate/state_format.h"

namespace {

// Shared with savestate_service through savestate_requests(); -1 in a slot field means nothing
// waits, since 0 is a real slot.
RequestState requests;
int32_t title_blocked = 0;
int32_t disabled = 0;

void refuse(int op, int slot, const char* reason) {
  platform_print_stderr("savestate: %s\n", reason);
  savestate_shell_hooks.shell_notify_savestate_refused(op, slot, reason);
}

// The reason a request of op is refused whatever its slot, or null.
const char* mode_refusal() {
  if (disabled) return "Save states are unavailable in this game mode";
  if (!savestate_shell_hooks.shell_netplay_profile_allows_savestates())
    return "Save states are unavailable in this netplay mode";
  return nullptr;
}

// The checks both queues share; true when slot may be queued.
bool admissible(int op, int slot) {
  if (const char* reason = mode_refusal()) {
    refuse(op, slot, reason);
    return false;
  }
  if (!savestate_slot_config().configured) {
    // Not sent through refuse(), because the printed text and the player's notice differ here.
    platform_print_stderr("savestate: not configured\n");
    savestate_shell_hooks.shell_notify_savestate_refused(op, slot, "Save states are not available yet");
    return false;
  }
  return slot >= 0 && slot < kSlotCount;
}

}  // namespace

RequestState& savestate_requests() { return requests; }

// Harmless with no blob held, since free accepts null; the blob must come from malloc, as in
// load_blob.
void savestate_drop_blob() {
  std::free(requests.blob);
  requests.blob = nullptr;
  requests.blob_size = 0;
}

void savestate_finish(bool ok) {
  requests.status_pending = false;
  requests.last_ok = ok;
  // The count lets a status reader tell two operations apart even when slot and result are the
  // same.
  ++requests.generation;
}

// One save can wait at a time: a second call before the safe point replaces the slot, and clearing
// deferred_slot abandons a save that had been put off.
int savestate_queue_save(int slot) {
  if (!admissible(0, slot)) return 0;
  RequestState& r = requests;
  r.save_failed = false;
  r.last_save_pc = 0;
  r.deferred_slot = -1;
  r.pending_save = slot;
  r.status_pending = true;
  r.last_op_load = false;
  r.last_slot = slot;
  return 1;
}

int savestate_queue_load(int slot) {
  if (!admissible(1, slot)) return 0;
  // Tested at queueing time, so a load this run cannot carry out is refused at once and leaves the
  // request state untouched.
  if (!psx_hle_scheduler_enabled()) {
    platform_print_stderr(
        "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
    savestate_shell_hooks.shell_notify_savestate_refused(1, slot, "Cannot load: this run uses the legacy thread scheduler");
    return 0;
  }
  RequestState& r = requests;
  r.load_failed = false;
  r.loaded = false;
  r.pending_load = slot;
  r.status_pending = true;
  r.last_op_load = true;
  r.last_slot = slot;
  return 1;
}

int savestate_request_save(int slot) { return savestate_queue_save(slot); }
int savestate_request_load(int slot) { return savestate_queue_load(slot); }
int savestate_queue_save_local(int slot) { return savestate_queue_save(slot); }

int savestate_queue_load_local(int slot) {
  // pending_load does not say whether a slot or caller bytes are meant, so waiting bytes must go
  // before a slot is queued.
  savestate_drop_blob();
  return savestate_queue_load(slot);
}

// Takes a private copy, so the caller may release its bytes as soon as this returns. The slot -1
// in the refusal stands for a load without a slot.
int load_blob(const uint8_t* bytes, size_t size) {
  if (const char* reason = mode_refusal()) {
    refuse(1, -1, reason);
    return 0;
  }
  if (!savestate_slot_config().configured) {
    platform_print_stderr("savestate: load_blob — not configured\n");
    return 0;
  }
  if (!bytes || size == 0 || size > kStateMostBytes) return 0;
  if (!psx_hle_scheduler_enabled()) {
    platform_print_stderr("savestate: load_blob requires the HLE scheduler\n");
    return 0;
  }
  auto* copy = static_cast<uint8_t*>(std::malloc(size));
  if (!copy) {
    platform_print_stderr("savestate: load_blob malloc(%zu) failed\n", size);
    return 0;
  }
  std::memcpy(copy, bytes, size);
  // The old blob goes after the copy is made: a failed malloc leaves the earlier one queued, and
  // bytes may even point into it.
  savestate_drop_blob();
  requests.blob = copy;
  requests.blob_size = size;
  requests.load_failed = false;
  requests.loaded = false;
  // Slot 0 merely marks a load as waiting; the blob pointer is what tells it from a load of slot
  // file 0.
  requests.pending_load = 0;
  return 1;
}

// A deferred save is not counted, as deferred_slot is left out of the test.
int savestate_request_pending() { return requests.pending_save >= 0 || requests.pending_load >= 0 ? 1 : 0; }

int32_t savestate_set_title_blocked(int32_t flag) { return title_blocked = flag != 0 ? 1 : 0; }
int32_t savestate_title_blocked() { return title_blocked; }

int32_t savestate_set_disabled(int32_t flag) {
  disabled = flag != 0 ? 1 : 0;
  if (disabled) {
    RequestState& r = requests;
    // Read before the slots are reset below, so whoever polls the take functions learns that the
    // waiting request failed.
    if (r.pending_save >= 0 || r.deferred_slot >= 0) r.save_failed = true;
    if (r.pending_load >= 0) r.load_failed = true;
    r.pending_save = r.pending_load = r.deferred_slot = -1;
    r.last_save_pc = 0;
    // Cleared directly and not through savestate_finish: nothing was executed, so generation and
    // last_ok keep their values.
    r.status_pending = false;
    savestate_drop_blob();
  }
  return disabled;
}

int32_t savestate_disabled() { return disabled; }

// Writes bare fields without braces, for the caller to place inside its own JSON object; a short
// buffer gets a truncated but terminated text.
void savestate_status_fields(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  const RequestState& r = requests;
  std::snprintf(buffer, capacity, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                r.generation, r.status_pending ? 1 : 0, r.last_ok ? 1 : 0, r.last_op_load ? "load" : "save",
                r.last_slot);
}

namespace {

// Reads a flag once: the second call answers 0 until the flag is set again.
int take(bool& flag) {
  const int value = flag ? 1 : 0;
  flag = false;
  return value;
}

}  // namespace

int savestate_take_loaded() { return take(requests.loaded); }
int savestate_take_load_failed() { return take(requests.load_failed); }
int savestate_take_save_failed() { return take(requests.save_failed); }
uint32_t savestate_last_save_pc() { return requests.last_save_pc; }
