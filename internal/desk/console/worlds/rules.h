// A world's rule book: the "rules" pop-up with what the world plays by and
// how far it lags behind the current standard, bringing one world or every
// world up to the standard, and the small texts and marks that the world
// list and the world page show of a rule book.
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;
struct worldsTab;

// What the console keeps of the worlds' rule books, by world id, for the
// whole run (closing the pop-up or choosing another world clears nothing).
struct ruleBookState {
  std::map<std::string, nlohmann::json> views;     // the last rules reply; {"error"} after a failed load
  std::map<std::string, std::string> section;      // the open part of the book; empty: none
  std::map<std::string, int> page;                 // the page of the open part, from 0
  std::map<std::string, std::string> picked;       // the path of the last rule picked
  std::map<std::string, nlohmann::json> found;     // the last search result
  std::string editErr, editNote;                   // the edit window's error line and gold note
  bool allBusy = false;                            // the all-worlds upgrade is under way
  // The open part's rules that its filter shows, as last worked out, with the
  // rules and the filter they were worked out from (by world).
  struct filtered {
    nlohmann::json rules;
    std::string filter;
    std::vector<std::size_t> shown;  // indices into rules
    bool made = false;
  };
  std::map<std::string, filtered> shownRules;
};
// The tab's rule book state, made on first use.
ruleBookState& ruleBookOf(worldsTab& t);

// The value in compact JSON with its members in key order, numbers in
// their shortest form (40, not 40.0) and <, > and & in texts escaped; longer
// than 48 bytes: its first 45 bytes (never cutting a character) and "...".
// A value that cannot be encoded gives "".
std::string ruleText(const nlohmann::json& v);
// The whole compact text (never shortened); "" when it cannot be encoded.
std::string ruleJSON(const nlohmann::json& v);
// The row's label, or its path in words.
std::string ruleName(const nlohmann::json& row);
// Whether rule row r shows under the filter f (trimmed, in lower case; empty
// shows every rule): its path, its label or its value's text (as ruleText
// shows it) holds f in any letter case.
bool ruleShown(const nlohmann::json& r, std::string_view f);
// (reported, up to date) of a rule summary {"version", "base_version"}.
std::pair<bool, bool> rulesUpToDate(const nlohmann::json& summary);
// The tag "rules up to date" (green) or "rules out of date" (red); nothing
// when the world does not report the standard.
void rulesDateTag(pane& p, const nlohmann::json& summary);
std::string standardLine(const nlohmann::json& info);
std::string rulesCompare(const nlohmann::json& info);
// The reasons a world's settings wait for an update, in order.
std::vector<std::string> waitingForUpdate(const nlohmann::json& world, const nlohmann::json& update);
// The gold tag "! waiting for an update" when there is any reason.
void waitingTag(pane& p, const nlohmann::json& world, const nlohmann::json& update);
std::string upgradeSentence(const std::string& name, const nlohmann::json& upgraded);
// The world's speed from its stored reply (1 below 2 or without one), the
// tag after a scaled rule's name and the edit window's note for it.
std::int64_t ruleSpeed(worldsTab& t, const std::string& world);
std::string ruleSpeedTag(worldsTab& t, const std::string& world, const nlohmann::json& row);
std::string ruleSpeedNote(worldsTab& t, const std::string& world, const nlohmann::json& row);

// GET the world's rules (with the open part); the reply, or the failure,
// is stored for the world.
void loadRules(adminScene& s, const std::string& world);
// "View rules...": opens or closes the rules pop-up; every opening reloads.
void rulesButton(pane& p, adminScene& s, const std::string& world, bool enabled);
// The pop-up's content for the world record m.
void drawRules(adminScene& s, pane& p, const nlohmann::json& m);
// The world page's "Bring rules to standard...": the rules again, then the question.
void upgradeRulesFresh(adminScene& s, const std::string& world, const std::string& name);
void upgradeRulesAsk(adminScene& s, const std::string& world, const std::string& name);
// The list's "Upgrade the rules of all worlds...": asks, then upgrades the
// worlds the question named, one request at a time.
void upgradeAllRulesAsk(adminScene& s);

// ---- the rule browser, the search and the edit window ----

inline constexpr std::size_t kRulesPerPage = 40;
// The pages of a part with shown rules after its filter: at least 1.
int rulePages(std::size_t shown);
// The search and the parts of the book, between the upgrade button and the
// saved differences; nothing without parts. Closing the open part removes
// its rows from reply.
void drawRuleBrowser(adminScene& s, pane& p, const std::string& world, nlohmann::json& reply);
void drawRuleSearch(adminScene& s, pane& p, const std::string& world);
// GET the rules that match q across every part; the result is kept for the
// world, a failure goes to the tab's red line.
void searchRules(adminScene& s, const std::string& world, const std::string& q);
// A rule row clicked: the edit window for it, or the red line when it
// cannot be changed from the console.
void pickRule(adminScene& s, const std::string& world, const nlohmann::json& row);
// The name of the world in the list, else its id.
std::string worldNameOf(adminScene& s, const std::string& world);
// The edit window as the console's generic pop-up (fixed: the path is the
// picked rule's and is not typed); standard: the standard's value, if shown.
void openRuleEdit(adminScene& s, const std::string& world, const std::string& path, const std::string& value,
                  bool fixed, std::optional<nlohmann::json> standard);

}  // namespace qm::desk
