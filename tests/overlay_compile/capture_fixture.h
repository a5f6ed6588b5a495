// A captured page of a few MIPS functions, and the capture file entry the
// runtime would write for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

constexpr uint32_t kBase = 0x800A0000;

inline uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (uint32_t(imm) & 0xFFFF);
}
constexpr uint32_t kNop = 0;
inline const uint32_t kJrRa = r_type(31, 0, 0, 0, 8);

// Offsets of the functions in the captured page.
constexpr uint32_t kAddFive = 0x00, kSum = 0x0C, kCopy = 0x28, kCall = 0x38, kLoadDelay = 0x4C, kArith = 0x60;

inline std::vector<uint32_t> program() {
  return {
      // kAddFive: v0 = a0 + 5
      i_type(9, 4, 2, 5), kJrRa, kNop,
      // kSum: v0 = a0 + (a0 - 1) + ... + 1
      i_type(9, 0, 2, 0), r_type(2, 4, 2, 0, 0x21), i_type(9, 4, 4, -1), i_type(7, 4, 0, -3), kNop, kJrRa, kNop,
      // kCopy: *(a0 + 4) = *a0, the store in the return's delay slot
      i_type(0x23, 4, 2, 0), kNop, kJrRa, i_type(0x2B, 4, 2, 4),
      // kCall: calls kAddFive, then a SYSCALL the interpreter must run
      (3u << 26) | ((kBase + kAddFive) >> 2 & 0x3FFFFFF), kNop, 0x0000000C, kJrRa, kNop,
      // kLoadDelay: the word after a load reads its register
      i_type(0x23, 4, 2, 0), r_type(2, 0, 3, 0, 0x21), r_type(2, 0, 5, 0, 0x21), kJrRa, kNop,
      // kArith: division by zero, a signed product, an arithmetic shift, an
      // unsigned compare with a sign-extended immediate, a byte loaded signed
      r_type(4, 5, 0, 0, 0x1A), r_type(0, 0, 2, 0, 0x12), r_type(0, 0, 3, 0, 0x10), r_type(4, 4, 0, 0, 0x18),
      r_type(0, 0, 8, 0, 0x12), r_type(0, 4, 9, 1, 0x03), i_type(0x0B, 4, 10, -1), i_type(0x20, 6, 11, 0),
      kJrRa, kNop,
  };
}

inline std::string base64(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    const uint32_t v = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += left > 1 ? kAlphabet[v >> 6 & 63] : '=';
    out += left > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

inline std::string list(const std::vector<uint32_t>& addresses) {
  std::string out;
  char item[16];
  for (uint32_t a : addresses) {
    std::snprintf(item, sizeof item, "\"0x%08X\"", a);
    out += (out.empty() ? "" : ", ") + std::string(item);
  }
  return out;
}

inline std::vector<uint8_t> page_bytes() {
  std::vector<uint8_t> bytes(4096 + 4, 0);
  const std::vector<uint32_t> words = program();
  std::memcpy(bytes.data(), words.data(), words.size() * 4);
  return bytes;
}

// One capture entry as the runtime writes it.
inline std::string capture_json(const std::string& schema = "varnlode overlay capture v3") {
  const std::vector<uint8_t> bytes = page_bytes();
  std::vector<uint32_t> entries;
  for (uint32_t offset : {kAddFive, kSum, kCopy, kCall, kLoadDelay, kArith}) entries.push_back(kBase + offset);
  return "[\n  {\n    \"schema\": \"" + schema + "\",\n    \"load_addr\": \"0x800A0000\",\n    \"size\": 4100,\n" +
         "    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" + base64(bytes) + "\",\n    \"executed_pcs\": [" +
         list(entries) + "],\n    \"dispatch_entry_pcs\": [" + list(entries) +
         "],\n    \"dispatch_entry_segments\": {\"kuseg\": [" + list({0x000A0000}) + "], \"kseg0\": [" +
         list(entries) + "], \"kseg1\": [" + list({0xA00A000C}) + "]},\n    \"function_entry_pcs\": [],\n    \"seeds\": [" + list(entries) +
         "]\n  }\n]\n";
}

