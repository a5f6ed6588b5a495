// Printing lines: two threads printing at once never cut each other's lines,
// in a real pipe, a real file or the capture; the text keeps its place after
// what the stream's own buffer held; printf's conversions give printf's bytes.
#include "platform/print.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform/scratch.h"

namespace {

constexpr int kLinesPerThread = 10000;

// Lines of many lengths, up to well past a 512-byte line buffer, so a line
// written in pieces would show.
void print_lines(PlatformStream stream, int thread) {
  for (int i = 0; i < kLinesPerThread; ++i) {
    const std::string filler((i * 37) % 900, char('a' + thread));
    if (stream == PlatformStream::out) {
      platform_print_stdout("thread %d line %05d %s end\n", thread, i, filler);
    } else {
      platform_print_stderr("thread %d line %05d %s end\n", thread, i, filler.c_str());
    }
  }
}

void print_from_two_threads(PlatformStream stream) {
  std::thread first(print_lines, stream, 0);
  std::thread second(print_lines, stream, 1);
  first.join();
  second.join();
}

// Every line is one a thread printed, and each thread's lines come in order.
void expect_every_line_whole(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int next[2] = {0, 0};
  while (std::getline(in, line)) {
    int thread = -1;
    int index = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &index), 2) << line.substr(0, 80);
    ASSERT_TRUE(thread == 0 || thread == 1) << line.substr(0, 80);
    ASSERT_EQ(index, next[thread]) << line.substr(0, 80);
    char expected[32];
    std::snprintf(expected, sizeof expected, "thread %d line %05d ", thread, index);
    const std::string filler((index * 37) % 900, char('a' + thread));
    ASSERT_EQ(line, expected + filler + " end");
    ++next[thread];
  }
  EXPECT_EQ(next[0], kLinesPerThread);
  EXPECT_EQ(next[1], kLinesPerThread);
  EXPECT_EQ(text.back(), '\n');
}

// Points the stream's descriptor somewhere else for the object's life.
class Redirect {
 public:
  Redirect(PlatformStream stream, int target) : descriptor_(stream == PlatformStream::out ? 1 : 2) {
    std::fflush(stream == PlatformStream::out ? stdout : stderr);
    saved_ = ::dup(descriptor_);
    ::dup2(target, descriptor_);
  }
  ~Redirect() {
    ::dup2(saved_, descriptor_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int descriptor_;
  int saved_ = -1;
};

// What the stream's descriptor received while print ran, through a pipe
// drained as it fills.
std::string printed_into_pipe(PlatformStream stream, const std::function<void()>& print) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  std::string text;
  std::thread reader([&] {
    char buffer[8192];
    ssize_t n = 0;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  });
  {
    Redirect redirect(stream, ends[1]);
    print();
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  return text;
}

// The same through a regular file.
std::string printed_into_file(PlatformStream stream, const std::function<void()>& print) {
  ScratchDir dir;
  const std::filesystem::path path = dir.path() / "printed.txt";
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return "no file";
  {
    Redirect redirect(stream, file);
    print();
  }
  ::close(file);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PrintStreams : public testing::TestWithParam<PlatformStream> {};

TEST_P(PrintStreams, TwoThreadsIntoAPipeGiveWholeLines) {
  expect_every_line_whole(printed_into_pipe(GetParam(), [&] { print_from_two_threads(GetParam()); }));
}

TEST_P(PrintStreams, TwoThreadsIntoAFileGiveWholeLines) {
  expect_every_line_whole(printed_into_file(GetParam(), [&] { print_from_two_threads(GetParam()); }));
}

TEST_P(PrintStreams, TwoThreadsIntoTheCaptureGiveWholeLines) {
  VarnlodeV4::PrintCapture capture;
  print_from_two_threads(GetParam());
  const PlatformStream other = GetParam() == PlatformStream::out ? PlatformStream::err : PlatformStream::out;
  expect_every_line_whole(capture.text(GetParam()));
  EXPECT_EQ(capture.text(other), "");
}

// What the stream's buffer still held goes out first.
TEST_P(PrintStreams, TextFollowsWhatTheStreamHeld) {
  const std::string printed = printed_into_file(GetParam(), [&] {
    std::FILE* stream = GetParam() == PlatformStream::out ? stdout : stderr;
    std::fputs("held ", stream);
    platform_print_text(GetParam(), "then the line\n");
    std::fputs("after\n", stream);
    std::fflush(stream);
  });
  EXPECT_EQ(printed, "held then the line\nafter\n");
}

INSTANTIATE_TEST_SUITE_P(Platform, PrintStreams, testing::Values(PlatformStream::out, PlatformStream::err),
                         [](const testing::TestParamInfo<PlatformStream>& param) {
                           return param.param == PlatformStream::out ? std::string("stdout") : std::string("stderr");
                         });

// The family formats as printf does, for the conversions the program's
// lines use.
#define EXPECT_PRINTS_AS_PRINTF(format, ...)                        \
  do {                                                              \
    char expected[256];                                             \
    std::snprintf(expected, sizeof expected, format, __VA_ARGS__);  \
    VarnlodeV4::PrintCapture capture;                               \
    platform_print_stderr(format, __VA_ARGS__);                     \
    EXPECT_EQ(capture.text(PlatformStream::err), expected) << format; \
  } while (0)

TEST(PlatformPrint, ConversionsGivePrintfBytes) {
  const char* none = nullptr;
  char buffer[32] = "in a buffer";  // the bytes past the text are not printed
  EXPECT_PRINTS_AS_PRINTF("%d %i %u %5d %-5d| %+d %05d\n", -42, 7, 42u, 3, 4, 5, -6);
  EXPECT_PRINTS_AS_PRINTF("%u %x %X %08X 0x%04x %#x\n", -1, -1, 0xBFC00000u, 0x1F80u, 0xABu, 255);
  EXPECT_PRINTS_AS_PRINTF("%lld %llu %ld %lu %zu %lX %llx\n", -5LL, 18446744073709551615ULL, -7L, 8UL,
                          sizeof(int), 0xDEADBEEFUL, 0x123456789ABCULL);
  EXPECT_PRINTS_AS_PRINTF("%hhu %hu %d %u %d\n", 300, 70000, static_cast<uint8_t>(200), static_cast<uint16_t>(65535),
                          static_cast<int8_t>(-3));
  EXPECT_PRINTS_AS_PRINTF("%.2f %.1f %.3f %f %5.1f %.0f %.1f%% %+.5f\n", 3.14159, 0.05, -2.0005, 1e10, 9.96, 2.5,
                          99.95, 0.125);
  EXPECT_PRINTS_AS_PRINTF("%g %.3g %.3gx %e %.2e\n", 0.0001234, 2.0, 1234.5678, 12345.678, 0.000123);
  EXPECT_PRINTS_AS_PRINTF("%s|%10s|%-6s|%.3s|%s|%s\n", "text", "right", "left", "cut here", none, buffer);
  EXPECT_PRINTS_AS_PRINTF("%c%c %d %s\n", 'o', 107, true, "\xE2\x80\x94 dash");
  EXPECT_PRINTS_AS_PRINTF("%*d|%-*s|%.*s|\n", 6, 42, 4, "ab", 2, "xyz");
  EXPECT_PRINTS_AS_PRINTF("%p %%\n", static_cast<const void*>(&none));
}

TEST(PlatformPrint, StringsAndStringViewsPrintAsText) {
  VarnlodeV4::PrintCapture capture;
  const std::string text = "from a string";
  platform_print_stdout("%s / %s / %.4s\n", text, std::string_view("a view"), text);
  platform_print_text(PlatformStream::out, "100% as given\n");
  EXPECT_EQ(capture.text(PlatformStream::out), "from a string / a view / from\n100% as given\n");
}

}  // namespace
