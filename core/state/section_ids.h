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

// The order a state file holds its sections in; a record of an id not
// listed here follows them.
constexpr SaveStateSectionId kStateSectionOrder[] = {
    kSectionCpu,   kSectionRam,  kSectionScratchpad, kSectionExpansion,    kSectionInterrupts, kSectionRootCounters,
    kSectionCycle, kSectionGpu,  kSectionVram,       kSectionSpu,          kSectionSpuRam,     kSectionCdrom,
    kSectionDma,   kSectionSio,  kSectionMdec,       kSectionIcache,       kSectionCodeDirty,  kSectionEntryReached,
    kSectionCdAudio, kSectionCpuTiming, kSectionClock,
};

// The versions a state file can have: the one written and the oldest read.
constexpr uint32_t kStateVersion = 9;
constexpr uint32_t kStateOldestVersion = 7;
