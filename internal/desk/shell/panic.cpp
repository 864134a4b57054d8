#include "internal/desk/shell/panic.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/log.h"

namespace qm::desk {
namespace {

constexpr int maxFrames = 64;

std::atomic<int> crashFd{-1};

// ---- symbolising (never from a signal handler: it allocates) ----

backtrace_state* symbolState() {
  // Made once and kept for the process; libbacktrace has no way to free it.
  static backtrace_state* st = backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
  return st;
}

std::string demangled(const char* name) {
  if (!name) return "?";
  if (name[0] == '_' && name[1] == 'Z') {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && d) {
      std::string out(d);
      std::free(d);
      return out;
    }
    std::free(d);
  }
  return name;
}

struct frameText {
  struct place {
    std::string function, file;
    int line = 0;
  };
  std::vector<place> places;  // inlined functions first, the containing one last
  std::string symbol;         // the containing function's full name from the symbol table
};

void describeOne(std::string& out, uintptr_t pc) {
  frameText ft;
  if (backtrace_state* st = symbolState()) {
    // One call per function at pc: more than one when functions were inlined.
    backtrace_pcinfo(
        st, pc,
        [](void* data, uintptr_t, const char* file, int line, const char* function) -> int {
          if (!function && !file) return 0;
          static_cast<frameText*>(data)->places.push_back({function ? function : "?", file ? file : "", line});
          return 0;
        },
        [](void*, const char*, int) {}, &ft);
    // The debug information names a function without its class and
    // namespace; the symbol table has the qualified name.
    backtrace_syminfo(
        st, pc,
        [](void* data, uintptr_t, const char* sym, uintptr_t, uintptr_t) {
          if (sym) static_cast<frameText*>(data)->symbol = demangled(sym);
        },
        [](void*, const char*, int) {}, &ft);
  }
  if (ft.places.empty()) {
    out += fmt::format("  {:#x} {}\n", pc, ft.symbol.empty() ? "?" : ft.symbol);
    return;
  }
  if (!ft.symbol.empty()) ft.places.back().function = ft.symbol;
  for (const auto& p : ft.places) {
    out += fmt::format("  {:#x} {}\n", pc, demangled(p.function.c_str()));
    if (!p.file.empty()) out += fmt::format("      {}:{}\n", p.file, p.line);
  }
}

// ---- the crash report (async-signal-safe parts) ----

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}
void writeStr(int fd, const char* s) { writeAll(fd, s, std::strlen(s)); }

// Decimal digits of v into buf (at least 24 bytes); returns the text.
const char* decimal(char* buf, long long v) {
  char* p = buf + 23;
  *p = '\0';
  bool neg = v < 0;
  unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) *--p = '-';
  return p;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
  }
  return "signal";
}

void reportTo(int fd, int sig, void* const* pcs, int n) {
  char num[24];
  writeStr(fd, "fatal signal ");
  writeStr(fd, signalName(sig));
  writeStr(fd, " (");
  writeStr(fd, decimal(num, sig));
  writeStr(fd, ") in thread ");
  writeStr(fd, decimal(num, static_cast<long long>(::syscall(SYS_gettid))));
  writeStr(fd, "; build ");
  writeAll(fd, buildNameText.data(), buildNameText.size());
  writeStr(fd, "\nstack:\n");
  ::backtrace_symbols_fd(pcs, n, fd);
  writeStr(fd, "\n");
}

std::atomic<bool> inFatal{false};

// Frames of this thread running under keepPanic.
thread_local int guarded = 0;

[[noreturn]] void die(const std::string& msg);

void onFatalSignal(int sig, siginfo_t*, void*) {
  // A second fault while reporting (or in another thread) goes straight to
  // the default action.
  if (!inFatal.exchange(true)) {
    void* pcs[maxFrames];
    int n = ::backtrace(pcs, maxFrames);
    int fd = crashFd.load();
    if (fd >= 0) reportTo(fd, sig, pcs, n);
    reportTo(2, sig, pcs, n);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onTerminate() {
  std::string value;
  bool any = false;
  if (auto e = std::current_exception()) {
    any = true;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      value = ex.what();
    } catch (...) {
      value = "an unknown exception";
    }
  }
  // A fault escaping a guarded frame arrives here before any unwinding, so
  // the stack still holds the place that threw.
  if (any && guarded > 0) die(value);
  std::string what = any ? "an unhandled exception: " + value : "std::terminate without an exception";
  std::string report = fmt::format("terminate: {}\n{}\n", what, currentStack());
  int fd = crashFd.load();
  if (fd >= 0) writeAll(fd, report.data(), report.size());
  writeAll(2, report.data(), report.size());
  // The report is written; abort must not write a second one.
  inFatal.store(true);
  std::abort();
}

void installHandlers() {
  // backtrace loads its unwinder on first use, which is not safe inside a
  // signal handler: use it once here.
  void* warm[2];
  ::backtrace(warm, 2);
  (void)symbolState();

  // A stack overflow needs a stack of its own for the handler.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa{};
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);
  std::set_terminate(onTerminate);
}

void installOnce() {
  static std::once_flag once;
  std::call_once(once, installHandlers);
}

[[noreturn]] void die(const std::string& msg) {
  std::string stack = currentStack(1);
  logf("PANIC: %v\n%s", msg, stack);
  flushKeeper();
  int fd = crashFd.load();
  if (fd >= 0) {
    std::string report = fmt::format("PANIC: {}\n{}", scrubLine(msg), stack);
    writeAll(fd, report.data(), report.size());
  }
  // Static destructors could run code that is in the state that just
  // failed; end at once.
  std::_Exit(2);
}

}  // namespace

std::string describeStack(void* const* pcs, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    // A return address points after its call; one byte back is the call.
    uintptr_t pc = reinterpret_cast<uintptr_t>(pcs[i]);
    describeOne(out, i == 0 ? pc : pc - 1);
  }
  return out;
}

std::string currentStack(int skip) {
  void* pcs[maxFrames];
  int n = ::backtrace(pcs, maxFrames);
  int from = std::min(n, 1 + std::max(0, skip));
  return describeStack(pcs + from, n - from);
}

void setCrashOutput(int fd) {
  int old = crashFd.exchange(fd);
  if (old >= 0 && old != fd) ::close(old);
  installOnce();
}

int crashOutput() { return crashFd.load(); }

namespace {
// noexcept: an exception leaving fn calls std::terminate while the
// throwing frames are still on the stack (the handler above reports it).
void runGuarded(const std::function<void()>& fn) noexcept { fn(); }
}  // namespace

void keepPanic(const std::function<void()>& fn) {
  // The handlers (std::terminate's above all) must be in place.
  installOnce();
  guarded++;
  runGuarded(fn);
  guarded--;
}

}  // namespace qm::desk
