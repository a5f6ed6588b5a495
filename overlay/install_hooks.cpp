// What the overlay layer answers to the core.
#include "overlay/overlay.h"

void overlay_install_hooks() {
  overlay_hooks.overlay_capture_preserve_range = overlay_capture_preserve_range;
  overlay_hooks.overlay_capture_note_load = overlay_capture_note_load;
  overlay_hooks.overlay_datashard_note_read = overlay_datashard_note_read;
  overlay_hooks.overlay_datashard_note_write = overlay_datashard_note_write;
  overlay_hooks.overlay_datashard_poison_dma = overlay_datashard_poison_dma;
  overlay_hooks.overlay_datashard_poison_thread = overlay_datashard_poison_thread;
}
