#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>

namespace qm::platform {
namespace {

std::expected<std::string, std::string> readExecutablePath() {
  // readlink does not terminate the text and reports truncation only by
  // filling the buffer, so grow it until the link fits.
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) {
      return std::unexpected(fmt::format("platform: the executable's path is unknown: {}", std::strerror(errno)));
    }
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    if (buf.size() >= 1 << 16) {
      return std::unexpected(std::string("platform: the executable's path is too long"));
    }
    buf.resize(buf.size() * 2);
  }
}

// Each argument ends in a NUL, an empty one included; the first is the
// program's own name.
std::vector<std::string> readStartArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> out;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    out.emplace_back(all, at, end - at);
    at = end + 1;
  }
  if (!out.empty()) out.erase(out.begin());
  return out;
}

const std::expected<std::string, std::string>& exeAtStart() {
  static const std::expected<std::string, std::string> v = readExecutablePath();
  return v;
}

const std::vector<std::string>& argsAtStart() {
  static const std::vector<std::string> v = readStartArguments();
  return v;
}

// Both are taken while the program starts, before main: after a self-update
// has renamed the running file, /proc/self/exe names the ".old" file.
[[maybe_unused]] const bool takenAtStart = (exeAtStart(), argsAtStart(), true);

}  // namespace

std::expected<std::string, std::string> executablePath() { return exeAtStart(); }

const std::vector<std::string>& startArguments() { return argsAtStart(); }

// Linux keeps a nice value per thread: PRIO_PROCESS with a thread's id sets that thread's alone.
void lowerThreadPriority(int nice) {
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
  if (nice < 19) return;
  // The least of all, below nice 19: a nice-19 thread alone on a core kept
  // it while the frame's thread waited behind others on the other one; a
  // core that runs only idle-class work counts as free to a waking thread,
  // which takes it at once.
  sched_param none{};
  (void)::sched_setscheduler(0, SCHED_IDLE, &none);
}

}  // namespace qm::platform
