// The anti-automation check: a world order refused with
// "challenge_required" makes the client fetch a picture of letters from the
// login server, show it in the scene's dialog and send back what was typed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// Each login-server request of the check gives up after this (tests shorten it).
inline std::chrono::milliseconds botTimeout{20000};
// Decodes the picture (standard Base64 of a PNG) within the limits of
// rich-text pictures; nothing when any step fails.
std::optional<Image> botPicture(std::string_view b64);

}  // namespace qm::desk
