// No diagnostics: nothing is recorded, and the fatal halt prints its text
// and exits.
#include "core/hooks/diagnostics.h"

#include <cstdlib>

#include "platform/print.h"

namespace {

// The table's member is declared noreturn, so callers may have no code after the call and a
// replacement must not return either. The text goes in as an argument, so a percent sign in it
// prints literally, and null gets a fixed text.
[[gnu::noreturn]] void print_and_exit(const char* text) {
  platform_print_stderr("FATAL: %s\n", text ? text : "(fatal)");
  std::exit(1);
}

}  // namespace

uint32_t diag_parity_trace_on = 0;
// Zero keeps callers that test these words from making the call at all.
uint32_t diag_device_trace_on = 0;

// Designated initialisers must follow the member order of the struct, and a member left out here
// would be null.
DiagnosticsHooks diagnostics_hooks = {
    .diag_fatal_halt = print_and_exit,
    .diag_write_last_run_report = [](const char*, const DiagExceptionRecord*) {},
    .diag_unresolved_dispatch_note = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .diag_devtrace_record = [](int32_t, int32_t) {},
    .diag_event_ring_push = [](uint16_t, uint8_t, uint32_t) {},
    .diag_event_ring_mark = [](uint16_t, uint8_t) {},
    .diag_parity_note_write = [](uint32_t, uint32_t, uint32_t) {},
    .diag_parity_record = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, DiagWordReader, GuestContext*) {},
    .diag_stall_pair_note = [](uint32_t, uint32_t, uint32_t, uint32_t) {},
    .diag_card_write_probe = [](uint32_t, uint32_t, uint8_t) {},
    .diag_card_write_arm = [](uint8_t, uint32_t, uint32_t, uint32_t) {},
    .diag_card_read_note = [](uint32_t, uint8_t, uint16_t, uint8_t, uint32_t, const uint8_t*) {},
    .diag_gpu_timeline_push = [](uint8_t, int32_t, int32_t) {},
    .diag_audio_event = [](uint16_t, int64_t, int64_t) {},
    .diag_audio_tap_feed = [](int32_t, const int16_t*, uint32_t) {},
};
