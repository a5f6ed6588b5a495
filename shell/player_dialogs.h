// Reports to the player and the open-file dialog. Both stay on standard
// error when the program runs headless or with a hidden window.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

enum class ReportKind { warning, information };

// Prints "title: text" on standard error and, unless headless or
// hidden-window, shows a blocking message box.
void shell_report(ReportKind kind, const std::string& title, const std::string& text);
void shell_report_error(const std::string& title, const std::string& text);

// Pairs of description and pattern list ("*.cue;*.bin", "*.*").
using FileFilter = std::vector<std::pair<std::string, std::string>>;

// Asks for one existing file; false on cancel. Headless or hidden-window
// refuses, naming the switch that supplies the file instead.
bool shell_prompt_open_file(const std::string& title, const FileFilter& filter, std::filesystem::path& path,
                            const std::string& switch_name);
