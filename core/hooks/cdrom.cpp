/*
 * Fills the CD-ROM table with callable stubs, so callers need no null test; the snapshot stub
 * leaves the caller's record unwritten.
 */
#include "core/hooks/cdrom.h"

CdromHooks cdrom_hooks = {
    .cdrom_apply_pending_speed_divisor = [] { return int32_t(0); },
    .cdrom_load_active = [] { return 0; },
    .cdrom_dma_read_word = [] { return uint32_t(0); },
    .cdrom_dma_data_ready = [] { return false; },
    .cdrom_dma_sector_words = [] { return uint32_t(0); },
    .cdrom_setloc_lba = [] { return int32_t(-1); },
    .cdrom_state_snapshot = [](CdromStateSnapshot*) {},
};
