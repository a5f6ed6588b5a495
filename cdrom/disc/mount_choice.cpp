/*
 * Decides by extension which file to mount and fills in a DiscMountChoice. disc_resolve_mount_path
 * first sets every path to the requested one, so a helper that returns early leaves the choice at
 * what was asked for. choose_for_cue checks a chosen sheet and looks for a bare image if the sheet
 * is unusable; choose_for_image goes the other way and looks for a sheet that names the image.
 * Both judge sheets with disc_cue_is_usable. File system queries report through error codes, so a
 * failing one leads to a fallback answer and not to an exception.
 */
#include "cdrom/disc/mount_choice.h"

#include <system_error>

#include "cdrom/disc/cue_sheet.h"

namespace fs = std::filesystem;

namespace {

const char* const kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

// A relative path is resolved against the current directory, and kept as it is when that fails.
fs::path disc_absolute_path(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code code;
  const fs::path absolute = fs::absolute(path, code);
  return code ? path : absolute;
}

// Accepts whatever exists and is not a directory, so a device node passes as well as a regular
// file.
bool is_file(const fs::path& path) {
  std::error_code code;
  return fs::exists(path, code) && !fs::is_directory(path, code);
}

bool is_image(const fs::path& path) {
  for (const char* e : kImageExtensions)
    if (disc_path_has_extension(path, e)) return true;
  return false;
}

bool usable(const CueFile& f) { return f.binary && f.exists; }

// One missing or non-binary file makes the whole sheet unusable, and so does an empty file list.
bool disc_cue_is_usable(const CueSheet& sheet) {
  if (!sheet.opened || sheet.files.empty()) return false;
  for (const CueFile& f : sheet.files)
    if (!usable(f)) return false;
  return true;
}

bool disc_cue_has_non_binary_file(const CueSheet& sheet) {
  for (const CueFile& f : sheet.files)
    if (!f.binary) return true;
  return false;
}

// Gives the file of the first data track whose index is valid, else 0. With an empty file list 0
// is out of range too, which is why callers compare the result with files.size().
size_t disc_cue_data_file_index(const CueSheet& sheet) {
  for (const CueTrack& t : sheet.tracks)
    if (!t.audio && t.file_index < sheet.files.size()) return size_t(t.file_index);
  return 0;
}

// When both files exist the file system decides, so a link and its target count as the same.
// Otherwise the spellings are compared after normalizing: "a/./b.bin" equals "a/b.bin".
bool disc_same_file(const fs::path& a, const fs::path& b) {
  std::error_code code;
  if (fs::exists(a, code) && fs::exists(b, code)) {
    const bool same = fs::equivalent(a, b, code);
    if (!code) return same;
  }
  return a.lexically_normal() == b.lexically_normal();
}

bool disc_cue_references_image(const fs::path& cue, const fs::path& image) {
  const CueSheet sheet = disc_parse_cue(cue);
  if (!disc_cue_is_usable(sheet)) return false;
  for (const CueFile& f : sheet.files)
    if (disc_same_file(f.resolved_path, image)) return true;
  return false;
}

std::string disc_path_file_name(const fs::path& path) { return path.filename().string(); }

std::string quoted(const fs::path& path) { return "\"" + disc_path_file_name(path) + "\""; }

// A file a damaged sheet names that can stand in for it: never a cue sheet
// (the sheet itself, say), which holds no sectors.
bool usable_payload(const CueFile& f) { return usable(f) && !disc_path_has_extension(f.resolved_path, ".cue"); }

// A bare image to mount in place of an unusable cue sheet; empty when none.
fs::path fallback_image(const CueSheet& sheet, const fs::path& cue) {
  // Candidates go from the surest to the loosest: the data track's file, another file the sheet
  // names, an image with the sheet's name, then a scan of the folder.
  const size_t data = disc_cue_data_file_index(sheet);
  if (data < sheet.files.size() && usable_payload(sheet.files[data])) return sheet.files[data].resolved_path;
  for (const CueFile& f : sheet.files)
    if (usable_payload(f)) return f.resolved_path;
  // For GAME.cue this tries GAME.bin, GAME.img, GAME.iso and GAME.car, in that order.
  for (const char* e : kImageExtensions) {
    fs::path candidate = cue;
    candidate.replace_extension(e);
    if (is_file(candidate)) return candidate;
  }
  std::error_code code;
  const fs::path folder = cue.parent_path();
  if (!fs::is_directory(folder, code)) return {};
  // Directory order is unspecified, so among several images with the sheet's stem the first one
  // met is taken.
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
    if (it->path().stem() == cue.stem() && is_image(it->path())) return it->path();
  return {};
}

// Expects a sheet that disc_cue_is_usable refused. The cases run from the most basic cause on, so
// once the first three are ruled out at least one named file must be missing and the list is not
// empty.
std::string unusable_cue_note(const CueSheet& sheet, const fs::path& cue) {
  const std::string c = quoted(cue);
  if (!sheet.opened) return "The cue sheet " + c + " could not be read.";
  if (disc_cue_has_non_binary_file(sheet))
    return "The cue sheet " + c +
           " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be "
           "mounted.";
  if (sheet.files.empty()) return "The cue sheet " + c + " names no FILE.";
  std::string missing;
  for (const CueFile& f : sheet.files)
    if (!f.exists) missing += (missing.empty() ? "\"" : ", \"") + f.name + "\"";
  return "The cue sheet " + c + " references files that are not next to it: " + missing + ".";
}

void choose_for_cue(DiscMountChoice* choice) {
  const CueSheet sheet = disc_parse_cue(choice->requested_path);
  if (disc_cue_is_usable(sheet)) {
    choice->via_cue = 1;
    const size_t data = disc_cue_data_file_index(sheet);
    // mount_path is left alone: it already names the sheet, and data_file_path names the image
    // behind it.
    choice->data_file_path = data < sheet.files.size() ? sheet.files[data].resolved_path : choice->requested_path;
    return;
  }
  const fs::path fallback = fallback_image(sheet, choice->requested_path);
  // With nothing to fall back on, the sheet stays as the mount path and both flags stay 0; the
  // note alone tells what is wrong.
  if (fallback.empty()) {
    choice->note = unusable_cue_note(sheet, choice->requested_path);
    return;
  }
  choice->mount_path = disc_absolute_path(fallback);
  choice->data_file_path = choice->mount_path;
  choice->cue_fell_back = 1;
  choice->note = "The cue sheet " + quoted(choice->requested_path) +
                 " does not resolve to a usable BINARY payload; falling back to " + quoted(choice->mount_path) +
                 ". CD audio tracks described by the cue will not be available.";
}

// A cue sheet beside the image that references it: the same name first,
// then any sheet in the folder.
fs::path sheet_for_image(const fs::path& image) {
  fs::path candidate = image;
  candidate.replace_extension(".cue");
  std::error_code code;
  // A matching name is not enough: the sheet must be usable and must name this very image.
  if (fs::exists(candidate, code) && disc_cue_references_image(candidate, image)) return candidate;
  const fs::path folder = image.parent_path();
  if (!fs::is_directory(folder, code)) return {};
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const fs::path path = it->path();
    // The same-named sheet has already been tried, so it is skipped and not parsed a second time.
    if (disc_path_has_extension(path, ".cue") && !disc_same_file(path, candidate) &&
        disc_cue_references_image(path, image))
      return path;
  }
  return {};
}

void choose_for_image(DiscMountChoice* choice) {
  const fs::path sheet_path = sheet_for_image(choice->requested_path);
  // Without a sheet the bare image stays the choice, with no note.
  if (sheet_path.empty()) return;
  // The sheet is parsed again for its contents but not checked again, since sheet_for_image
  // returns a path after disc_cue_is_usable has accepted it.
  const CueSheet sheet = disc_parse_cue(sheet_path);
  choice->mount_path = disc_absolute_path(sheet_path);
  const size_t data = disc_cue_data_file_index(sheet);
  choice->data_file_path = data < sheet.files.size() ? sheet.files[data].resolved_path : choice->requested_path;
  choice->via_cue = 1;
  choice->switched_to_cue = 1;
  // With a single track the switch gains the player nothing, so no note is written.
  if (sheet.tracks.size() > 1)
    choice->note = "Mounting " + quoted(choice->mount_path) + " instead of " + quoted(choice->requested_path) +
                   " so the disc's " + std::to_string(sheet.tracks.size()) +
                   " tracks (including CD audio) are available.";
}

}  // namespace

DiscMountChoice disc_resolve_mount_path(const fs::path& chosen) {
  DiscMountChoice choice;
  // An empty path stays empty and is returned unchanged by the check below.
  choice.requested_path = chosen.empty() ? chosen : disc_absolute_path(chosen);
  choice.mount_path = choice.data_file_path = choice.requested_path;
  // A CHD holds its own track list, so no cue sheet is looked for.
  if (choice.requested_path.empty() || disc_path_has_extension(choice.requested_path, ".chd")) return choice;
  if (disc_path_has_extension(choice.requested_path, ".cue")) choose_for_cue(&choice);
  else if (is_image(choice.requested_path)) choose_for_image(&choice);
  return choice;
}
