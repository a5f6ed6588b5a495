// Mod runtime and game patches: what other subsystems may use.
#pragma once

#include <cstddef>
#include <cstdint>

// Host services for the built-in feature appliers. Each gives 1 when the
// active plan holds a non-empty value that fits the buffer with its
// terminating zero (the buffer then holds it), else 0 with buffer[0] = 0.
int mod_feature_option(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                       size_t size);
// The same for the package and feature of the binding whose callback runs.
int mod_current_feature_option(const char* option_id, char* buffer, size_t size);
// The chosen path of a resource of the running binding's feature.
int mod_current_texture_pack(const char* resource_id, char* buffer, size_t size);
// Opens the running binding's resource folder as an HD texture pack.
int mod_apply_hd_textures(const char* resource_id, int replacements, int dump);

// The GPU's calls into the mod runtime and text translation.
void mod_vblank();
void xlate_on_vram_upload(int x, int y, int w, int h);
uint16_t mod_title_block_texture(uint32_t addr, const uint32_t* words, int count);
