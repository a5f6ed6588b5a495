// Host stack use of the calling thread, for the guards around nested guest calls.
#pragma once

#include <cstdint>

// Bytes of the thread's own stack in use; 0 while running on another stack (a fiber).
uint64_t host_stack_in_use();
