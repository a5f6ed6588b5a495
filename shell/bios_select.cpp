/*
 * Decides which BIOS image the machine starts with and makes the backend compiled from it active.
 * shell_choose_bios turns the request into one path, and a player's image passes through
 * shell_accept_bios, which identifies the file by CRC and size and then activates a registered
 * backend or has prepare_module build one. The built-in image goes through use_built_in, which
 * insists on the bundled backend. shell_load_bios repeats the acceptance for the path it is given
 * before memory is loaded, because the compiled code and the loaded image have to match.
 */
#include "shell/bios_select.h"

#include <cstdio>

#include "core/mem/mem.h"
#include "core/run/bios_module.h"
#include "core/run/run.h"
#include "core/timing/scheduler.h"
#include "platform/print.h"
#include "shell/bios_module_build.h"
#include "shell/paths.h"
#include "shell/player_dialogs.h"
#include "shell/remembered_path.h"
#include "shell/state_fixups.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kBuiltInImage[] = "bios/openbios.bin";
constexpr const char* kKnownModelLabels[] = {"SCPH-1001", "SCPH-5500", "SCPH-5501", "SCPH-5552"};
constexpr uint32_t kModelKilobytes = kBiosImageBytes / 1024;

// An empty folder means modules can be built nowhere, so it answers false without probing.
bool toolchain_ready(const std::string& module_dir) {
  return !module_dir.empty() && psx_bios_toolchain_ready(module_dir.c_str());
}

void append_item(std::string& list, const std::string& item) {
  if (!list.empty()) list += ", ";
  list += item;
}

// Walks from the program folder to the root, looking for a case or prefix
// variant of path in each.
fs::path nocase_above(const fs::path& program_dir, const fs::path& path) {
  // The parent of a root folder is the root itself, which the break below uses to end the walk;
  // the loop condition covers an empty path.
  for (fs::path dir = shell_absolute(program_dir); !dir.empty(); dir = dir.parent_path()) {
    const fs::path joined = dir / path;
    const fs::path found = shell_find_file_nocase(joined);
    // The lookup hands back its argument when it has no variant to offer, so only a different path
    // that exists counts as found.
    if (found != joined && shell_path_exists(found)) return found;
    if (dir.parent_path() == dir) break;
  }
  return {};
}

bool prepare_module(const fs::path& path, uint32_t crc, uint32_t size, const std::string& module_dir) {
  // The caller has already checked that this image has a model name; a null here would break the
  // string built from it below.
  const char* model = psx_bios_model_name(crc, size);
  // The notice announces a long wait, so it is left out when the module is already in the cache.
  if (!psx_bios_module_cached(path.c_str(), module_dir.c_str()))
    shell_report(ReportKind::information, "Preparing your BIOS",
                 std::string(model) +
                     " is not part of this build, so it will be compiled from your own image now. This happens once "
                     "and can take a minute; the game starts when it finishes.");
  // Starts zeroed, so the report below has a valid text even if no reason is written.
  char error[256] = {};
  const BiosBackend* backend = psx_bios_module_acquire(path.c_str(), module_dir.c_str(), 1, error, sizeof error);
  if (backend != nullptr) return psx_bios_backend_activate(backend) != 0;
  shell_report_error("BIOS Not Prepared", std::string("Could not build a backend for this BIOS: ") + error +
                                              "\n\nSee the log beside the executable. Clear the BIOS field to play "
                                              "on the bundled OpenBIOS.");
  return false;
}

fs::path use_built_in(const char* argv0, const BiosBackend* built_in) {
  const fs::path image = shell_resolve_bios_path(kBuiltInImage, argv0);
  uint32_t crc = 0;
  uint32_t size = 0;
  // The tests run left to right and activation comes last, so a file that is missing or belongs to
  // another backend never changes the active one. Matching just some registered backend is not
  // enough here.
  if (!image.empty() && shell_path_exists(image) && shell_identify_bios(image, crc, size) == built_in &&
      psx_bios_backend_activate(built_in))
    return image;
  shell_report_error("Bundled BIOS Missing", std::string("This build ships its own BIOS (") +
                                                 built_in->image->image_id +
                                                 "), but the bundled image is missing or does not match.\n\n"
                                                 "Expected next to the executable:\n" +
                                                 kBuiltInImage + "\n\nReinstall or rebuild.");
  return {};
}

fs::path ask_for_bios(const BiosChoiceRequest& request, const std::string& module_dir) {
  const std::string accepted = shell_bios_accepted_list(module_dir);
  shell_report(ReportKind::information, request.title + " \xE2\x80\x94 PlayStation BIOS needed",
               request.title +
                   " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next window, "
                   "select your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                   accepted +
                   ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise "
                   "legally obtain it.\n\n(This is NOT the game disc \xE2\x80\x94 that is asked for next.)");
  const std::string title =
      request.title + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
  const FileFilter filter{{"PlayStation BIOS (*.bin)", "*.bin"}, {"All Files (*.*)", "*.*"}};
  fs::path chosen;
  // A refused image opens the dialog again; the loop ends with an accepted image or when the
  // prompt returns false, which gives an empty path.
  while (shell_prompt_open_file(title, filter, chosen, "--bios")) {
    if (!shell_accept_bios(chosen, module_dir)) continue;
    // Saved only after acceptance, so a refused choice does not replace the remembered one.
    shell_remember_path(request.argv0, "bios.cfg", chosen);
    return chosen;
  }
  return {};
}

}  // namespace

fs::path shell_resolve_bios_path(const std::string& text, const char* argv0) {
  if (text.empty()) return {};
  const fs::path path = shell_path_from_text(text);
  // The places are tried from the most literal to the widest: the path as given, another spelling
  // of it, the folders above the program, then a varnlode-v4 folder there. The first hit wins.
  if (shell_path_exists(path)) return shell_absolute(path);
  const fs::path variant = shell_find_file_nocase(path);
  if (variant != path) return shell_absolute(variant);
  // An absolute path names one place, so it is not searched for above the program. It is returned
  // although nothing was found, as is the plain path at the end, so callers must test existence
  // themselves.
  if (path.is_absolute()) return path;
  const fs::path program_dir = shell_exe_dir(argv0);
  if (const fs::path dir = shell_find_upward(program_dir, path); !dir.empty()) return dir / path;
  if (const fs::path found = nocase_above(program_dir, path); !found.empty()) return found;
  if (const fs::path dir = shell_find_upward(program_dir, fs::path("varnlode-v4") / path); !dir.empty())
    return dir / "varnlode-v4" / path;
  return path;
}

const BiosBackend* shell_identify_bios(const fs::path& path, uint32_t& crc, uint32_t& size) {
  uint32_t file_crc = 0;
  uint32_t file_size = 0;
  // The results go through locals so that a failed read leaves the caller's crc and size as they
  // were.
  if (!psx_bios_file_crc(path.c_str(), &file_crc, &file_size)) return nullptr;
  crc = file_crc;
  size = file_size;
  return psx_bios_backend_find_image(crc, size);
}

bool shell_accept_bios(const fs::path& path, const std::string& module_dir) {
  uint32_t crc = 0;
  uint32_t size = 0;
  if (const BiosBackend* backend = shell_identify_bios(path, crc, size))
    return psx_bios_backend_activate(backend) != 0;
  // Reached for an unregistered image and for a file that could not be read; in the latter case
  // crc and size are still 0. A build is tried only for an image with a model name.
  if (toolchain_ready(module_dir) && psx_bios_model_name(crc, size) != nullptr)
    return prepare_module(path, crc, size, module_dir);
  char text[512];
  // The buffer bounds the message: a long list of accepted images is cut at 511 characters.
  std::snprintf(text, sizeof text,
                "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                static_cast<unsigned long long>(size), crc, shell_bios_accepted_list(module_dir).c_str());
  shell_report_error("BIOS Mismatch", text);
  return false;
}

std::string shell_bios_accepted_list(const std::string& module_dir) {
  std::string list;
  // The registry is read by index until it returns null.
  for (uint32_t i = 0; const BiosBackend* backend = psx_bios_backend_at(i); ++i) {
    if (backend->image == nullptr || backend->image->bundled) continue;
    append_item(list, std::string(backend->image->image_id) + " (" + std::to_string(backend->image->size / 1024) +
                          " KB)");
  }
  if (toolchain_ready(module_dir)) {
    for (const char* label : kKnownModelLabels) {
      // A plain substring search: if a registered image already put SCPH-1001 in the list, that
      // label is not added again as one to be built.
      if (list.find(label) != std::string::npos) continue;
      append_item(list, std::string(label) + " (" + std::to_string(kModelKilobytes) + " KB, built on first use)");
    }
  }
  return list.empty() ? "(this build ships its own BIOS)" : list;
}

fs::path shell_choose_bios(const BiosChoiceRequest& request) {
  // With no backend registered not even a build can help, since the toolchain only counts as ready
  // when a bundled backend exists.
  if (psx_bios_backend_count() == 0) {
    shell_report_error(
        "Setup host \xE2\x80\x94 finish Generate & rebuild",
        "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & rebuild in the "
        "launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 it starts the game from "
        "build-release/ (where bios/, mods/, and settings live).\n\nOr run build-release/<game>.exe directly.");
    return {};
  }
  const std::string module_dir = shell_exe_dir(request.argv0).string();
  const BiosBackend* built_in = psx_bios_backend_first_bundled();
  const bool built_in_allowed = request.openbios_allowed && built_in != nullptr;
  // If the bundled image is allowed and nothing else could be accepted, typed and remembered paths
  // are not even looked at, so an old bios.cfg cannot cause a mismatch report.
  const bool only_built_in_possible = !psx_bios_backend_any_external() && !toolchain_ready(module_dir);
  fs::path candidate;
  if (!(built_in_allowed && only_built_in_possible)) {
    if (request.explicit_path && !request.explicit_path->empty())
      candidate = shell_resolve_bios_path(*request.explicit_path, request.argv0);
    else
      candidate = shell_read_remembered_path(request.argv0, "bios.cfg");
  }
  // A candidate that no longer exists is passed over silently and the choice goes on to the
  // built-in image or the dialog.
  if (!candidate.empty() && shell_path_exists(candidate)) {
    if (shell_accept_bios(candidate, module_dir)) return candidate;
    // A candidate that exists but is refused ends the choice here when there is no built-in
    // fallback; the dialog is not opened.
    if (!built_in_allowed) return {};
    return use_built_in(request.argv0, built_in);
  }
  if (built_in_allowed) return use_built_in(request.argv0, built_in);
  return ask_for_bios(request, module_dir);
}

bool shell_load_bios(const std::filesystem::path& bios, const char* argv0) {
  static int boot_count = 0;
  // The count is read before it is raised, so the first call prints nothing extra and the second
  // is a rematch. Failed loads count too.
  const char* rematch = boot_count++ > 0 ? " (rematch)" : "";
  platform_print_stdout("varnlode runtime: loading BIOS from %s%s\n", bios.c_str(), rematch);
  // The scheduler and frame state are cleared before the image is checked, so after a false return
  // the earlier run cannot simply be continued.
  psx_sched_zero();
  shell_reset_frame_state();
  if (!shell_accept_bios(bios, shell_exe_dir(argv0).string())) {
    platform_print_stderr("varnlode: BIOS activate failed for %s%s\n", bios.c_str(), rematch);
    return false;
  }
  psx_mem_reset_and_load_bios(bios.c_str());
  return true;
}
