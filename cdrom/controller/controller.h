// CD-ROM controller: the registers at 0x1F801800-0x1F801803, its scheduler
// step and its interrupt, the data path of DMA channel 3, drive speed, the
// disc list and the save record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrom/controller/diagnostics.h"
#include "core/timing/device_events.h"

uint32_t cdrom_read_register(uint32_t address);
void cdrom_write_register(uint32_t address, uint32_t value);
void cdrom_run_event(uint32_t n);
// Cycles to the next controller event; kNoDeviceEvent unless bit 2 of mask is
// set and an event is pending.
uint32_t cdrom_cycles_to_next_event(uint32_t mask);

// Resets the controller; mounts the image at path when one is given.
void cdrom_init(const char* path);
// 1 while an image is mounted and the lid is closed.
int cdrom_disc_present();

// The sector buffer as DMA channel 3 reads it.
uint32_t cdrom_dma_read_word();
bool cdrom_dma_data_ready();
uint32_t cdrom_dma_sector_words();
// LBA of the last Setloc target, -1 when none.
int32_t cdrom_setloc_lba();
// LBA of the last fetched sector, -1 after reset.
int32_t cdrom_last_read_lba();

// Drive speed: divisor 1 is the console's speed, n is n times faster, 0 is
// instant mode at the configured sectors per 60 Hz frame.
void cdrom_set_pending_speed_divisor(int32_t divisor);
// Makes the pending speed divisor current (once the game's entry is reached).
int32_t cdrom_apply_pending_speed_divisor();
void cdrom_set_instant_max_per_frame(int32_t sectors);
int32_t cdrom_instant_max_per_frame();
void cdrom_set_region_tag(const char* tag);
void cdrom_add_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate);
void cdrom_set_warm_routes_enabled(int32_t enabled);
void cdrom_warm_route_status(char* buffer, int32_t length);

int cdrom_xa_stream_active();
int cdrom_streaming_media();
int cdrom_load_active();
int cdrom_data_read_active();
int32_t cdrom_recent_bursts(CdromBurst* out, int32_t count);
uint32_t cdrom_burst_count();

// Disc list, lid and swap; discs are numbered from 1.
int cdrom_set_disc_list(const char* const* paths, int32_t count, int32_t current);
int32_t cdrom_disc_count();
int32_t cdrom_current_disc();
const char* cdrom_disc_path(int32_t disc);
int cdrom_select_disc(int32_t disc);
void cdrom_reinsert_disc();
uint32_t cdrom_disc_leadout();
int32_t cdrom_disc_track_count();

// Save record and the after-load boost.
// The one serializer pass behind the size and the save: adds every field's
// width to count and, with a write position, writes the whole fields that fit
// before end, advancing it.
struct CdromStateCursor {
  uint8_t* at = nullptr;
  const uint8_t* end = nullptr;
  size_t count = 0;
};
void cdrom_state_serialize(CdromStateCursor& cursor);
uint32_t cdrom_state_size();
void cdrom_save_state(uint8_t* buffer);
bool cdrom_load_state(const uint8_t* data, uint32_t size);
void cdrom_post_load_boost_arm();
void cdrom_post_load_boost_tick();
int cdrom_post_load_boost_active();
int32_t cdrom_post_load_boost_remaining();
void cdrom_clamp_delays_after_load(int log);
// The next-sector deadline rebuilt from the read timer, the lid closed and
// its events cleared, as a load does: the new deadline, the reading flag when
// the deadline is left as it was (no timer), 0 when not reading.
int64_t cdrom_rebase_read_deadline();
