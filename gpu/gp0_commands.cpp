// GP0 executor: the opcode table, from a collected command to its handler.
#include <cstdio>

#include "core/hooks/diagnostics.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"

namespace {

// Routes a collected GP0 command to its handler by opcode range; the drawing and transfer handlers
// fetch their own words from the command buffer. Opcodes in the last group halt with a message,
// and those in no range, such as 0x00, do nothing.
void unimplemented(uint8_t opcode) {
  char message[96];
  std::snprintf(message, sizeof message, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)",
                opcode, gpu_regs.gp0_cmd_buf[0]);
  diagnostics_hooks.diag_fatal_halt(message);
}

}  // namespace

void gpu_gp0_execute(uint8_t opcode) {
  if (opcode == 0x02) {
    gpu_gp0_fill();
  } else if (opcode >= 0x20 && opcode <= 0x3F) {
    if (opcode & 0x08) {
      gpu_gp0_quad(opcode);
    } else {
      gpu_gp0_triangle(opcode);
    }
  } else if ((opcode >= 0x40 && opcode <= 0x47) || (opcode >= 0x50 && opcode <= 0x57)) {
    gpu_gp0_line(opcode);
  } else if (opcode >= 0x60 && opcode <= 0x7F) {
    gpu_gp0_rectangle(opcode);
  } else if (opcode >= 0x80 && opcode <= 0x9F) {
    gpu_gp0_copy();
  } else if (opcode >= 0xA0 && opcode <= 0xBF) {
    gpu_gp0_begin_cpu_to_vram();
  } else if (opcode >= 0xC0 && opcode <= 0xDF) {
    gpu_gp0_begin_vram_to_cpu();
  } else if (opcode >= 0xE1 && opcode <= 0xE6) {
    gpu_gp0_environment(opcode);
  } else if (opcode == 0x1F || (opcode >= 0x48 && opcode <= 0x4F) ||
             (opcode >= 0x58 && opcode <= 0x5F) || (opcode >= 0xF0 && opcode <= 0xFE)) {
    // Polylines, 0x48 to 0x4F and 0x58 to 0x5F, are taken over by gpu_gp0_write before a dispatch,
    // so they do not normally get here.
    unimplemented(opcode);
  }
}
