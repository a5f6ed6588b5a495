// The device lists. The CD-ROM controller has no entry in the reset list: main
// resets it together with mounting the disc.
#include "devices/device_table.h"

#include "cdrom/cdrom.h"
#include "core/timing/timing.h"
#include "devices/devices.h"

namespace {

// Keeps the device lists as constant tables and hands them out as spans over static storage, so
// callers own nothing. devices_reset runs the reset rows from top to bottom, which makes the row
// order the boot order. The snapshot rows are built by a template that ties a record type to its
// fill function.
constexpr DeviceReset kResets[] = {
    {"dma", dma_reset},
    {"mdec", mdec_init},
    {"root_counters", psx_timers_reset},
    {"interrupts", psx_irq_reset},
    {"sio", sio_reset},
    {"spu", spu_init},
};

constexpr DeviceSection kSections[] = {
    {kSectionSpu, spu_state_size, spu_save_state, spu_load_state},
    {kSectionCdAudio, spu_cd_audio_state_size, spu_cd_audio_save, spu_cd_audio_load},
    {kSectionCdrom, cdrom_state_size, cdrom_save_state, cdrom_load_state},
    {kSectionDma, dma_state_size, dma_save_state, dma_load_state},
    {kSectionSio, sio_state_size, sio_save_state, sio_load_state},
    {kSectionMdec, mdec_state_size, mdec_save_state, mdec_load_state},
};

template <typename Record, void (*Fill)(Record*)>
constexpr DeviceSnapshot snapshot(const char* name) {
  // Fill is a template argument, so the lambda captures nothing and converts to the plain function
  // pointer the row holds. The cast is unchecked: the caller's record must be sized and aligned
  // for Record.
  return {name, sizeof(Record), [](void* record) { Fill(static_cast<Record*>(record)); }};
}

constexpr DeviceSnapshot kSnapshots[] = {
    snapshot<DmaStateSnapshot, dma_state_snapshot>("dma_state"),
    snapshot<MdecStateSnapshot, mdec_state_snapshot>("mdec_state"),
    snapshot<SpuStatusSnapshot, spu_status_snapshot>("spu_status"),
    snapshot<SioPaceSnapshot, sio_pace_snapshot>("pace_state"),
    snapshot<CdromStateSnapshot, cdrom_state_snapshot>("cdrom_state"),
};

}  // namespace

std::span<const DeviceReset> device_resets() { return kResets; }
std::span<const DeviceSection> device_sections() { return kSections; }
std::span<const DeviceSnapshot> device_snapshots() { return kSnapshots; }

void devices_reset() {
  for (const DeviceReset& r : kResets) r.reset();
}
