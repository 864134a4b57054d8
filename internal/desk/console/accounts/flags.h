// The Flags tab: the login server's multi-account watch. Cases it opened by
// itself (read, decided with a note), bans of devices and addresses, grants
// of extra accounts, the address lookup, the pair and address-activity
// reports, the thresholds of the interaction cases and the automation
// watch. One flagsTab per console scene (adminScene::flags).
//
// The lists are read lazily: each keeps when it was last asked for, the
// zero time meaning "ask on the next frame"; a read stamps its time when it
// starts, so a failed read is not repeated by itself.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct flagsTab {
  using clock = std::chrono::steady_clock;

  std::vector<nlohmann::json> cases;  // of the last good read, in the server's order
  std::int64_t red = 0, yellow = 0;   // open cases of each level
  bool loaded = false;                // a case-list reply (good or failed) came
  std::string err;                    // the last case-list read's failure
  std::int64_t sel = 0;               // the selected case; 0: none
  std::string msg;                    // the tab's one message line
  bool bad = false;
  // Where the line stands: beside the section whose button it answers,
  // "case" (the case, or the list while none is shown), "lookup", "bans",
  // "grants" or "settings".
  std::string msgAt = "case";
  bool showAll = false;  // "Show the decided cases too"
  clock::time_point at{};
  std::optional<nlohmann::json> look;  // the last good address lookup
  std::vector<nlohmann::json> bans;
  clock::time_point bansAt{};
  std::optional<nlohmann::json> together;  // the one pair report held
  std::int64_t togetherID = 0;             // the case it belongs to
  bool togetherBusy = false;
  std::optional<nlohmann::json> activity;  // the last address activity report
  bool activityBusy = false;
  clock::time_point settingsAt{};
  // The thresholds of the last good read (the six without inputs are sent
  // as they are read just before a save).
  std::optional<nlohmann::json> settings;
  std::vector<nlohmann::json> grants;
  clock::time_point grantsAt{};
  std::optional<nlohmann::json> bot;  // the automation watch's last good reply
  clock::time_point botAt{};
  std::string botMsg;
  bool botBad = false;
  // One poller per read: a reply that a later read of the same list
  // replaced (the switch turned meanwhile, a reload after a decision) is
  // dropped.
  poller casesPl, bansPl, grantsPl, botPl, settingsPl;
  // The case table's rows as last made, each beside the case it was made
  // from: a row is made again only when its case is no longer the same.
  std::vector<nlohmann::json> rowCases;
  std::vector<trow> caseRows;

  // Makes the line the section's where; then whether a change may be asked
  // for (when not, the line says why).
  bool mayChangeIn(adminScene& s, const char* where);
  // The line, when it stands in the section where.
  void line(pane& p, const char* where) const;

  // The page, every frame while the tab is open.
  void draw(adminScene& s, Image& dst, rect area);
  // Stamp their time and ask (45 s each).
  void read(adminScene& s);
  void readBans(adminScene& s);
  void readGrants(adminScene& s);
  void readBot(adminScene& s);
  void readSettings(adminScene& s);

  void drawCase(adminScene& s, pane& p, const nlohmann::json& c);
  void drawCaseGrant(adminScene& s, pane& p, const nlohmann::json& c, const std::string& note, bool noteOK);
  void drawLookup(adminScene& s, pane& p);
  void drawBans(adminScene& s, pane& p);
  void drawGrants(adminScene& s, pane& p);
  void drawTogether(adminScene& s, pane& p, std::int64_t caseID);
  void drawActivity(adminScene& s, pane& p);
  void drawSettings(adminScene& s, pane& p);
  void drawBot(adminScene& s, pane& p);

  // POST "/api/admin/watch/grants" with body; the grants are read again.
  void sendGrant(adminScene& s, nlohmann::json body);
  // Decides case id with action ("clear", "keep", "ban_device", "ban_ip");
  // days go only when above 0; done is the success line.
  void decide(adminScene& s, std::int64_t id, const std::string& action, const std::string& note, std::int64_t days,
              std::string done);
};

// The words of a case's kind, state and a tag kind (in the bans list and in
// the grants list).
std::string caseKindWord(std::string_view kind);
std::string caseStateWord(std::string_view state);
std::string banKindLabel(std::string_view kind);
std::string grantKindLabel(std::string_view kind);
// The level cell: "RED" in the bad colour for exactly "red", else "Yellow"
// in gold.
void flagLevelCell(const nlohmann::json& c, cell& out);
// Every account's user name (" (hold)" after a held one), joined by ", ";
// over 60 characters cut to the first 59.
std::string flagAccounts(const nlohmann::json& c);
// One row of the case table.
trow caseRow(const nlohmann::json& c, std::int64_t sel);
// The "Where" text of a grant: the kind's label, a blank and the rest (over
// 10 bytes: its first 10 and "..."); a tag without ":" as it is.
std::string grantTag(std::string_view tag);
// The text cut to its first keep characters when it has more than most.
std::string cutRunes(std::string_view text, int most, int keep);
// The decision note: trimmed, valid from 5 characters (not bytes).
bool noteValid(std::string_view typed);
// A trimmed whole decimal number with an optional sign; none otherwise.
std::optional<std::int64_t> wholeNumber(std::string_view typed);
// The days of an address ban: a whole number, 0 when it is not one.
std::int64_t banDays(std::string_view typed);
// The first tag of the case that begins with "ip:", "hw:", "dev:" or "aid:".
std::string caseGrantTag(const nlohmann::json& c);

// One of the automation watch's numbers: its input's kit id, label and key.
struct botField {
  const char* id;
  const char* label;
  const char* key;
};
extern const std::array<botField, 12> botFields;
// The line after "Now: " for a mode (an unknown one: the Monitor line).
std::string botModeLine(std::string_view mode);
// The state column of an account the watch deals with.
std::string botAccountState(const nlohmann::json& account);

// The pair table.
extern const std::vector<std::string> togetherHeads;
extern const std::vector<double> togetherWidths;
std::vector<trow> togetherRows(const nlohmann::json& pairs);
// The ten thresholds: key and kit field, the first four with an input.
struct thresholdField {
  const char* key;
  const char* id;
  const char* label;  // none for the six without an input
  int most;
};
extern const std::array<thresholdField, 10> thresholdFields;

// The Flags tab's hooks and the record on every console.
void installConsoleFlags();

}  // namespace qm::desk
