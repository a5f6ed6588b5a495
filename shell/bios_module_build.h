// Building a BIOS module: the toolchain beside the executable, the builder run
// as a child process with its progress, and the acquisition that takes the
// loaded or cached module or builds a fresh one. The core loads modules and
// knows their cache (core/run/bios_module.h).
#pragma once

#include <cstdint>

#include "core/run/bios_module.h"

// The toolchain folder and the programs in it; texts are NUL-terminated.
struct BiosToolchain {
  char folder[1024];
  char builder[1100];     // translates an image and compiles the module
  char recompiler[1100];
  char tcc[1100];
  char gcc[1100];         // from compiler.txt; empty when none was named
  uint32_t tcc_present;
  uint32_t gcc_mode;      // 1: gcc (named, or found on PATH); 0: tcc
};

// Builder progress: a fraction of 0..1 and a text for the player.
using BiosModuleProgressFn = void (*)(void* user, float fraction, const char* text);

// 1 when the toolchain folder under base holds the builder and the recompiler
// and a compiler is available; the record is filled either way.
int32_t psx_bios_toolchain_probe(const char* base, BiosToolchain* out);
// 1 when a built-in backend is registered and the toolchain probe succeeds.
int32_t psx_bios_toolchain_ready(const char* base);
// The backend for the image: already loaded, from the cache, or freshly built
// when allowed. Null with the reason in message on failure.
const BiosBackend* psx_bios_module_acquire(const char* image_path, const char* cache_root, int32_t build_allowed,
                                           char* message, uint32_t capacity);
// Runs the builder for the image; 1 when it wrote the library, else 0 with
// the reason in message.
int32_t psx_bios_module_build(const BiosToolchain* toolchain, const char* image_path, const char* profile_name,
                              const char* library_path, char* message, uint32_t capacity);
// Turns one builder output line into a progress report when a callback is set.
void psx_bios_module_progress_line(const char* line);
void psx_bios_module_set_progress(BiosModuleProgressFn callback, void* user);
// Reports build progress when a callback is installed.
void bios_module_progress(float fraction, const char* text);
