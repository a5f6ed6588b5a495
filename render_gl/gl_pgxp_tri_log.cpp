/*
 * Appends a text record of triangles and depth clears to a log that can be switched on and off
 * while the program runs. Both writers go through gl_pgxp_tri_log_file, which checks the switch on
 * each call and opens or closes the one shared handle.
 */
#include "render_gl/gl_pgxp_tri_log.h"

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"
#include "render_gl/gl_state.h"

namespace {

struct TriLog {
  bool named = false;
  std::string path;
  FILE* file = nullptr;
};

TriLog& tri_log() {
  static TriLog log;
  if (!log.named) {
    // Set even when the variable is missing, so the environment is read once and cannot replace a
    // path set later.
    log.named = true;
    const char* text = platform_env_text("PSX_PGXP_TRI_LOG");
    if (text) log.path = std::string(text).substr(0, 400);
  }
  return log;
}

}  // namespace

void gl_pgxp_tri_log_set_path(const char* path) {
  TriLog& log = tri_log();
  if (log.file) std::fclose(log.file);
  log.file = nullptr;
  log.path = path ? std::string(path).substr(0, 400) : std::string();
}

FILE* gl_pgxp_tri_log_file() {
  TriLog& log = tri_log();
  if (log.path.empty()) return nullptr;
  struct stat st;
  if (stat((log.path + ".on").c_str(), &st) != 0) {
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
    return nullptr;
  }
  // Append mode keeps the earlier lines when the switch comes back.
  if (!log.file) log.file = std::fopen(log.path.c_str(), "a");
  return log.file;
}

void gl_pgxp_tri_log_write(char letter, int depth_tested, int semi, int depth_valid, const float* xs,
                           const float* ys, const float* zs) {
  FILE* f = gl_pgxp_tri_log_file();
  if (!f) return;
  std::fprintf(f, "%c %d %d %d", letter, depth_tested, semi, depth_valid);
  for (int i = 0; i < 3; ++i) std::fprintf(f, " %.3f %.3f %.1f", xs[i], ys[i], depth_valid ? zs[i] : 0.0);
  std::fprintf(f, " area %d %d %d %d\n", gl_draw.draw_left, gl_draw.draw_top, gl_draw.draw_right,
               gl_draw.draw_bottom);
}

void gl_pgxp_tri_log_clear() {
  if (FILE* f = gl_pgxp_tri_log_file()) std::fputs("C\n", f);
}
