/*
 * Registers the device and then fills the shared cdrom_hooks with pointers to the controller's
 * functions of the same names. It has to run before anything calls through those hooks.
 */
#include "cdrom/install_hooks.h"

#include "cdrom/cdrom.h"
#include "cdrom/controller/cdrom_registers.h"
#include "core/hooks/cdrom.h"

void cdrom_install_hooks() {
  device_table_register(kSlotCdrom, kCdromDevice);
  cdrom_hooks.cdrom_apply_pending_speed_divisor = cdrom_apply_pending_speed_divisor;
  cdrom_hooks.cdrom_load_active = cdrom_load_active;
  cdrom_hooks.cdrom_dma_read_word = cdrom_dma_read_word;
  cdrom_hooks.cdrom_dma_data_ready = cdrom_dma_data_ready;
  cdrom_hooks.cdrom_dma_sector_words = cdrom_dma_sector_words;
  cdrom_hooks.cdrom_setloc_lba = cdrom_setloc_lba;
  cdrom_hooks.cdrom_state_snapshot = cdrom_state_snapshot;
}
