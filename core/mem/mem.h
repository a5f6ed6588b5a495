// Guest memory map and bus, I/O register dispatch, expansion regions and
// load timing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/mem/code_verdicts.h"
#include "core/mem/load_timing.h"
#include "core/mem/memory_map.h"
#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

// ---- Reset and configuration ----

void psx_mem_reset_and_load_bios(const char* path);
void psx_mem_use_2mb_ram();
int32_t psx_mem_set_8mb_ram(int32_t flag);
void psx_mem_apply_ram_size();
uint32_t psx_mem_ram_size();
int32_t psx_mem_ram_is_8mb();
uint8_t* psx_mem_ram();
uint8_t* psx_mem_scratchpad();
void psx_mem_set_sr_pointer(const uint32_t* sr);
uint32_t psx_mem_read_sr();
uint32_t psx_mem_bios_checksum();
void psx_mem_clear_ram_head();
int32_t psx_mem_peek32(uint32_t address, uint32_t* out);

// ---- Code integrity ----

// Overlay-capture bitmaps, one bit per word (or page) of the first 8 MB: the
// interpreter marks executed words, the dispatcher the entries it served,
// through any segment and through the plain, KSEG0 and KSEG1 forms.
constexpr uint32_t kCaptureWords = 65536;
struct CaptureBitmaps {
  uint32_t executed[kCaptureWords];
  uint32_t executed_pages[64];
  uint32_t entry[4][kCaptureWords];
};
extern CaptureBitmaps psx_capture;

struct TextGuardMismatch {
  uint32_t range_start;
  uint32_t range_length;
  uint32_t first_diff;  // start + length when no byte differs
  uint32_t live_byte;
  uint32_t reference_byte;
};

struct KernelBlessStats {
  uint64_t entries, clean, mismatch, native_hits, verifies, invalidations, patch_ranges, patch_skips;
};

void psx_mem_mark_code_dirty(uint32_t offset, uint32_t length);
uint32_t psx_mem_code_dirty_first_word();
uint32_t psx_mem_code_dirty_word(uint32_t i);
uint32_t psx_mem_code_dirty_word_count();
void psx_mem_code_dirty_load(const uint32_t* words, uint32_t count);
// Raised whenever a page newly becomes code-dirty or the bitmap is replaced.
uint32_t psx_mem_code_dirty_generation();
void psx_mem_clear_text_window_dirty();
int32_t psx_mem_must_interpret(uint32_t address);

int32_t psx_mem_kernel_code_intact(uint32_t address);
void psx_mem_kernel_verdicts_invalidate(uint32_t address, uint32_t length);
int32_t psx_mem_kernel_patch_end(uint32_t address);
void psx_mem_kernel_bless_stats(KernelBlessStats* out);
int32_t psx_mem_kernel_compare(const KernelPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                               uint32_t window_start, uint32_t rom_offset, uint32_t function_start,
                               uint32_t function_end, uint64_t* skips);
void psx_mem_kernel_verdicts_clear();
void psx_mem_kernel_bless_reset();

void psx_mem_text_guard_arm(uint32_t offset, const uint8_t* image, uint32_t size);
// Drops the kept image: no game code counts as intact until the next arm.
void psx_mem_text_guard_disarm();
int32_t psx_mem_text_guard_armed();
int32_t psx_mem_code_intact(uint32_t offset);
int32_t psx_mem_ranges_intact(const uint32_t* ranges, uint32_t count);
// The same; *settled is set when the verdict followed from page bits alone and
// so holds while psx_mem_code_verdict_generation() does.
int32_t psx_mem_ranges_intact_settled(const uint32_t* ranges, uint32_t count, bool* settled);
int32_t psx_mem_ranges_intact_for_handoff(const uint32_t* ranges, uint32_t count);
void psx_mem_text_guard_update_image(uint32_t address, const uint8_t* bytes, uint32_t length);
uint64_t psx_mem_text_guard_fail_count();
uint32_t psx_mem_text_guard_changed_pages();
uint32_t psx_mem_text_guard_written_word(uint32_t i);
uint32_t psx_mem_text_guard_changed_word(uint32_t i);
void psx_mem_text_guard_last_mismatch(uint64_t* count, TextGuardMismatch* out);
void psx_mem_text_guard_rescan();

void psx_mem_watch_native_pages(uint32_t offset, uint32_t length);
void psx_mem_unwatch_native_pages(uint32_t offset, uint32_t length);
uint32_t psx_mem_page_generation_sum(uint32_t offset, uint32_t length);

// Store notes of every RAM store through the bus.
void psx_mem_note_low_store(uint32_t p);
void psx_mem_text_guard_note_store(uint32_t p, uint32_t value, uint32_t width);
void psx_mem_note_page_store(uint32_t p, uint32_t width);

void psx_mem_after_state_load();
void psx_mem_page_bitmaps_reset();

uint32_t psx_mem_read32_untimed(uint32_t address);
uint32_t psx_mem_read16_untimed(uint32_t address);
uint32_t psx_mem_read8_untimed(uint32_t address);

// ---- Bus functions (no hooks) ----

uint32_t psx_mem_bus_read32(uint32_t address);
uint32_t psx_mem_bus_read16(uint32_t address);
void psx_mem_bus_write32(uint32_t address, uint32_t value);
void psx_mem_bus_write16(uint32_t address, uint32_t value);
void psx_mem_bus_write8(uint32_t address, uint32_t value);

void psx_mem_renderpass_store(uint32_t address, uint32_t value, uint32_t width);
void psx_mem_host_write32(uint32_t address, uint32_t value);
void psx_mem_host_write16(uint32_t address, uint32_t value);
void psx_mem_host_write8(uint32_t address, uint32_t value);

// ---- Guest TTY capture ----

void psx_tty_putc(int ch);
uint32_t psx_tty_tail(char* buffer, uint32_t max, uint64_t* total);
void psx_tty_reset();

// ---- I/O register dispatch ----

uint32_t psx_io_read32(uint32_t address);
uint32_t psx_io_read16(uint32_t address);
uint32_t psx_io_read8(uint32_t address);
void psx_io_write32(uint32_t address, uint32_t value);
void psx_io_write16(uint32_t address, uint32_t value);
void psx_io_write8(uint32_t address, uint32_t value);
void psx_io_write_sized(uint32_t address, uint32_t value, uint32_t width);

// ---- Expansion regions ----

constexpr uint32_t kExp1Base = 0x1F000000;
constexpr uint32_t kExp1Capacity = 0x100000;
constexpr uint32_t kExtraBase = 0x00800000;
constexpr uint32_t kExtraCapacity = 0x800000;

struct ExpansionRegions {
  uint8_t* exp1;   // kExp1Capacity bytes
  uint32_t exp1_length;
  uint8_t* extra;  // kExtraCapacity bytes
  uint32_t extra_length;
};
extern ExpansionRegions psx_expansion;

uint32_t psx_mem_exp1_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mem_extra_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mem_word_offset(uint32_t address);
uint32_t psx_mem_dma_word_offset(uint32_t address);
int32_t psx_mem_extra_range_valid(uint32_t address, uint32_t length);
uint32_t psx_mem_expansion_state_size();
void psx_mem_expansion_state_save(uint8_t* out);
int32_t psx_mem_expansion_state_check(const uint8_t* chunk, uint32_t size);
int32_t psx_mem_expansion_state_load(const uint8_t* chunk, uint32_t size);
uint32_t psx_mem_expansion_layout_fingerprint();
uint64_t psx_mem_expansion_hash();
void psx_mem_journal_restore();
// Journals the pages a render-pass store of `width` bytes at `offset` of a
// region covers; 0 when the journal could not grow. Region 0 = EXP1, 1 = extra.
int32_t psx_mem_journal_pages(int region, uint32_t offset, uint32_t width);
