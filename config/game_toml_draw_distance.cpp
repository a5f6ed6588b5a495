// [[draw_distance.clamp]]: ALU instructions whose source register is capped.
#include <fmt/format.h>
#include <toml.hpp>

#include <limits>
#include <set>
#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

// Turns the [[draw_distance.clamp]] tables into a list of clamp records and throws on the first
// bad entry. Each entry names an instruction address, the word expected there, a register and a
// maximum. The reader range-checks these, then asks the decoder whether the expected word really
// takes that register as an input. The decoder knows only part of the MIPS ALU set and answers
// false for any other word, so an unlisted instruction is refused.
bool config_alu_reads_reg(uint32_t word, int64_t reg) {
  if (reg < 1 || reg > 31) return false;
  const uint32_t op = word >> 26;
  const uint32_t rs = (word >> 21) & 0x1Fu;
  const uint32_t rt = (word >> 16) & 0x1Fu;
  const uint32_t funct = word & 0x3Fu;
  const auto r = static_cast<uint32_t>(reg);
  // LUI, opcode 0x0F, stays outside the range because it has no source register.
  if (op >= 0x08 && op <= 0x0E) return rs == r;  // ADDI..XORI
  if (op != 0x00) return false;
  switch (funct) {
    case 0x00: case 0x02: case 0x03:  // SLL, SRL, SRA
      // Constant shifts take their input from rt; the count is in the word itself, so rs says
      // nothing here.
      return rt == r;
    case 0x04: case 0x06: case 0x07:  // SLLV, SRLV, SRAV
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x2A: case 0x2B:  // SLT, SLTU
      return rs == r || rt == r;
    default:
      return false;
  }
}

std::vector<DrawDistanceClampConfig> game_toml_read_draw_distance(const GameTomlReading& reading) {
  std::vector<DrawDistanceClampConfig> clamps;
  const toml::value* draw_distance = config_toml_find(reading.root, "draw_distance");
  if (!draw_distance) return clamps;
  const toml::value* list = config_toml_find(*draw_distance, "clamp");
  if (!list) return clamps;

  const std::string& path = reading.path;
  std::set<uint32_t> physical_addresses;
  for (const toml::value& entry : list->as_array()) {
    const uint32_t address = config_toml_hex(entry, "address", "draw_distance.clamp.address");
    const uint32_t expected = config_toml_hex(entry, "expected", "draw_distance.clamp.expected");
    const int64_t reg = toml::find(entry, "reg").as_integer();
    const int64_t max = toml::find(entry, "max").as_integer();
    if ((address & 3u) != 0) {
      throw std::runtime_error(
          fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", path, address));
    }
    // Dropping the segment bits makes 0x80010000 and 0x00010000 the same key, so one instruction
    // cannot be clamped twice through its aliases.
    if (!physical_addresses.insert(address & 0x1FFFFFFCu).second) {
      throw std::runtime_error(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", path, address));
    }
    if (reg < 1 || reg > 31) {
      throw std::runtime_error(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", path, address));
    }
    // TOML integers are 64-bit; this test must precede the narrowing cast below.
    if (max < std::numeric_limits<int32_t>::min() || max > std::numeric_limits<int32_t>::max()) {
      throw std::runtime_error(
          fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", path, address));
    }
    // For example 0x24620001 (ADDIU, rs 3, rt 2) passes with reg 3 but fails with reg 2, which it
    // merely writes.
    if (!config_alu_reads_reg(expected, reg)) {
      throw std::runtime_error(fmt::format(
          "{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that reads reg {}",
          path, address, expected, reg));
    }
    clamps.push_back({address, expected, static_cast<int32_t>(reg), static_cast<int32_t>(max)});
  }
  return clamps;
}
