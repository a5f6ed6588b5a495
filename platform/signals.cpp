/*
 * Routes stop and crash signals to two callbacks and offers helpers for use while a crash is
 * reported. Installation stores the callbacks, records the executable's text range and the calling
 * thread's stack, gives that thread an alternate signal stack, and only then registers the
 * handlers. A crash is gathered into one PlatformCrash, handed to the callback, and the signal is
 * raised again. The remaining functions look up addresses or write output with plain system calls.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/executable_text.h"
#include "platform/platform.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the crash writers, which keep their large buffers static.
constexpr size_t kAltStackBytes = 256 * 1024;
// x86-64 page-fault error code bits.
constexpr uintptr_t kFaultWrite = 1u << 1;
constexpr uintptr_t kFaultFetch = 1u << 4;

PlatformSignalHandler g_on_stop = nullptr;
PlatformCrashHandler g_on_crash = nullptr;
// A hi of 0 means the range has not been recorded yet.
PlatformTextRange g_text;
pthread_t g_installer{};
uintptr_t g_installer_stack_lo = 0;
uintptr_t g_installer_stack_hi = 0;

void stop_handler(int signal) {
  if (g_on_stop != nullptr) g_on_stop(signal);
}

void read_registers(const ucontext_t& context, PlatformCrash& crash) {
#if defined(__x86_64__)
  const greg_t* regs = context.uc_mcontext.gregs;
  crash.has_registers = 1;
  crash.rip = uintptr_t(regs[REG_RIP]);
  crash.rsp = uintptr_t(regs[REG_RSP]);
  crash.rax = uintptr_t(regs[REG_RAX]);
  crash.rcx = uintptr_t(regs[REG_RCX]);
  crash.rdx = uintptr_t(regs[REG_RDX]);
  crash.r8 = uintptr_t(regs[REG_R8]);
  crash.r9 = uintptr_t(regs[REG_R9]);
  // The error code is read only for a SIGSEGV the kernel raised. The fetch bit is tested first:
  // 0x14 gives execute, 0x6 gives write, 0x4 gives read.
  if (crash.signal == SIGSEGV && crash.code > 0) {
    const uintptr_t error = uintptr_t(regs[REG_ERR]);
    crash.access = (error & kFaultFetch) ? PlatformAccess::execute
                   : (error & kFaultWrite) ? PlatformAccess::write
                                           : PlatformAccess::read;
  }
#else
  (void)context;
  (void)crash;
#endif
}

// The disposition is back to the default by now; raising the signal again
// ends the process with it once this handler returns (a processor fault
// also recurs when the instruction runs again).
void crash_handler(int signal, siginfo_t* info, void* context) {
  PlatformCrash crash;
  crash.signal = signal;
  if (info != nullptr) {
    crash.code = info->si_code;
    // Only the processor's own faults carry an address.
    if (info->si_code > 0) crash.fault_address = reinterpret_cast<uintptr_t>(info->si_addr);
  }
  // Signal and code must be filled in before this call, because read_registers tests both to
  // decide the access kind.
  if (context != nullptr) read_registers(*static_cast<const ucontext_t*>(context), crash);
  if (g_on_crash != nullptr) g_on_crash(crash);
  raise(signal);
}

// Stop signals keep their handler: a second one during the orderly exit must
// not end the process before the memory cards are written. A crash handler
// resets, so the re-raised signal takes its default action.
void install_stop(int signal) {
  struct sigaction action {};
  action.sa_handler = stop_handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void install_crash(int signal) {
  struct sigaction action {};
  action.sa_sigaction = crash_handler;
  sigemptyset(&action.sa_mask);
  // SA_ONSTACK lets the handler run even when the fault is an overflow of the thread's own stack.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_RESTART;
  sigaction(signal, &action, nullptr);
}

int find_executable_text(dl_phdr_info* info, size_t, void*) {
  // The first object listed is the executable itself.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
    g_text.base = info->dlpi_addr;
    // Segment addresses are relative to the load base: base 0x10000 with p_vaddr 0x1000 and
    // p_memsz 0x2000 gives lo 0x11000 and hi 0x13000, hi being exclusive.
    g_text.lo = info->dlpi_addr + header.p_vaddr;
    g_text.hi = g_text.lo + header.p_memsz;
    break;
  }
  // A nonzero result ends dl_iterate_phdr, so later shared objects cannot overwrite the range.
  return 1;
}

void record_installer_stack() {
  g_installer = pthread_self();
  pthread_attr_t attributes;
  // On failure both bounds stay 0, which platform_installer_stack reports as unknown.
  if (pthread_getattr_np(g_installer, &attributes) != 0) return;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
    g_installer_stack_lo = reinterpret_cast<uintptr_t>(base);
    g_installer_stack_hi = g_installer_stack_lo + size;
  }
  pthread_attr_destroy(&attributes);
}

void install_alt_signal_stack() {
  // An alternate stack belongs to one thread, so the pointer is per thread and a repeated install
  // on the same thread keeps its first buffer.
  thread_local char* stack = nullptr;
  if (stack != nullptr) return;
  stack = new char[kAltStackBytes];  // lives as long as the thread may fault
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kAltStackBytes;
  sigaltstack(&alternate, nullptr);
}

}  // namespace

void platform_install_signal_handlers(PlatformSignalHandler on_stop, PlatformCrashHandler on_crash) {
  g_on_stop = on_stop;
  g_on_crash = on_crash;
  // Recorded ahead of the handlers so that a handler merely copies g_text and need not walk the
  // loader's object list.
  platform_record_executable_text();
  record_installer_stack();
  install_alt_signal_stack();
  for (const int signal : kStopSignals) install_stop(signal);
  for (const int signal : kCrashSignals) install_crash(signal);
}

void platform_record_executable_text() {
  if (g_text.hi == 0) dl_iterate_phdr(find_executable_text, nullptr);
}

// Registers stop_handler again without touching g_on_stop; with no callback stored, the stop
// signals are simply swallowed.
void platform_hold_stop_signals() {
  for (const int signal : kStopSignals) install_stop(signal);
}

void platform_restore_stop_signals() {
  for (const int signal : kStopSignals) std::signal(signal, SIG_DFL);
}

void platform_signal_safe_write(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    // write may accept only part of the text, so the loop continues from the first unwritten byte;
    // an error or a zero result abandons the rest.
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

PlatformTextRange platform_executable_text() { return g_text; }

// The bounds are written in every case, but they describe the caller's stack only when the result
// is nonzero.
int platform_installer_stack(uintptr_t* lo, uintptr_t* hi) {
  *lo = g_installer_stack_lo;
  *hi = g_installer_stack_hi;
  return g_installer_stack_hi != 0 && pthread_equal(pthread_self(), g_installer);
}

// On a 0 result neither output is touched. The path is the loader's own string and must not be
// freed.
int platform_module_of(uintptr_t address, const char** path, uintptr_t* base) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) return 0;
  *path = info.dli_fname;
  *base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  return 1;
}

// Judges whether address could be a return address by the bytes before it: E8 five back is a
// direct call with a 32-bit displacement, FF 15 six back a call through a RIP-relative pointer. Up
// to six preceding bytes are read, so they must be mapped; the stack sampler therefore starts at
// text.lo + 7. A match is a hint, since unrelated bytes can fit.
bool platform_follows_call(uintptr_t address) {
  const uint8_t* after = reinterpret_cast<const uint8_t*>(address);
  return after[-5] == 0xE8 || (after[-3] == 0xFF && ((after[-2] & 0xF8) == 0x10 || (after[-2] & 0xF8) == 0xD0)) ||
         (after[-6] == 0xFF && after[-5] == 0x15) || (after[-4] == 0xFF && (after[-3] & 0xF8) == 0x50);
}

int platform_symbol_of(uintptr_t address, const char** symbol, uintptr_t* start) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_sname == nullptr) return 0;
  *symbol = info.dli_sname;
  *start = reinterpret_cast<uintptr_t>(info.dli_saddr);
  return 1;
}

// Writes the complete data to tmp_path and renames it over path, so a failed write leaves the old
// file in place. Both paths must be on one filesystem, or rename fails.
int platform_signal_safe_replace_file(const char* path, const char* tmp_path, const char* data, size_t size) {
  const int fd = open(tmp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  bool written = true;
  while (size > 0) {
    const ssize_t count = write(fd, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    data += count;
    size -= size_t(count);
  }
  // close can report a delayed write error, so its result also decides whether the rename happens.
  if (close(fd) != 0) written = false;
  if (!written || rename(tmp_path, path) != 0) {
    unlink(tmp_path);
    return 0;
  }
  return 1;
}
