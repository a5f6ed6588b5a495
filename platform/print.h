// Printing the program's lines: every line for standard output or standard
// error goes through these, so a line from one thread is never cut by a line
// from another.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

enum class PlatformStream : uint8_t { out, err };

// Writes text, whole lines ending in a line feed, with one write of the
// stream's descriptor after whatever the stream's own buffer still holds, so
// it keeps its place among the stream's other output.
void platform_print_text(PlatformStream stream, std::string_view text);

// Formats with printf's conversions: fmt's printf engine, so "%08X", "%lld",
// "%zu", "%.2f" and "%s" give the bytes printf gives.
std::string platform_format_printf(fmt::string_view format, fmt::format_args args);

// Formats as above and writes the text as platform_print_text does.
void platform_print_formatted(PlatformStream stream, fmt::string_view format, fmt::format_args args);

template <typename T>
concept PlatformPrintArgument = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
                                std::is_convertible_v<const T&, std::string_view>;

// A piece of a line, for a line put together from several parts and then
// printed whole with platform_print_text.
template <PlatformPrintArgument... Args>
std::string platform_sprintf(fmt::string_view format, const Args&... args) {
  return platform_format_printf(format, fmt::make_format_args(args...));
}

template <PlatformPrintArgument... Args>
void platform_print_stdout(fmt::string_view format, const Args&... args) {
  platform_print_formatted(PlatformStream::out, format, fmt::make_format_args(args...));
}

template <PlatformPrintArgument... Args>
void platform_print_stderr(fmt::string_view format, const Args&... args) {
  platform_print_formatted(PlatformStream::err, format, fmt::make_format_args(args...));
}

namespace VarnlodeV4 {

// While one lives, everything printed goes into it instead of the streams:
// the seam for tests that check what the program says. One at a time.
class PrintCapture {
 public:
  PrintCapture();
  ~PrintCapture();
  PrintCapture(const PrintCapture&) = delete;
  PrintCapture& operator=(const PrintCapture&) = delete;

  // Everything printed to the stream so far, in order.
  std::string text(PlatformStream stream) const;

 private:
  friend void(::platform_print_text)(PlatformStream, std::string_view);
  void take(PlatformStream stream, std::string_view text);

  std::string out_;
  std::string err_;
};

}  // namespace VarnlodeV4
