// Hints: short explanations the staff publish in one catalog on the login
// server. The catalog is fetched without a token (8 s, 1 MiB) every 6 hours,
// 5 minutes after a failure; the play scene scans twice a second for what
// the catalog names (a unit or building kind in view, a Ruined object in
// view, a window open) and shows a round button pinned beside the object or
// in a column at the side of the map. Opening a hint records it in the
// settings ("hints_seen"), so it never comes back until the player brings
// the opened ones back in the options; "hints_off" switches them all off.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;
struct pane;

using hintClock = std::chrono::steady_clock;

// A translation of a hint's texts.
struct hintText {
  std::string Title, Body;
};

// One record of the catalog.
struct hintDef {
  std::string ID;
  std::string Mode;    // "anchor": pinned to the object that triggered it
  std::string On;      // "screen", "unit_seen", "building_seen" or "ruined_seen"
  std::vector<std::string> Names, Roles;
  std::string Scope;   // "any", "mine", "near"; anything else: mine or near
  std::string Screen;  // "market", "research" or "social"
  std::string Icon, Title, Body, Link;
  std::map<std::string, hintText> L;  // by language code

  // Title and body in the current language: a translation only when both
  // its texts are non-empty, else the record's own.
  std::pair<std::string, std::string> words() const;
};

// The catalog document of GET "/api/hints", keys matched whatever their
// letter case and unknown keys ignored; none when it does not decode.
struct hintDoc {
  std::string version;
  std::vector<hintDef> hints;
};
std::optional<hintDoc> parseHints(std::string_view body);

// The application's catalog (Game::hintCat).
struct hintCatalog {
  std::vector<hintDef> list;
  std::string version;
  // The last successful fetch; after a failure, the failure less 5 h 55 min.
  std::optional<hintClock::time_point> at;
  bool busy = false;
};
hintCatalog& hintCatOf(Game& g);

// What the catalog fetch's task does: the body of an answer of status 200
// read to at most hintsMaxBody bytes, else none. Replaceable in tests.
inline constexpr std::size_t hintsMaxBody = 1 << 20;
inline constexpr std::chrono::seconds hintsFetchWait{8};
inline constexpr std::chrono::hours hintsEvery{6};
inline constexpr std::chrono::minutes hintsRetry{5};

// The clock of the fetch, the scan and the pulse (tests replace it).
inline std::function<hintClock::time_point()> hintsNow;
inline hintClock::time_point hintNow() { return hintsNow ? hintsNow() : hintClock::now(); }

struct hintAnchor {
  int64_t ent = 0;
  hintClock::time_point shown{};
};
struct hintButton {
  rect r;
  std::string id;
  bool side = false;
  hintClock::time_point since{};
};
struct hintCastle {
  int32_t x = 0, y = 0;
  int64_t owner = 0;
};

// The hints of one world visit (playScene::hu).
struct hintsUI {
  std::optional<hintClock::time_point> scanAt;
  bool loaded = false;
  int64_t gen = 0;
  std::set<std::string> seen;
  bool off = false;
  std::map<std::string, hintAnchor> anchors;  // ascending id: the draw order
  std::vector<std::string> side;
  std::map<std::string, hintClock::time_point> sideAt;
  std::unordered_map<int32_t, std::pair<std::string, std::string>> names;  // type: lower-case name, role
  std::vector<hintCastle> castles;
};
hintsUI& hintsOf(playScene& s);

// The windows a "screen" hint can name, each with its test.
extern std::map<std::string, std::function<bool(playScene&)>> hintScreens;
// The settings generation: raised when the options change "hints_off" or
// clear "hints_seen"; a running scene reads the settings again after it.
inline std::atomic<int64_t> hintsGen{0};

// Starts a catalog fetch when one is due (never with a screenshot folder or
// without a login address).
void loadHints(Game& g);
// Every update of the play scene: the fetch when due, then a scan at most
// every 0.5 s.
void hintsTick(playScene& s);
// Brings seen and off up to the settings generation.
void hintsRead(playScene& s);
bool hintsShown(playScene& s);
// A type's lower-case display name and role, cached for the scene.
const std::pair<std::string, std::string>& objectName(playScene& s, int32_t type);
bool hintMatches(playScene& s, const hintDef& h, const game::Entity& e, const game::Player* me);
bool hintMatchesObject(playScene& s, const hintDef& h, const game::Entity& e);
bool hintInScope(playScene& s, const hintDef& h, const game::Entity& e, const game::Player* me);
// The near rule: within the castle radius + 6 (Chebyshev) of one of the
// player's castles, and no other player's castle as close or closer.
bool nearMyCastle(playScene& s, const game::Player& me, int32_t x, int32_t y);
void hintCastlesRefresh(playScene& s);
void hintAddSide(playScene& s, const std::string& id);
// Where the buttons stand this frame (logical pixels): anchors by id, then the side column.
std::vector<hintButton> hintButtons(playScene& s, Game& g);
bool hintCovers(playScene& s, int x, int y);
void drawHints(playScene& s, Game& g, Image& dst);
const hintDef* hintDefOf(playScene& s, const std::string& id);
std::string hintGlyph(std::string_view icon);
void openHint(playScene& s, const hintDef& h);
// The game's own web domain, whose pages and subdomains "Learn more" may open.
extern std::string hintWebDomain;
// An "https" address of that domain or a subdomain, without user
// information, with a path other than "/" or a non-empty "title" parameter.
bool hintLinkOK(std::string_view url);
void hintSeen(playScene& s, const std::string& id);

// "hints_off" as stored, read again only after a generation change.
bool hintsOffNow(const std::string& stateDir);
void setHintsOff(Game& g, bool off);
void resetHints(Game& g);
// The options block: the switch, its help and "Show the hints I have seen again".
void drawHintsOptions(Game& g, pane& p);

}  // namespace qm::desk
