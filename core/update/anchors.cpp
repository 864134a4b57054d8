// The built-in trust anchors, written by CMake from the build's settings
// (QM_UPDATE_RELEASE_KEYS, QM_UPDATE_HARDWARE_KEYS_FILE, QM_UPDATE_NAMESPACE).
#include <mutex>

#include "core/update/update.h"
#include "update_anchors.inc"

namespace qm::update {

const std::vector<std::string> PublicKeys = {QM_ANCHOR_RELEASE_KEYS};
const std::vector<std::string> HardwareKeys = {QM_ANCHOR_HARDWARE_KEYS};
const std::string_view SigningNamespace = QM_ANCHOR_NAMESPACE;

namespace {

struct replaced {
  std::mutex mu;
  std::optional<std::pair<std::vector<std::string>, std::string>> anchors;
};
// Never destroyed: a check on another thread may run while the process ends.
replaced& inUse() {
  static replaced* r = new replaced;
  return *r;
}

}  // namespace

std::vector<std::string> HardwareKeysInUse() {
  std::lock_guard lock(inUse().mu);
  return inUse().anchors ? inUse().anchors->first : HardwareKeys;
}

std::string SigningNamespaceInUse() {
  std::lock_guard lock(inUse().mu);
  return inUse().anchors ? inUse().anchors->second : std::string(SigningNamespace);
}

void UseAnchorsForTests(std::optional<std::pair<std::vector<std::string>, std::string>> anchors) {
  std::lock_guard lock(inUse().mu);
  inUse().anchors = std::move(anchors);
}

}  // namespace qm::update
