// The Items tab's New world defaults: for every item the uses and days of a
// regular player and of a world member and the members-only switch, filled
// from the overview once (and again after a save) and written back whole.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr const char* kItemDefaultsPath = "/api/admin/items/defaults";
// Enough for the largest numbers the form accepts: 100000 has six digits, 366 has three.
constexpr int kUsesLength = 6, kDaysLength = 3;
constexpr std::int64_t kStandardDays = 30;

// The id of a box or tick: defID("pd", "vision_orb") gives "idef.pd.vision_orb". Filling, drawing
// and collecting meet only through these ids, so a code changed in one must change in all three.
// The codes n, d and u are the regular player's uses, days and no-limit tick, p, pd and pu the
// member's.
std::string defID(const char* code, const std::string& item) { return std::string("idef.") + code + "." + item; }

// Fills a box with a whole number, cut to the box's form length.
void fillBox(const std::string& id, int length, std::string value) {
  kit.field(id, "", length);
  if (static_cast<int>(value.size()) > length) value.resize(static_cast<std::size_t>(length));
  kit.setValue(id, value);
}

// Without an overview the loops over this list run zero times. The empty list is static because a
// reference to it is returned and must outlive the call.
const json& overviewItems(const std::optional<json>& data) {
  static const json none = json::array();
  return data ? loose::list(*data, "items") : none;
}

}  // namespace

// Overwrites whatever is typed in the form, so load calls it only while defFilled is false. A
// negative limit turns the tick on and empties the box; 0 is a real limit and shows as "0" with
// the tick off.
void itemsTab::fillDefaults() {
  for (const json& e : overviewItems(data)) {
    const json& it = loose::record(e);
    const std::string I = loose::text(it, "id");
    const std::int64_t limit = loose::whole(it, "limit"), premium = loose::whole(it, "premium");
    kit.setCheck(defID("u", I), limit < 0);
    fillBox(defID("n", I), kUsesLength, limit < 0 ? "" : std::to_string(limit));
    kit.setCheck(defID("pu", I), premium < 0);
    fillBox(defID("p", I), kUsesLength, premium < 0 ? "" : std::to_string(premium));
    const std::int64_t days = loose::whole(it, "days"), pdays = loose::whole(it, "premium_days");
    // Days of 0 fall back in steps: the regular ones to 30, the member's to the regular ones. With
    // days 7 and premium_days 0 both boxes show 7; with both 0 they show 30.
    const std::int64_t d = days != 0 ? days : kStandardDays;
    fillBox(defID("d", I), kDaysLength, std::to_string(d));
    fillBox(defID("pd", I), kDaysLength, std::to_string(pdays != 0 ? pdays : d));
    kit.setCheck(defID("mo", I), loose::flag(it, "members_only"));
  }
}

// Reads the form by the ids fillDefaults wrote and stops at the first item that does not read.
// That return is a fresh result holding only the failure text, so a half-read list never reaches
// the caller.
itemDefaults itemsTab::collectDefaults() const {
  itemDefaults out;
  std::vector<std::string> lines;
  for (const json& e : overviewItems(data)) {
    const json& it = loose::record(e);
    const std::string I = loose::text(it, "id"), name = loose::text(it, "name");
    const auto on = kit.checks.find(defID("mo", I));
    const bool membersOnly = on != kit.checks.end() && on->second;
    if (!loose::text(it, "category").empty()) {
      // A grouped item's limits are not edited here: they go back as the
      // overview has them, so a save never changes them.
      const std::int64_t days = loose::whole(it, "days"), pdays = loose::whole(it, "premium_days");
      // The days fall back as in fillDefaults: premium_days 0 with days 14 sends 14, and both 0
      // send 30. The members-only switch still comes from the form, where it is the one setting
      // drawn for a grouped item.
      out.items.push_back({{"id", I},
                           {"limit", loose::whole(it, "limit")},
                           {"premium", loose::whole(it, "premium")},
                           {"days", days != 0 ? days : kStandardDays},
                           {"premium_days", pdays != 0 ? pdays : days != 0 ? days : kStandardDays},
                           {"members_only", membersOnly}});
      continue;
    }
    const auto reg = itemLimitFrom(defID("n", I), defID("u", I));
    const auto prem = itemLimitFrom(defID("p", I), defID("pu", I));
    // Tests whether the boxes could be read, not their numbers: a limit of 0 passes, and so does
    // the -1 of a ticked No limit.
    if (!reg || !prem) return {.failure = name + ": a limit is a whole number from 0 to 100,000, or tick No limit."};
    // Days must read even under No limit, because they are sent with the limit either way.
    const auto R = itemDaysFrom(defID("d", I)), M = itemDaysFrom(defID("pd", I));
    if (!R || !M) return {.failure = name + ": the days are a whole number from 1 to 366."};
    out.items.push_back({{"id", I},
                         {"limit", *reg},
                         {"days", *R},
                         {"premium", *prem},
                         {"premium_days", *M},
                         {"members_only", membersOnly}});
    lines.push_back(fmt::format("{}: {} (members {}){}", name, limitWords(double(*reg), double(*R)),
                                limitWords(double(*prem), double(*M)), membersOnly ? ", members only" : ""));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) out.summary += (i ? "\n" : "") + lines[i];
  return out;
}

void itemsTab::drawDefaults(adminScene& s, pane& p) {
  p.h3("What a new world starts with");
  p.dim("For every item: how many uses in how many days a player may have, for a regular player and for a player who "
        "holds world membership in the world. The days are rolling: each use stops counting that many days after it "
        "was made, so a use comes back one at a time (for example 1 in 30 days, or 10 in 7 days). A world made from "
        "now on is given these numbers when it comes up; after that its numbers are its own (Worlds, the world, "
        "Items), unless that world is set to keep its item settings current with global: it is then given every "
        "change saved here. Members only keeps an item for players who hold world membership in a world: anyone "
        "else does not see it in that world. 0 uses means the item cannot be used; tick No limit for no limit.");
  static constexpr const char* kMembersOnly =
      "Members only: only players with world membership see and can use this item";
  for (const json& e : overviewItems(data)) {
    const json& it = loose::record(e);
    const std::string I = loose::text(it, "id");
    p.label(loose::text(it, "name"), colText);
    p.nl();
    if (loose::text(it, "category").empty()) {
      p.input(defID("n", I), "Regular player: uses", 300, kUsesLength);
      p.input(defID("d", I), "... in days (1-366)", 300, kDaysLength);
      p.checkbox(defID("u", I), "No limit", loose::whole(it, "limit") < 0);
      p.nl();
      p.input(defID("p", I), "World member: uses", 300, kUsesLength);
      p.input(defID("pd", I), "... in days (1-366)", 300, kDaysLength);
      p.checkbox(defID("pu", I), "No limit", loose::whole(it, "premium") < 0);
      p.nl();
    }
    p.checkbox(defID("mo", I), kMembersOnly, loose::flag(it, "members_only"));
    p.nl();
  }
  // The press is handled before the status line below is drawn, so a bad box is named in the same
  // frame.
  if (notedButton(p, "Save what a new world starts with", "items.defaults.save", true, "good")) askSaveDefaults(s);
  p.nl();
  // Under the button that asked, where it neither pushes the button down
  // nor stands out of sight.
  if (!defMsg.empty()) p.status(defMsg, defBad);
}

// A form that does not read sets the message and opens no confirmation. Otherwise the list read at
// the press moves into the confirmation's handler, so what is sent is what the summary told, even
// if a box changes meanwhile.
void itemsTab::askSaveDefaults(adminScene& s) {
  itemDefaults got = collectDefaults();
  if (!got.failure.empty()) {
    defMsg = std::move(got.failure);
    defBad = true;
    return;
  }
  adminScene* sp = &s;
  std::weak_ptr<itemsTab> weak = s.items;
  confirm("Save what a new world starts with?\n\n" + got.summary +
              "\n\nWorlds made from now on are given these numbers, and so is every world that keeps its item "
              "settings current with global. Other worlds keep theirs.",
          "Save", "good", [sp, weak, list = std::move(got.items)] {
            sp->call("POST", kItemDefaultsPath, json{{"items", list}},
                     posted(weak, [](itemsTab& t) { return postLine{nullptr, &t.defMsg, &t.defBad}; },
                            "Saved: worlds made from now on start with these numbers.", [sp](itemsTab& t, const json&) {
                              // Cleared before load, because a reply leaves a filled form alone;
                              // this way the next good overview puts the saved numbers back into
                              // the boxes.
                              t.defFilled = false;
                              t.load(*sp);
                            }));
          });
}

}  // namespace qm::desk
