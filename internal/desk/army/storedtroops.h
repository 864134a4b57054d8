// The "Stored troops" section of a castle's queue panel: troops kept in the
// castle because there was no room for them when it was founded, and the
// order that spawns them back onto the map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::game {
class Catalog;
struct Entity;
struct StoredTroop;
}  // namespace qm::game

namespace qm::desk {

struct panel;
struct playScene;

// The time left as words: "any moment now", "under an hour", hours, days and hours.
std::string storedLeft(int64_t seconds);
// "%d x %s" per type, in the order of first appearance, joined with ", ".
std::string storedParts(const game::Catalog* cat, const std::vector<game::StoredTroop>& stored);
void storedTroopActions(playScene& s, panel& p, const std::vector<game::StoredTroop>& stored, const game::Entity& e);
// The toast for an answer: (text, bad).
std::pair<std::string, bool> spawnedToast(int64_t spawned, int64_t left);
void spawnStored(playScene& s, int64_t castle);

}  // namespace qm::desk
