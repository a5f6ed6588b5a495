// Guest cycle profiler: every period of guest cycles the event scheduler
// records where the emulated machine is, so a profile shows where the game
// spends its emulated time independently of host speed.
#pragma once

#include <cstdint>

struct GcpSample {
  uint64_t cycle;
  uint32_t frame;   // host frame
  uint32_t block;   // nothing writes it
  uint32_t fn;      // the entered-function word of translated code
  uint32_t ra;      // the running context's return address
  uint32_t native;  // the native overlay function running, 0 outside
  uint32_t disp;    // the function the BIOS dispatch last entered
  uint32_t weight;  // periods this sample stands for
  uint8_t phase;    // ExecPhase
  uint8_t flags;    // 1 inside a guest exception handler
};

constexpr uint32_t kGcpCapacity = 0x80000;
constexpr uint32_t kGcpDefaultPeriod = 4096;

// The period PSX_GCP_PERIOD asks for: a number in any C base, the default
// when unset or empty; 0 turns sampling off.
uint32_t diag_gcp_period_parse(const char* text);
// Installs the sampler in the event scheduler with the environment's period;
// returns the period.
uint32_t diag_gcp_install();
void diag_gcp_sample(uint64_t cycle, uint32_t weight);

uint32_t diag_gcp_period();
uint64_t diag_gcp_total();
uint32_t diag_gcp_capacity();
uint64_t diag_gcp_oldest();
// 1 with the sample copied while it is still in the ring, else 0.
int32_t diag_gcp_get(uint64_t sequence, GcpSample* out);
// Writes the held samples of frames [first_frame, last_frame] as CSV; 0 when
// the file cannot be written.
int32_t diag_gcp_write_csv(const char* path, uint32_t first_frame, uint32_t last_frame, uint64_t* count,
                           uint64_t* weight_sum);
