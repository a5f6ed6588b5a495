// Choice of the active renderer backend.

#include "gpu/backend.h"
#include "gpu/gpu_services.h"
#include "platform/print.h"

std::atomic<uint32_t> gpu_vram_view_changes{0};

namespace {
// Starts at the software table, so the wrappers have a valid table before any selection.
const RendererBackend* active = &gpu_soft_backend;
int renderer_type = 0;

// Every switch goes through here, so the pointer never changes without the counter that tells
// holders of a vram_row pointer to fetch it again.
void make_active(const RendererBackend* table) {
  active = table;
  gpu_vram_view_changes.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

const RendererBackend* gpu_active_backend() { return active; }

void gpu_select_renderer(int type) {
  if (type != 1 && type != 2) {
    make_active(&gpu_soft_backend);
    renderer_type = 0;
    return;
  }
  const char* kind = type == 1 ? "opengl" : "vulkan";
  // No Vulkan renderer exists: type 2 always falls back.
  const RendererBackend* table = type == 1 ? render_gl_hooks.gl_select_ops() : nullptr;
  if (table) {
    make_active(table);
    renderer_type = type;
    platform_print_stdout("varnlode: renderer = %s (%s)\n", kind, table->name);
  } else {
    platform_print_stdout("varnlode: renderer = %s requested but unavailable \u2014 falling back to software\n", kind);
    make_active(&gpu_soft_backend);
    renderer_type = 0;
  }
}

void gpu_select_backend_table(const RendererBackend* table) {
  make_active(table ? table : &gpu_soft_backend);
  // Type 0 even for a recording table, so checks for OpenGL treat it as software.
  renderer_type = 0;
}

int gpu_renderer_type() { return renderer_type; }

void gpu_reselect_gl_backend() {
  if (renderer_type != kGpuRendererOpenGL) return;
  // The type stays as it is; only the table and the change counter move.
  if (const RendererBackend* table = render_gl_hooks.gl_select_ops()) make_active(table);
}

int gpu_renderer_is_gl_dual() { return renderer_type == kGpuRendererOpenGL && render_gl_hooks.gl_hires_path_available(); }
