// One request to the world server over HTTP with the session token, on a
// background task, its decoded answer handed back on the UI thread.
#pragma once

#include <expected>
#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/game/errors.h"

namespace qm::desk {

struct playScene;

using restDone = std::function<void(const std::expected<nlohmann::json, game::Failure>&)>;
// method and path (under the world's address), body (null: none); 20 s
// time-out; done runs on the UI thread unless the scene is gone. A failure
// without an answer from the server also has the link probed.
void rest(playScene& s, std::string_view method, std::string_view path, const nlohmann::json* body, restDone done);

}  // namespace qm::desk
