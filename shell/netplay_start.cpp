/*
 * Decides whether a netplay session may start by inspecting the disc under the game's rules and
 * then looking at the bind setting. The first check that fails prints its reason on standard error
 * and ends the checks, so a disc problem is reported ahead of an empty bind.
 */
#include "shell/netplay_start.h"

#include <optional>

#include "cdrom/disc/disc_identity.h"
#include "config/game_config.h"
#include "platform/print.h"

namespace {

// A null game leaves the requirement at its defaults, so disc_inspect is still called with a
// complete value.
NetplayDiscRequirement disc_requirement(const GameConfig* game) {
  NetplayDiscRequirement requirement;
  if (game == nullptr) return requirement;
  requirement.require_cue = game->require_cue;
  requirement.required_tracks = game->required_tracks;
  requirement.check_leadout = game->has_required_leadout_lba;
  requirement.required_leadout_lba = static_cast<uint32_t>(game->required_leadout_lba);
  requirement.required_disc_fp = game->required_disc_fp;
  return requirement;
}

}  // namespace

bool shell_netplay_admit(const NetplaySessionSettings& settings, const GameConfig* game,
                         const std::filesystem::path& disc) {
  const DiscIdentity identity =
      disc_inspect(disc, game != nullptr ? game->id : std::string(), 0, false, false, disc_requirement(game));
  if (!identity.netplay_ok) {
    const std::string reason =
        identity.netplay_refusal.empty() ? "TOC fingerprint missing or policy failed" : identity.netplay_refusal;
    platform_print_stderr("varnlode: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                          reason.c_str());
    return false;
  }
  // The fingerprint is demanded separately, so a disc that netplay_ok accepts is still refused
  // when its fingerprint is empty.
  if (identity.toc_fingerprint.empty()) {
    platform_print_stderr(
        "varnlode: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue "
        "dump)\n");
    return false;
  }
  if (settings.bind.empty()) {
    platform_print_stderr("varnlode: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)\n",
                          settings.bind.c_str(), settings.peer.c_str(), settings.session_id);
    return false;
  }
  return true;
}
