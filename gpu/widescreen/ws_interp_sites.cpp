// The widened results at widescreen sites, for the interpreter.
#include "gpu/widescreen/ws_interp_sites.h"

#include <algorithm>
#include <cstring>

#include "core/mem/mem.h"
#include "gpu/widescreen/widescreen.h"

namespace {

int32_t simm16(uint32_t word) { return int32_t(int16_t(word & 0xFFFF)); }

// The analysis of the code around an instruction, kept until its word or
// the code-dirty generation changes.
struct ScreenTestEntry {
  uint32_t pc, generation, word;
  // Static storage starts with valid false, so an empty slot can't match pc 0.
  bool valid, result;
};
constexpr uint32_t kScreenTestEntries = 8192;
ScreenTestEntry screen_tests[kScreenTestEntries];
// Kept apart from screen_tests because the edge test can give the same pc a different result.
ScreenTestEntry screen_test_windows[kScreenTestEntries];

constexpr uint32_t kWindowBytes = 512;

// The RAM words within 512 bytes either side of phys; the index of phys.
int copy_window(uint32_t phys, uint32_t* words, int* at) {
  const uint32_t ram = psx_mem_ram_size();
  const uint32_t first = (phys > kWindowBytes ? phys - kWindowBytes : 0) & ~3u;
  const uint32_t limit = std::min(phys + kWindowBytes, ram);
  int n = 0;
  // At most 1024 bytes, or 256 words, are copied; near either end of RAM the window is shorter,
  // which is why the index of phys is returned separately.
  for (uint32_t a = first; a + 4 <= limit && n < int(kWindowBytes / 2 + 1); a += 4, ++n)
    std::memcpy(&words[n], psx_mem_ram() + a, 4);
  *at = int((phys - first) / 4);
  return n;
}

bool analysed(ScreenTestEntry* cache, uint32_t pc, bool with_edge_test) {
  const uint32_t phys = pc & 0x1FFFFFFF & ~3u;
  if (phys >= psx_mem_ram_size()) return false;
  uint32_t word;
  std::memcpy(&word, psx_mem_ram() + phys, 4);
  const uint32_t generation = psx_mem_code_dirty_generation();
  ScreenTestEntry& e = cache[(pc >> 2) & (kScreenTestEntries - 1)];
  // A changed generation or word means the code may have been rewritten, so the window is analysed
  // again.
  if (e.valid && e.pc == pc && e.generation == generation && e.word == word) return e.result;
  uint32_t words[kWindowBytes / 2 + 1];
  int at;
  const int n = copy_window(phys, words, &at);
  bool result = gpu_ws_code_has_screen_test(words, n);
  if (with_edge_test) result = result && gpu_ws_code_has_edge_test(words, n, at);
  e = {pc, generation, word, true, result};
  return result;
}

// Automatic sites: the immediate is a screen width and the code around
// tests against the screen's width and height.
bool auto_screen_compare(uint32_t pc, uint32_t word) {
  // The cheap checks come first; the window analysis runs only for an immediate that passes as a
  // screen width.
  return gpu_ws_auto_sites_enabled() && gpu_ws_is_screen_w_imm(word & 0xFFFF) && psx_interp_ws_screen_test(pc);
}

}  // namespace

bool psx_interp_ws_screen_test(uint32_t pc) { return analysed(screen_tests, pc, false); }
bool psx_interp_ws_screen_test_window(uint32_t pc) { return analysed(screen_test_windows, pc, true); }

// Returns true with the value to write in *result, or false when the instruction should run as
// usual. The angle, cone and cull checks come before the site checks, so they win where both would
// apply.
bool interp_ws_immediate(uint32_t pc, uint32_t word, const uint32_t* gpr, uint32_t* result) {
  const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t rs_value = gpr[rs];
  const int32_t imm = simm16(word);
  if ((op == 0x08 || op == 0x09) && gpu_ws_cull_angle(pc, word, result)) return true;
  if (op == 0x0A || op == 0x0B) {
    // The unwidened outcome, handed to the cone and cull checks. SLTIU sign-extends its immediate
    // and then compares unsigned, so -1 stands for 0xFFFFFFFF.
    const uint32_t plain = op == 0x0A ? int32_t(rs_value) < imm : rs_value < uint32_t(imm);
    if (op == 0x0A && gpu_ws_aspect_cone_test(gpr, pc, word, plain, result)) return true;
    if (gpu_ws_cull_keep(pc, word, plain, result)) return true;
  }
  switch (op) {
    case 0x08:
    case 0x09:
      // ADDIU from register 0 loads a constant, so the bound itself is widened. The bias sites
      // instead move the sum, down at lower sites and up at the others.
      if (op == 0x09 && rs == 0 && rt != 0 && gpu_ws_is_signed_x_bound_site(pc, word)) {
        *result = uint32_t(gpu_ws_widen_signed_bound(imm));
      } else if (gpu_ws_is_bias_lower_site(pc)) {
        *result = rs_value + uint32_t(imm) - uint32_t(gpu_ws_bias());
      } else if (gpu_ws_is_bias_site(pc)) {
        *result = rs_value + uint32_t(imm) + uint32_t(gpu_ws_bias());
      } else {
        return false;
      }
      return true;
    case 0x0A:
      // The first match decides, so listed sites take precedence over the automatic test.
      if (gpu_ws_is_depth_site(pc)) *result = int32_t(rs_value) < gpu_ws_scale_depth_bound(imm);
      else if (gpu_ws_is_slti_lower_site(pc)) *result = uint32_t(gpu_ws_slti_lower_widened(int32_t(rs_value), word));
      else if (gpu_ws_is_slti_site(pc) || auto_screen_compare(pc, word))
        *result = uint32_t(gpu_ws_slti_widened(int32_t(rs_value), imm));
      else return false;
      return true;
    case 0x0B:
      // At a range site the bound grows by twice the bias, which pairs with a value already raised
      // by one bias: with bias 53, x + 53 < 320 + 106 accepts x from -53 to 372.
      if (gpu_ws_is_depth_site(pc)) *result = rs_value < uint32_t(gpu_ws_scale_depth_bound(imm));
      else if (gpu_ws_is_vxrange_site(pc)) *result = uint32_t(gpu_ws_vxrange_test(rs_value, word));
      else if (gpu_ws_is_range_site(pc)) *result = rs_value < uint32_t(imm + 2 * gpu_ws_bias());
      else if (auto_screen_compare(pc, word)) *result = uint32_t(gpu_ws_range_test(rs_value, imm));
      else return false;
      return true;
    case 0x0D:
      // ORI from register 0 also loads a constant, but zero-extended, so its immediate is passed
      // without a sign.
      if (rs != 0 || rt == 0 || !gpu_ws_is_signed_x_bound_site(pc, word)) return false;
      *result = uint32_t(gpu_ws_widen_signed_bound(int32_t(word & 0xFFFF)));
      return true;
    case 0x0F:
      // LUI places the bound in the upper half, so it is widened after the shift.
      if (!gpu_ws_is_signed_x_bound_site(pc, word)) return false;
      *result = uint32_t(gpu_ws_widen_signed_x(int32_t((word & 0xFFFF) << 16)));
      return true;
    default:
      return false;
  }
}

bool interp_ws_compare(uint32_t pc, uint32_t word, const uint32_t* gpr, uint32_t* result) {
  const uint32_t rs_value = gpr[(word >> 21) & 31], rt_value = gpr[(word >> 16) & 31];
  if (gpu_ws_cull_scale(pc, word, rs_value, rt_value, result)) return true;
  // Function 0x2A is SLT; the other compare is treated as unsigned and skips the cone test.
  const bool is_signed = (word & 0x3F) == 0x2A;
  const uint32_t plain = is_signed ? int32_t(rs_value) < int32_t(rt_value) : rs_value < rt_value;
  if (is_signed && gpu_ws_aspect_cone_test(gpr, pc, word, plain, result)) return true;
  return gpu_ws_cull_keep(pc, word, plain, result);
}

bool interp_ws_negsub(uint32_t pc, uint32_t rt_value, uint32_t* result) {
  // With margin 53 and a register value of 10 the result is -63.
  if (!gpu_ws_is_negsub_site(pc)) return false;
  *result = uint32_t(-(int32_t(gpu_ws_margin()) + int32_t(rt_value)));
  return true;
}

bool interp_ws_branch_taken(uint32_t pc, uint32_t word, uint32_t rs_value, bool plain_taken) {
  bool taken = plain_taken;
  if (word >> 26 == 0x01) {
    // Under this opcode rt selects the branch: 0 is BLTZ, 1 is BGEZ. Only BLTZ also has an
    // automatic test.
    const uint32_t rt = (word >> 16) & 31;
    if (rt == 0x00 && (gpu_ws_is_bltz_site(pc) ||
                       (gpu_ws_auto_sites_enabled() && psx_interp_ws_screen_test_window(pc))))
      taken = gpu_ws_bltz_widened(int32_t(rs_value));
    if (rt == 0x01 && gpu_ws_is_bgez_site(pc)) taken = gpu_ws_bgez_widened(int32_t(rs_value));
  }
  // A kept branch is never taken while the picture is widened.
  if (taken && gpu_ws_is_branch_keep_site(pc) && int32_t(gpu_ws_margin()) >= 1) taken = false;
  // The last step receives the decision as already adjusted above. BNE goes to the masked reject,
  // and BLEZ, BGTZ and the opcode 1 branches go to the nclip check; BEQ keeps the decision.
  const uint32_t op = word >> 26;
  if (op == 0x05) return gpu_ws_masked_reject(pc, word, rs_value, taken);
  if (op == 0x01 || op == 0x06 || op == 0x07) return gpu_ws_nclip_branch(pc, word, rs_value, taken);
  return taken;
}

uint32_t interp_ws_loaded(uint32_t pc, uint32_t word, uint32_t value) {
  // These three site kinds apply to LW alone. Other loads, and an LW that matches none of them, go
  // on to the clip edge check.
  if (word >> 26 == 0x23) {
    if (gpu_local_viewport_is_width_site(pc)) return gpu_local_viewport_scale_width(value);
    if (gpu_ws_is_plane_nx_site(pc)) return uint32_t(gpu_ws_squash_plane_nx(int32_t(value)));
    if (gpu_ws_is_xclip_load_site(pc)) return gpu_ws_xclip_load_value(value);
  }
  return psx_interp_ws_clip_edge_load(pc, value);
}

uint32_t psx_interp_ws_clip_edge_load(uint32_t pc, uint32_t value) {
  // Elsewhere the value comes back unchanged, so a caller can use the result without asking
  // whether the site matched.
  if (!gpu_ws_is_clip_edge_x_load_site(pc)) return value;
  return gpu_ws_widen_clip_edge_x(value, gpu_ws_clip_edge_width());
}

bool interp_ws_store_half(uint32_t pc, uint32_t value, uint32_t* stored) {
  // The low half is sign-extended before the remap, so 0xFFF0 enters as -16, and the result is cut
  // back to 16 bits for the store.
  if (!gpu_ws_is_backdrop_x_site(pc)) return false;
  *stored = uint32_t(gpu_ws_remap_x(int32_t(int16_t(value & 0xFFFF)))) & 0xFFFF;
  return true;
}
