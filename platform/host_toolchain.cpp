// What the host offers the native module builds.
#include "platform/platform.h"

const char* overlay_arch_tag() { return "linux-x64"; }

int32_t overlay_find_gcc_on_path() { return 0; }
