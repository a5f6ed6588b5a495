// The netplay session interface: how the rest of the program talks to an
// online two-player session. This build has no netplay transport and opens
// no socket: every question answers as offline and every notification does
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/netplay_settings.h"

struct GuestContext;
struct PadRecord;

// The host's agreed presentation settings; received == 0 means none came.
struct NetplayHostSettings {
  int32_t received = 0;
};

// 0 when a session started; nonzero is a start failure (always here).
int shell_netplay_start(const NetplaySessionSettings& settings);
// While a session runs the program paces, presents and refuses as netplay wants.
int shell_netplay_active();
// While rollback re-simulates past frames: side effects (audio, captures,
// reports, traces) are skipped.
int32_t shell_netplay_resimulating();
int shell_netplay_is_host();
// The host asks every peer to save or load a slot.
int shell_netplay_save_slot(int slot);
int shell_netplay_load_slot(int slot);
const NetplayHostSettings* shell_netplay_host_settings();
const char* shell_netplay_transport_name();
uint32_t shell_netplay_sim_tick();
// The local player whose input is sampled: 0 or 1.
int shell_netplay_input_player();
// 0 or 1 when known; -1 otherwise.
int shell_netplay_local_seat();
int shell_netplay_local_view();
int shell_netplay_link_up();
int shell_netplay_input_due();
int shell_netplay_skip_mod_pad();
int shell_netplay_tick_admitted();
int shell_netplay_state_barrier();
int shell_netplay_load_failed();
int shell_netplay_peer_lost();
int shell_netplay_input_desync();
// At 1 or more the frame callback hands the frame to the session instead.
int shell_netplay_frames_behind();
int shell_netplay_pass_blocked();
int shell_netplay_cdrom_trace_enabled();
// Nonzero: the session presents this frame itself.
int shell_netplay_present_hook();
int shell_netplay_rollback_enabled();
uint32_t shell_netplay_resolved_through();
// Debug status texts: each writes at most size bytes, NUL included; the
// number outputs may be null.
void shell_netplay_architecture(char* text, std::size_t size, int32_t* max_players, int32_t* players);
void shell_netplay_stall_info(char* text, std::size_t size, uint32_t* tick, int32_t* remote_lead);
void shell_netplay_link_status(char* text, std::size_t size);
int shell_netplay_link_tick();
// The result of the shell's teardown.
int shell_netplay_finish();

// Notifications from the program's steps.
void shell_netplay_shutdown();
void shell_netplay_submit_local_pad(const PadRecord& record);
void shell_netplay_hook_bios_load();
void shell_netplay_hook_state_staged();
void shell_netplay_hook_config(const void* config, std::size_t size);
void shell_netplay_hook_options();
void shell_netplay_hook_abort();
void shell_netplay_hook_poll();
void shell_netplay_hook_pump();
void shell_netplay_hook_sample();
void shell_netplay_hook_wait();
void shell_netplay_hook_yield();
void shell_netplay_hook_frame();
void shell_netplay_hook_skip_frame();
void shell_netplay_hook_thread_switch(GuestContext* context, int hint);
void shell_netplay_hook_render_pass();
void shell_netplay_release();
