// The executable's text range, recorded outside any handler: the crash
// handlers and the stack sampler only read it.
#pragma once

void platform_record_executable_text();
