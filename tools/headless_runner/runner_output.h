// What the headless runner writes after its last frame: the displayed frame
// and the whole video memory as PNG, and the guest's TTY output as text.
#pragma once

#include <string>

// Each returns false after printing why the file could not be written.
bool runner_write_display_png(const std::string& path);
bool runner_write_vram_png(const std::string& path);
bool runner_write_tty(const std::string& path);
