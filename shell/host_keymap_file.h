// Where the host key map comes from: config.ini beside the program, else in
// the current folder, else the default keys.
#pragma once

void shell_load_host_keymap(const char* argv0);
