// What the player reads when a netplay session cannot start or a match ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/netplay_settings.h"

// Writes the explanation of a start failure into out (nothing when out is
// null or out_size is 0). code -3 is the library failing to set up its
// endpoint at the given stage (1 UDP port, 2 bind text, 3 socket, 4 peer).
void shell_netplay_start_failure_text(int code, int built_with_library, const char* bind, const char* peer, int stage,
                                      int system_error, const char* system_text, char* out, std::size_t out_size);
// 1 address in use, 2 access denied, 3 address not available, 0 other.
int shell_netplay_socket_error_class(int system_error);
// The text for an end-of-match reason, or null when it has none.
const char* shell_netplay_end_reason_text(const char* reason);
// Prints the start failure line on standard error.
void shell_netplay_report_start_failure(int code, const NetplaySessionSettings& settings);
