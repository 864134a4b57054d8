// The play scene's functions that the rooms' headers name as their hooks'
// defaults (the map's slots, the overlays and the keys; the kit's are in
// kit_stubs.cpp): a target that drives a room's readers builds no scene,
// and the readers call none of these, so any call is a finding.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/result.h"
#include "engine/input.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/overlays.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {
RGBA overlayColour(const std::string&, RGBA) { std::abort(); }
bool overlayIsOff(const std::string&) { std::abort(); }
void placeholderTerrain(playScene&, Game&, Image&, rect, const resourceSets&) { std::abort(); }
void placeholderIso(playScene&, Game&, Image&, const std::vector<const game::Entity*>&, const resourceSets&,
                    const game::Player*, int64_t, rect, const std::vector<const game::Entity*>&) {
  std::abort();
}
RGBA plainHP(double) { std::abort(); }
// What the map's marker hooks' defaults (a staff finish, a dialog's lines)
// reach: the scene's orders and toasts, the kit's wrapping.
void playScene::command(std::string_view, const nlohmann::json&, std::function<void(const game::Result&)>) { std::abort(); }
void playScene::say(std::string_view) { std::abort(); }
void playScene::sayBad(std::string_view) { std::abort(); }
std::vector<std::string> wrap(std::string_view, double, double) { std::abort(); }
std::string fit(std::string_view, double, double) { std::abort(); }
void diamondLines(Image&, double, double, double, double, double, RGBA) { std::abort(); }
}  // namespace qm::desk
namespace qm::game {
std::string Sentence(const Result&) { std::abort(); }
}  // namespace qm::game
namespace qm::lang {
std::string Text(std::string_view) { std::abort(); }
}  // namespace qm::lang
namespace qm::engine {
bool isKeyJustPressed(Key) { std::abort(); }
}  // namespace qm::engine
