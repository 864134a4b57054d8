#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

#include <fmt/core.h>

namespace qm::platform {

std::expected<std::string, std::string> executablePath() {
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

}  // namespace qm::platform
