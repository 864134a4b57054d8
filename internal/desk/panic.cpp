#include "internal/desk/panic.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "internal/desk/log.h"

namespace qm::desk {
namespace {

std::string stackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += names ? names[i] : "?";
    out += '\n';
  }
  std::free(names);
  return out;
}

[[noreturn]] void die(const std::string& msg) {
  logf("PANIC: %v\n%s", msg, stackTrace());
  flushKeeper();
  // Static destructors could run code that is in the state that just
  // failed; end at once.
  std::_Exit(2);
}

}  // namespace

void keepPanic(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    die(e.what());
  } catch (...) {
    die("an unknown exception");
  }
}

}  // namespace qm::desk
