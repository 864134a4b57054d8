// One world's item settings, on the world page: for every item of the
// world's catalogue the uses a regular player and a world member may make in
// how many rolling days, members only, and the world's Vision Orb; the
// switch that keeps them current with the global new-world defaults, and
// bringing them current once. Drawn in the world pop-up "items"; the form's
// boxes live in the kit under ids beginning "it.".
//
//   fillItemBoxes(world);                  // when the pop-up opens
//   drawWorldItems(*s.worlds, s, p, world);  // every frame while it is open
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;
struct worldsTab;

// The typing limits of the form's boxes.
inline constexpr int itemUsesLen = 6;
inline constexpr int itemDaysLen = 3;
inline constexpr int itemOrbLen = 3;
inline constexpr int itemOrbHoursLen = 4;

// The kit ids of catalogue entry id's widgets, and of the world's switch.
std::string itemUsesBox(const std::string& id);        // "it.n." + id
std::string itemDaysBox(const std::string& id);        // "it.d." + id
std::string itemNoLimitTick(const std::string& id);    // "it.u." + id
std::string itemMemberUsesBox(const std::string& id);  // "it.p." + id
std::string itemMemberDaysBox(const std::string& id);  // "it.pd." + id
std::string itemMemberNoLimitTick(const std::string& id);  // "it.pu." + id
std::string itemMembersOnlyTick(const std::string& id);    // "it.mo." + id
std::string itemFollowTick(const std::string& world);      // "it.follow." + world
inline constexpr const char* itemOrbBox = "it.orb";
inline constexpr const char* itemOrbHoursBox = "it.orbh";

// A world member's limit: the entry's "premium" when it has that key at
// all, else its "limit".
std::int64_t premiumOf(const nlohmann::json& entry);
// (regular days, member days): "days" when above 0, else fallback; member
// "premium_days" when above 0, else the regular days.
std::pair<std::int64_t, std::int64_t> itemDaysOf(const nlohmann::json& entry, std::int64_t fallback);

// The boxes are read with itemboxes.h's itemLimitFrom and itemDaysFrom.

// The labels of an entry's four boxes with the standards, p the standard days.
std::array<std::string, 4> itemStandardLabels(const nlohmann::json& entry, std::int64_t p);

// Fills the form from the world record, overwriting what the boxes held.
void fillItemBoxes(const nlohmann::json& world);
// The one-line summary of the world's limits; empty without items of their own.
std::string itemsWords(const nlohmann::json& world);

// What Save would send, read from the form: the body and the question, or
// the first problem (then the others are empty).
struct worldItemsForm {
  nlohmann::json body;
  std::string question;
  std::string problem;
};
worldItemsForm readWorldItems(const nlohmann::json& world);

// The follow switch and the bring-current button; returns whether the world
// follows the global defaults (the server's value).
bool drawItemsFollow(worldsTab& t, adminScene& s, pane& p, const nlohmann::json& world);
// The whole editor with its Save.
void drawWorldItems(worldsTab& t, adminScene& s, pane& p, const nlohmann::json& world);

// Sets the world page's item slots.
void installWorldItems();

}  // namespace qm::desk
