// A whole machine (core, GPU, peripherals, CD-ROM controller) in a state of
// its own making, and the pieces a test takes a state file apart into and
// builds again from.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../core/machine_fixture.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "savestate/state_format.h"
#include "tests/support/machine_subsystems.h"

namespace state_test {

constexpr uint32_t kBios = 0x1234ABCD;
constexpr uint32_t kGame = 0x00C0FFEE;

struct Piece {
  uint32_t id;
  uint32_t encoding;
  std::vector<uint8_t> payload;
};

struct Parsed {
  SaveStateHeader header;
  std::vector<Piece> pieces;
};

inline Parsed parse(const std::vector<uint8_t>& bytes) {
  Parsed p{};
  std::memcpy(&p.header, bytes.data(), sizeof p.header);
  size_t at = sizeof p.header;
  for (uint32_t i = 0; i < p.header.section_count; ++i) {
    Piece piece;
    uint64_t length;
    std::memcpy(&piece.id, &bytes[at], 4);
    std::memcpy(&piece.encoding, &bytes[at + 4], 4);
    std::memcpy(&length, &bytes[at + 8], 8);
    piece.payload.assign(bytes.begin() + long(at + 16), bytes.begin() + long(at + 16 + length));
    at += 16 + length;
    p.pieces.push_back(std::move(piece));
  }
  return p;
}

// The header's count follows the pieces unless the test set one itself.
inline std::vector<uint8_t> build(const Parsed& p, bool keep_count = false) {
  SaveStateHeader h = p.header;
  if (!keep_count) h.section_count = uint32_t(p.pieces.size());
  std::vector<uint8_t> out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  for (const Piece& piece : p.pieces) {
    const uint64_t length = piece.payload.size();
    uint8_t head[16];
    std::memcpy(head, &piece.id, 4);
    std::memcpy(head + 4, &piece.encoding, 4);
    std::memcpy(head + 8, &length, 8);
    out.insert(out.end(), head, head + 16);
    out.insert(out.end(), piece.payload.begin(), piece.payload.end());
  }
  return out;
}

inline Piece* find(Parsed& p, uint32_t id) {
  for (Piece& piece : p.pieces)
    if (piece.id == id) return &piece;
  return nullptr;
}

class StateTest : public MachineTest {
 protected:
  void SetUp() override {
    static const bool installed = (install_machine_subsystems(), true);
    (void)installed;
    MachineTest::SetUp();
    gpu_init();
    devices_reset();
    make_machine_busy(1);
  }

  // Registers, RAM, scratchpad, SPU RAM, VRAM and the clock made to differ
  // from a reset machine, from a seed.
  void make_machine_busy(uint32_t seed) {
    for (int r = 1; r < 32; ++r) ctx.gpr[r] = seed * 0x01010101u + uint32_t(r);
    ctx.pc = 0x80010000 + seed * 16;
    ctx.hi = seed;
    ctx.lo = ~seed;
    ctx.gte_data[30] = 0x00F00000u * seed;
    uint8_t* ram = psx_mem_ram();
    for (uint32_t i = 0; i < psx_mem_ram_size(); i += 64) ram[i] = uint8_t(i / 64 + seed);
    psx_mem_scratchpad()[5] = uint8_t(seed);
    spu_ram_base()[100] = uint8_t(seed);
    gpu_vram()[kVramWidth * 7 + 3] = uint16_t(0x1234 + seed);
    psx_scheduler.cycle += 123457 * seed;
    psx_memory_map.i_mask = seed & 0x7FF;
  }

  std::vector<uint8_t> raw_state() {
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(savestate_write_to_memory_raw(&ctx, kBios, kGame, &data, &size), 1);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
  }

  std::vector<uint8_t> compressed_state() {
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(savestate_write_to_memory(&ctx, kBios, kGame, &data, &size), 1);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
  }

  // Everything the machine holds, as a raw state's sections: two equal
  // fingerprints are the same registers, memories, clock and devices.
  std::vector<uint8_t> fingerprint() { return raw_state(); }
};

}  // namespace state_test
