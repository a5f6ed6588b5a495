// One write per printed text: threads print whole lines between each other's.
#include "platform/print.h"

#include <fmt/args.h>
#include <fmt/printf.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

// Checked before the lock, so printing without a capture never takes it.
std::atomic<bool> g_capturing{false};
// Guards g_capture and also the two strings inside the capture it points to.
std::mutex g_capture_mutex;
VarnlodeV4::PrintCapture* g_capture = nullptr;

// Loops because write may accept only part of the text: if 4 of 10 bytes go out, the next round
// sends the other 6. An interrupted call is repeated; any other failure silently drops the rest.
void write_whole(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void platform_print_text(PlatformStream stream, std::string_view text) {
  if (text.empty()) return;
  if (g_capturing.load(std::memory_order_relaxed)) {
    std::lock_guard lock(g_capture_mutex);
    // Looked at again under the lock, since the capture may have ended after the flag was read;
    // the text then goes to the stream.
    if (g_capture != nullptr) {
      g_capture->take(stream, text);
      return;
    }
  }
  std::FILE* file = stream == PlatformStream::out ? stdout : stderr;
  // Held over both the flush and the write, so no other stdio user of this stream gets between
  // them. The lock is recursive, so fflush can take it again.
  flockfile(file);
  std::fflush(file);
  write_whole(fileno(file), text);
  funlockfile(file);
}

std::string platform_format_printf(fmt::string_view format, fmt::format_args args) {
  // The callers' arguments, held again for fmt's printf engine, which is
  // built once here rather than in every file that prints.
  fmt::dynamic_format_arg_store<fmt::printf_context> printf_args;
  // Asking for an index past the last argument gives an empty one, which ends the loop.
  for (int i = 0;; ++i) {
    const auto arg = args.get(i);
    if (!arg) break;
    fmt::visit_format_arg(
        [&printf_args](auto value) {
          using Value = decltype(value);
          if constexpr (std::is_same_v<Value, const char*>) {
            // Pushed plainly, a C string would be copied into a std::string, which cannot be built
            // from null.
            printf_args.push_back(std::cref(value));  // the pointer itself; null prints "(null)"
          } else if constexpr (std::is_arithmetic_v<Value> || std::is_same_v<Value, const void*> ||
                               std::is_same_v<Value, fmt::string_view>) {
            printf_args.push_back(value);
          } else {
            assert(false && "PlatformPrintArgument admits only what printf takes");
          }
        },
        arg);
  }
  return fmt::vsprintf(format, fmt::basic_format_args<fmt::printf_context>(printf_args));
}

void platform_print_formatted(PlatformStream stream, fmt::string_view format, fmt::format_args args) {
  platform_print_text(stream, platform_format_printf(format, args));
}

namespace VarnlodeV4 {

PrintCapture::PrintCapture() {
  std::lock_guard lock(g_capture_mutex);
  assert(g_capture == nullptr);
  g_capture = this;
  g_capturing.store(true, std::memory_order_relaxed);
}

// Taking the mutex waits for a print still appending to this capture before its strings are
// destroyed.
PrintCapture::~PrintCapture() {
  std::lock_guard lock(g_capture_mutex);
  g_capture = nullptr;
  g_capturing.store(false, std::memory_order_relaxed);
}

std::string PrintCapture::text(PlatformStream stream) const {
  std::lock_guard lock(g_capture_mutex);
  return stream == PlatformStream::out ? out_ : err_;
}

// Runs with g_capture_mutex already held by platform_print_text; locking it here again would
// deadlock.
void PrintCapture::take(PlatformStream stream, std::string_view text) {
  (stream == PlatformStream::out ? out_ : err_).append(text);
}

}  // namespace VarnlodeV4
