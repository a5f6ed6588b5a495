// The sections of a save state: every device's record and the core's own
// travel under one of these ids.
#pragma once

#include <cstdint>

// As the ids are written.
enum SaveStateSectionId : uint32_t {
  kSectionCpu = 1,
  kSectionRam = 2,
  kSectionScratchpad = 3,
  kSectionInterrupts = 4,
  kSectionRootCounters = 5,
  kSectionCycle = 6,
  kSectionGpu = 7,
  kSectionVram = 8,
  kSectionSpu = 9,
  kSectionSpuRam = 10,
  kSectionCdrom = 11,
  kSectionDma = 12,
  kSectionSio = 13,
  kSectionCodeDirty = 14,
  kSectionMdec = 15,
  kSectionIcache = 16,
  kSectionExpansion = 17,
  kSectionEntryReached = 18,
  kSectionClock = 19,
  kSectionCpuTiming = 20,
  kSectionCdAudio = 21,
};
