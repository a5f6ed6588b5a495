// The request state savestate_service and the queue share.
#pragma once

#include <cstddef>
#include <cstdint>

struct RequestState {
  int pending_save = -1;
  int pending_load = -1;
  int deferred_slot = -1;
  double deferred_since_ms = 0;
  uint8_t* blob = nullptr;
  size_t blob_size = 0;
  bool loaded = false;
  bool load_failed = false;
  bool save_failed = false;
  uint32_t last_save_pc = 0;
  uint32_t generation = 0;
  bool status_pending = false;
  bool last_ok = false;
  bool last_op_load = false;
  int last_slot = -1;
};

RequestState& savestate_requests();
void savestate_drop_blob();
// The end of an executed operation in the status fields.
void savestate_finish(bool ok);
