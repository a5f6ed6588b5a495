// This build's session: no transport, so no session ever runs.
#include "shell/netplay_session.h"

#include <cstdio>

namespace {

// Cut to fit with the NUL included: size 4 holds "off", size 3 leaves "of". A null text or size 0
// writes nothing.
void write_text(char* text, std::size_t size, const char* value) {
  if (text != nullptr && size > 0) std::snprintf(text, size, "%s", value);
}

// A template because the callers pass both int32_t and uint32_t outputs; null is skipped.
template <typename T>
void write_zero(T* out) {
  if (out != nullptr) *out = 0;
}

}  // namespace

// Leaves the settings unread and reports failure.
int shell_netplay_start(const NetplaySessionSettings&) { return -1; }
int shell_netplay_active() { return 0; }
// Zero keeps audio, captures, reports and traces going, since re-simulation is what skips them.
int32_t shell_netplay_resimulating() { return 0; }
int shell_netplay_is_host() { return 0; }
int shell_netplay_save_slot(int) { return 0; }
int shell_netplay_load_slot(int) { return 0; }

// The record is static, so the pointer stays valid after the return; its received stays 0, telling
// callers that no host settings came.
const NetplayHostSettings* shell_netplay_host_settings() {
  static const NetplayHostSettings none;
  return &none;
}

const char* shell_netplay_transport_name() { return "none"; }
uint32_t shell_netplay_sim_tick() { return 0; }
int shell_netplay_input_player() { return 0; }
// -1 rather than 0, because 0 is a real seat.
int shell_netplay_local_seat() { return -1; }
int shell_netplay_local_view() { return -1; }
int shell_netplay_link_up() { return 0; }
int shell_netplay_input_due() { return 0; }
int shell_netplay_skip_mod_pad() { return 0; }
// Yes, unlike the queries around it: offline there is no peer to wait for, and 0 would report the
// tick as held back.
int shell_netplay_tick_admitted() { return 1; }
int shell_netplay_state_barrier() { return 0; }
int shell_netplay_load_failed() { return 0; }
int shell_netplay_peer_lost() { return 0; }
int shell_netplay_input_desync() { return 0; }
int shell_netplay_frames_behind() { return 0; }
int shell_netplay_pass_blocked() { return 0; }
int shell_netplay_cdrom_trace_enabled() { return 0; }
int shell_netplay_present_hook() { return 0; }
int shell_netplay_rollback_enabled() { return 0; }
uint32_t shell_netplay_resolved_through() { return 0; }

// Fills its outputs even offline, so a caller can print them without first asking whether a
// session runs.
void shell_netplay_architecture(char* text, std::size_t size, int32_t* max_players, int32_t* players) {
  write_text(text, size, "off");
  write_zero(max_players);
  write_zero(players);
}

void shell_netplay_stall_info(char* text, std::size_t size, uint32_t* tick, int32_t* remote_lead) {
  write_text(text, size, "off");
  write_zero(tick);
  write_zero(remote_lead);
}

void shell_netplay_link_status(char* text, std::size_t size) { write_text(text, size, "off"); }
int shell_netplay_link_tick() { return 1500; }
int shell_netplay_finish() { return -1; }

// The notifications are empty and read no argument, so their order and number make no difference.
void shell_netplay_shutdown() {}
void shell_netplay_submit_local_pad(const PadRecord&) {}
void shell_netplay_hook_bios_load() {}
void shell_netplay_hook_state_staged() {}
void shell_netplay_hook_config(const void*, std::size_t) {}
void shell_netplay_hook_options() {}
void shell_netplay_hook_abort() {}
void shell_netplay_hook_poll() {}
void shell_netplay_hook_pump() {}
void shell_netplay_hook_sample() {}
void shell_netplay_hook_wait() {}
void shell_netplay_hook_yield() {}
void shell_netplay_hook_frame() {}
void shell_netplay_hook_skip_frame() {}
void shell_netplay_hook_thread_switch(GuestContext*, int) {}
void shell_netplay_hook_render_pass() {}
void shell_netplay_release() {}
