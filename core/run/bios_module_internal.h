// Shared by the BIOS module files: failure messages for the caller's buffer.
#pragma once

#include <cstdint>

// Formats into the caller's message buffer, cut to fit; a null buffer or a
// zero capacity is left alone.
void bios_module_message(char* out, uint32_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
// 1 when path names an existing regular file.
bool bios_module_file_exists(const char* path);
// Reports build progress when a callback is installed.
void bios_module_progress(float fraction, const char* text);
