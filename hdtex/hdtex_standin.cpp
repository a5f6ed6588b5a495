// No texture packs in this build yet: nothing is replaced, dumped or watched.
#include "hdtex/hdtex.h"

void hdtex_attach_vram(uint16_t*) {}
int hdtex_wants_vram_notify() { return 0; }
int hdtex_dumping_enabled() { return 0; }
void hdtex_note_vram_write(int, int, int, int) {}
void hdtex_note_upload_begin(int, int, int, int) {}
void hdtex_note_vram_upload(int, int, int, int, const uint16_t*) {}
void hdtex_note_vram_copy(int, int, int, int, int, int) {}
void hdtex_finish_vram_copy() {}
void hdtex_note_texture_use(uint32_t, int, int, HdtexUvBox, uint32_t, int) {}
