// Data shards: record the whole effect of one call of a keyed guest function
// and replay it when the function is entered again with the same arguments
// and the memory it read unchanged. Off until the debug command enables it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "overlay/datashard_file.h"

struct GuestContext;

void overlay_datashards_enable(int32_t enabled);
// Folder "<root>/<game>/datashards", created: 0, or 1 when root is null.
int32_t overlay_datashards_set_dir(const char* root, const char* game_id);
const char* overlay_datashards_dir();

// The bus and the syscall handler report what a recording sees.
void overlay_datashard_note_read(uint32_t address, uint32_t length);
void overlay_datashard_note_write(uint32_t address, uint32_t length);
void overlay_datashard_poison_dma();
void overlay_datashard_poison_thread();
void overlay_datashard_poison_mmio();

// 1 when a recorded shard was replayed in place of the call.
int32_t overlay_datashard_enter(GuestContext* ctx, uint32_t key);
void overlay_datashard_finish(GuestContext* ctx);
void overlay_datashard_replay(GuestContext* ctx, DataShard& shard);
// Consecutive marked bytes of the touched pages as ranges, with their values
// from `values` (or from live memory) appended to `bytes`.
std::vector<DataShardRange> overlay_datashard_collect_ranges(const uint8_t* marks, std::vector<uint8_t>& bytes,
                                                             const uint8_t* values, bool from_live, uint32_t* total);
void overlay_datashards_status_json(char* buffer, size_t size);
// Shards held in memory, loaded or recorded.
uint32_t overlay_datashards_count();
