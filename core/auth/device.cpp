#include "core/auth/device.h"

#include <mutex>

namespace qm::auth {
namespace {

// The device-identity lock guards the folder and, with it, the cached identity.
std::mutex deviceMu;
std::string deviceDir;
bool deviceDirSet = false;

}  // namespace

void SetDeviceDir(const std::string& dir) {
  std::lock_guard lock(deviceMu);
  deviceDir = dir;
  deviceDirSet = true;
}

}  // namespace qm::auth
