// The start-up update step, and the version corner that the start-up,
// sign-in and home screens show.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

// The release keys that signed updates are checked against; a build
// without keys has update checks off.
inline std::function<std::vector<std::string>()> updateKeys = [] { return std::vector<std::string>{}; };

// Update checks run only outside the screenshot tour, without NoUpdate,
// with a login server and with release keys.
bool updateChecksOn(const Game& g);

// The first scene of a run: with update checks on, the update scene that
// goes on with next when it is done; otherwise next's scene at once. This
// build has no release keys, so it always goes on with next at once.
std::unique_ptr<scene> startUpdateScene(Game& g, const std::function<std::unique_ptr<scene>()>& next,
                                        bool confirmed);

// "Server time <time> UTC": the local clock moved by serverSkew, 24-hour clock.
std::string serverTimeText(const Game& g);
// The corner under every screen but the play scene: server time and version.
void drawVersionCorner(Game& g, Image& dst);

}  // namespace qm::desk
