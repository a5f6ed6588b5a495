// Line-based settings files of the input subsystem (keybinds.ini and the key
// map of config.ini): lines read with a length limit, trimming and case.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>

std::string_view input_trim(std::string_view text);
std::string input_lower(std::string_view text);
// Hands every line of the stream, without its line feed, to on_line; a line
// longer than longest is skipped to its end rather than split.
void input_read_lines(std::istream& in, size_t longest, const std::function<void(std::string_view)>& on_line);
