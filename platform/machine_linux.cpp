#include "platform/machine.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace qm::platform {
namespace {

// A machine identifier is one short line; anything larger is not one.
constexpr std::streamsize maxIDFile = 4096;

std::string readSmall(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string s(maxIDFile, '\0');
  in.read(s.data(), maxIDFile);
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

}  // namespace

std::string MachineID() {
  // systemd's file first; the D-Bus copy serves systems without systemd.
  for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string s = readSmall(p);
    if (s.find_first_not_of(" \t\r\n") != std::string::npos) return s;
  }
  return {};
}

std::string HostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return std::string(buf);
}

const char* OSName() { return "linux"; }

const char* ArchName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace qm::platform
