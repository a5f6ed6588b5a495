/*
 * Builds the sentences for a session that fails to start or a match that ends. For a start
 * failure, the missing library is checked before the code, the code before the stage, and the
 * class of the system error matters at stage 1. The sentences are written with bounded prints, so
 * a long one is cut to fit the caller's buffer. End reasons are looked up by exact name.
 */
#include "shell/netplay_texts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/print.h"

namespace {

// How far into the bind text the port separator may sit.
constexpr std::size_t kBindHostLimit = 64;

struct BindParts {
  std::string host;
  std::string port;
};

BindParts split_bind(const char* bind) {
  const std::string text = bind != nullptr ? bind : "";
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon >= kBindHostLimit) return {};
  BindParts parts{text.substr(0, colon), text.substr(colon + 1)};
  if (parts.host.empty()) parts.host = "0.0.0.0";
  return parts;
}

bool printable_ascii(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    // Bytes above 0x7F fail either way: as negative values where char is signed, as values above
    // 0x7E where it is not.
    if (*c < 0x20 || *c > 0x7E) return false;
  }
  return true;
}

void port_text(char* out, std::size_t size, const BindParts& bind, int error, const char* why) {
  std::snprintf(out, size, "Netplay could not open UDP port %.5s on %.15s (system error %d). %s Choose another port and start again.",
                bind.port.c_str(), bind.host.c_str(), error, why);
}

}  // namespace

int shell_netplay_socket_error_class(int system_error) {
  // Each case line lists one condition's numbers on macOS, Linux and Windows, so the class does
  // not depend on the platform that reported the error. Access denied needs two because macOS and
  // Linux share 13.
  switch (system_error) {
    case 48: case 98: case 10048: return 1;
    case 13: case 10013: return 2;
    case 49: case 99: case 10049: return 3;
    default: return 0;
  }
}

void shell_netplay_start_failure_text(int code, int built_with_library, const char* bind, const char* peer, int stage,
                                      int system_error, const char* system_text, char* out, std::size_t out_size) {
  if (out == nullptr || out_size == 0) return;
  out[0] = '\0';
  const BindParts parts = split_bind(bind);
  const char* bind_text = bind != nullptr ? bind : "";
  const char* peer_text = peer != nullptr ? peer : "";
  // The longest detail is 108 characters: 14 for the opening words, 11 for the number, 2 for the
  // separator, 80 of system text and the closing bracket. Raising the limit of 80 needs a larger
  // buffer to avoid a cut.
  char detail[112];
  if (system_text != nullptr && system_text[0] != '\0' && std::strlen(system_text) <= 80 && printable_ascii(system_text)) {
    std::snprintf(detail, sizeof detail, "(system error %d: %s)", system_error, system_text);
  } else {
    std::snprintf(detail, sizeof detail, "(system error %d)", system_error);
  }
  if (built_with_library == 0) {
    std::snprintf(out, out_size, "This build has no netplay: it was built without the netplay library.");
  } else if (code == -3) {
    const int error_class = shell_netplay_socket_error_class(system_error);
    switch (stage) {
      // Error 98 is class 1 and gets the text about a port already held; error 5 is class 0 and
      // falls to the general text, which carries the detail.
      case 1:
        if (error_class == 2) {
          port_text(out, out_size, parts, system_error, "The operating system does not allow this port.");
        } else if (error_class == 1) {
          port_text(out, out_size, parts, system_error, "Another program or the operating system holds that port.");
        } else if (error_class == 3) {
          std::snprintf(out, out_size,
                        "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                        "computer's addresses. Check the listen address and start again.",
                        parts.host.c_str(), system_error);
        } else {
          std::snprintf(out, out_size, "Netplay could not open UDP port %.5s on %.15s %s.", parts.port.c_str(),
                        parts.host.c_str(), detail);
        }
        break;
      case 2:
        std::snprintf(out, out_size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                      bind_text);
        break;
      case 3: std::snprintf(out, out_size, "Netplay could not open a network socket %s.", detail); break;
      case 4:
        std::snprintf(out, out_size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                      peer_text);
        break;
      default: std::snprintf(out, out_size, "Netplay could not start its connection on %.60s.", bind_text); break;
    }
  } else if (code == -4) {
    std::snprintf(out, out_size, "Netplay could not start the online connection.");
  } else {
    std::snprintf(out, out_size, "Netplay could not start (code %d).", code);
  }
}

const char* shell_netplay_end_reason_text(const char* reason) {
  static constexpr struct {
    const char* reason;
    const char* text;
  } kTexts[] = {
      {"netplay_boot_mismatch",
       "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
      {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
      {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
      {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
      {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
      {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
  };
  if (reason == nullptr) return nullptr;
  // Names must match byte for byte, and the answer points at static text that the caller must not
  // free.
  for (const auto& entry : kTexts) {
    if (std::strcmp(reason, entry.reason) == 0) return entry.text;
  }
  return nullptr;
}

void shell_netplay_report_start_failure(int code, const NetplaySessionSettings& settings) {
  // Without the library there is no system error to add to the text.
  static char text[192];
  // Passing 0 for the library makes the text the same for any code, so the code is printed
  // separately.
  shell_netplay_start_failure_text(code, 0, settings.bind.c_str(), settings.peer.c_str(), -1, 0, "", text, sizeof text);
  platform_print_stderr("varnlode: netplay start failed (%d) \xE2\x80\x94 %s (slot=%d bind=%s peer=%s)\n", code, text,
                        settings.slot, settings.bind.c_str(), settings.peer.c_str());
}
