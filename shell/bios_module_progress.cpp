// The builder's progress: its output lines turned into fractions and texts
// for whoever installed a callback.
#include <cstring>

#include "shell/bios_module_build.h"

namespace {

constexpr size_t kProgressTextBytes = 200;

// The callback and its user pointer are set together and handed back together; null means nobody
// listens and reports are dropped.
BiosModuleProgressFn progress_callback = nullptr;
void* progress_user = nullptr;

struct ProgressStage {
  const char* prefix;
  float fraction;
  const char* text;  // null: the line itself
};
// Searched from the top and the first matching prefix wins. A line starting with "compile:"
// reports 0.3 with the fixed text, while a "dump:" line reports 0.05 with its own words.
constexpr ProgressStage kStages[] = {
    {"dump:", 0.05f, nullptr},
    {"emit:", 0.15f, "Recompiling your BIOS image…"},
    {"compile:", 0.3f, "Compiling the BIOS backend (this is the long step)…"},
    {"self-check:", 0.9f, "Checking the built backend…"},
    {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
};

}  // namespace

void psx_bios_module_set_progress(BiosModuleProgressFn callback, void* user) {
  progress_callback = callback;
  progress_user = user;
}

void bios_module_progress(float fraction, const char* text) {
  if (progress_callback) progress_callback(progress_user, fraction, text);
}

void psx_bios_module_progress_line(const char* line) {
  while (*line == ' ') ++line;
  if (*line == '\0' || std::strstr(line, "opcode 0x2F")) return;
  if (!progress_callback) return;
  // Stays -1, outside the 0..1 range, when no stage matches; a callback has to accept that as a
  // text without a new fraction.
  float fraction = -1.0f;
  const char* text = nullptr;
  for (const ProgressStage& stage : kStages) {
    if (std::strncmp(line, stage.prefix, std::strlen(stage.prefix)) == 0) {
      fraction = stage.fraction;
      text = stage.text;
      break;
    }
  }
  char own_text[kProgressTextBytes];
  if (!text) {
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) --length;
    // Longer lines are cut to 199 bytes to leave room for the NUL. The copy lives on this stack,
    // so a callback that wants the text later must copy it.
    if (length > sizeof own_text - 1) length = sizeof own_text - 1;
    std::memcpy(own_text, line, length);
    own_text[length] = '\0';
    text = own_text;
  }
  progress_callback(progress_user, fraction, text);
}
