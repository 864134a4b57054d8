// The built-in trust anchors, written by CMake from the build's settings
// (QM_UPDATE_RELEASE_KEYS, QM_UPDATE_HARDWARE_KEYS_FILE, QM_UPDATE_NAMESPACE).
#include "core/update/update.h"
#include "update_anchors.inc"

namespace qm::update {

const std::vector<std::string> PublicKeys = {QM_ANCHOR_RELEASE_KEYS};
const std::vector<std::string> HardwareKeys = {QM_ANCHOR_HARDWARE_KEYS};
const std::string_view SigningNamespace = QM_ANCHOR_NAMESPACE;

}  // namespace qm::update
