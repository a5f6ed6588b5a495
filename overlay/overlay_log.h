// The overlay loader's last message: it prints nothing; the latest line is
// kept for the loader status report.
#pragma once

// Replaces the last message with the formatted text, cut to 255 characters.
void overlay_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* overlay_last_message();
