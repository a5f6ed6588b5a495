// The process-wide copy of video memory that raw snapshots take section 8
// from: with the GPU's dirty-row tracking on, an update copies only the rows
// drawn since the last one. The VRAM record's entry (the GPU's, beside its
// own record) reaches it.
#pragma once

#include <cstdint>

#include "gpu/ports.h"

constexpr uint32_t kVramBytes = kVramWidth * kVramHeight * 2;
constexpr uint32_t kVramRowBytes = kVramWidth * 2;

// Brings the mirror up to date and answers its 1 MiB.
const uint16_t* savestate_vram_mirror_update();
// After section 8 was loaded: the mirror holds pixels when tracking is on.
void savestate_vram_mirror_loaded(const uint16_t* pixels);
void savestate_vram_mirror_reset();
uint32_t savestate_vram_dirty_rows();
int savestate_vram_mirror_incremental();
// The whole of video memory read back from the renderer into out; the mirror
// then counts all rows dirty.
void savestate_vram_read_back(uint16_t* out);

// The video-memory record: what save writes when the mirror does not serve,
// a raw snapshot's bytes from the mirror while dirty rows are tracked (else
// null), and the load's upload of kVramBytes.
void gpu_vram_record_save(uint8_t* out);
const void* gpu_vram_record_in_place(bool raw_only);
bool gpu_vram_record_load(const uint8_t* data, uint32_t size);
