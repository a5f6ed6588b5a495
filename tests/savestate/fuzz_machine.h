// The machine the reader's fuzz entry and its seed writer share: reset, with
// every device registered, and one state of it. Built the same way in both
// programs, so the seeds carry the words the entry's reader wants.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "savestate/state_format.h"
#include "tests/support/machine_subsystems.h"

namespace fuzz_machine {

constexpr uint32_t kBios = 0x0BADF00D;
constexpr uint32_t kGame = 0x5EED5EED;

inline GuestContext& context() {
  static GuestContext ctx;
  return ctx;
}

inline void start() {
  static const bool started = [] {
    char bios[] = "/tmp/varnlode-fuzz-bios-XXXXXX";
    const int fd = mkstemp(bios);
    if (fd < 0 || ftruncate(fd, kBiosRomBytes) != 0) std::abort();
    close(fd);
    install_machine_subsystems();
    psx_mem_use_2mb_ram();
    psx_mem_reset_and_load_bios(bios);
    unlink(bios);
    psx_sched_zero();
    psx_irq_reset();
    psx_timers_reset();
    psx_icache_reset();
    gpu_init();
    devices_reset();
    psx_guest_context_init(&context());
    context().pc = 0x80010000;
    return true;
  }();
  (void)started;
}

// A compressed state of the machine as it is.
inline std::vector<uint8_t> state() {
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!savestate_write_to_memory(&context(), kBios, kGame, &data, &size)) std::abort();
  std::vector<uint8_t> bytes(data, data + size);
  std::free(data);
  return bytes;
}

}  // namespace fuzz_machine
