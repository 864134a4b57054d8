// The global activity packs: the pack record with its reader and writer,
// the word tables of action kinds, criterion kinds and operators, and the
// Global activity rewards tab with its pack editor. A pack is a list of
// actions counted from zero in every cycle (a day, a week from Monday
// 00:00 UTC, a calendar month), each with its own reward, and a reward for
// doing them all; criteria choose who is offered it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/quests/rewards.h"

namespace qm::desk {

struct adminScene;
struct pane;

// One action of a pack.
struct apAction {
  std::string id;      // "a1", "a2", ... within the pack
  std::string name;    // empty: the servers make one from the settings
  std::string kind;    // a key of apKindNames
  std::string role;    // "build", "upgrade": the building; "train_troops": the troop; empty: any
  std::string worker;  // "train_workers": the worker; empty: any
  std::string item;    // "use_item": the item id; empty: any
  std::string zones;   // the zone text as typed ("1, 2"); empty: anywhere
  std::int64_t tech = 0;   // "research": the research id; 0: any
  std::int64_t tier = 0;   // "train_troops": the lowest tier that counts; 0: any
  std::int64_t level = 0;  // "upgrade": the level reached (2 or 3); 0: either
  std::int64_t count = 0;  // how many times (for "login", days); at least 1 to save
  bool exact = false;      // "train_troops": only that tier counts
  dlReward reward;
};

// One criterion: kind op a (and b for "between").
struct apCrit {
  std::string kind;
  std::string op;
  std::int64_t a = 0;
  std::int64_t b = 0;
};

struct apPack {
  std::string id;  // empty: never saved
  std::string name;
  std::string text;
  std::string cycle;  // "daily", "weekly" or "monthly"
  std::vector<apAction> actions;
  std::vector<apCrit> crits;  // all must hold; none: everyone
  dlReward reward;            // for doing every action

  // The pack as it is sent: "name", "text", "cycle" always, "actions" and
  // "crits" as lists (null when empty), "reward", "id" only once saved.
  nlohmann::json toJSON() const;
};

// Reads a pack as the server sends it; never fails (what is missing or of
// another type reads as empty, 0 or false).
apPack apParse(const nlohmann::json& pack);

// The zone numbers of a zone text, cut at commas, blanks and semicolons;
// pieces that are no whole number of 1 or more are dropped.
std::vector<std::int64_t> apZones(std::string_view text);

// The label tables (key, label), in display order; fixed.
extern const std::vector<opt> apKindNames;  // 14 action kinds
extern const std::vector<opt> apCritNames;  // 7 criterion kinds
extern const std::vector<opt> apOpNames;    // 6 operators, with their words
// The label of key in table; "" when the table has none.
std::string apLabel(const std::vector<opt>& table, std::string_view key);
// A criterion in words: "A player who is in no empire", "Power between
// 1,000 and 5,000", "Villages exactly 3".
std::string apCritSentence(const apCrit& c);

// A pack's line in the list: "Weekly - 4 actions", with " - on in 2
// world(s)" when worldsOn (pack id to worlds) holds some under its id.
std::string apListLine(const apPack& pack, const nlohmann::json& worldsOn);

// The reward numbers of the editor's reward forms: key, label and the
// record's member, in order.
struct apRewardField {
  const char* key;
  const char* label;
  std::int64_t dlReward::*n;
};
extern const std::vector<apRewardField> apRewardFields;

// The Global activity rewards tab (adminScene::gpacks).
struct globalPacksTab {
  std::optional<nlohmann::json> data;  // the last document
  bool loaded = false;
  bool busy = false;  // a load or save is in flight
  std::string err;    // the last failed load; shown alone while set
  bool editing = false;
  apPack pk;  // the pack being edited
  std::string msg;
  bool bad = false;
  // The pack whose refused delete msg reports: drawn under that pack's
  // row; empty: under "New pack".
  std::string msgAt;
  std::string addMsg;                         // the criterion form's message
  std::map<std::string, std::string> rwMsg;  // each reward form's message, by reward key
  // The loads: one in flight, a reply that a newer load replaced dropped.
  poller loads;

  // The last document, or an empty object before the first.
  const nlohmann::json& document() const;
  // GET the document (leaves the editor as it is).
  void load(adminScene& s);
  // The tab into area.
  void draw(adminScene& s, Image& dst, rect area);
  void drawList(adminScene& s, pane& p);
  // Checks the pack being edited and sends it.
  void save(adminScene& s);
  // The first problem that keeps the pack being edited from being saved, or "".
  std::string saveProblem() const;
  // Asks, then deletes the pack (which may come back refused when a world runs it).
  void askDelete(adminScene& s, const apPack& pack);
  // Opens the editor on a copy of pack.
  void open(const apPack& pack);

  // The editor form (ids "ap."): pack to form, form to pack, one reward's numbers.
  void fill();
  void read();
  void fillReward(const std::string& key, const dlReward& r);
  void readReward(const std::string& key, dlReward& r) const;
  void drawEdit(adminScene& s, pane& p);
  // One action at place i; true when it was removed in this frame.
  bool drawAction(pane& p, std::size_t i);
  // One reward form; true when an item was removed in this frame.
  bool rewardForm(pane& p, const std::string& key, dlReward& r);
  // The id of a new action: the first of "a1", "a2", ... that no action of
  // the pack has; a kept action's id never changes.
  std::string nextActionID() const;
};

// Sets tab 23's hooks and makes adminScene::gpacks on each new console.
void installGlobalPacks();

}  // namespace qm::desk
