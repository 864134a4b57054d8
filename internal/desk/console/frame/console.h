// The staff console: one scene, adminScene, that draws the frame around the
// console's pages (top bar, top menu, alert bar, status line, pop-up window,
// drop-down menus) and hands opening, ticking and drawing to the page of the
// current tab. The pages live in the console's area rooms (console/...); each
// area keeps its records in one std::shared_ptr field here, made by its own
// room, and sets the per-tab hooks below in its install function.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/auth/errors.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct adminScene;

// The tabs, by index (the top menu's table and the pages' hooks use them).
enum adminTab : int {
  tabUsers = 0,
  tabWorlds = 1,
  tabNewWorld = 2,
  tabReview = 3,
  tabServers = 4,
  tabEmoji = 5,
  tabSignIn = 6,
  tabBans = 7,
  tabHistory = 8,
  tabBackups = 9,
  tabScaling = 10,
  tabGlobalQuests = 11,
  tabItems = 12,
  tabBilling = 13,
  tabAlerts = 14,
  tabEmailBounces = 15,
  tabDeletions = 16,
  tabPremium = 17,
  tabFlags = 18,
  tabMemberRewards = 19,
  tabEmailTemplates = 20,
  tabReferrals = 21,
  tabDailyMaster = 22,
  tabGlobalPacks = 23,
};
inline constexpr int adminTabCount = 24;

// The 24 tab labels, by index.
extern const std::array<const char*, adminTabCount> adminTabNames;

// One entry of the top menu: a page of its own (page >= 0) or a group that
// opens a drop-down of member tabs (page -1).
struct adminTopItem {
  std::string label;
  int page = -1;
  std::vector<int> menu;
};
// The five entries of the top menu, in order.
extern const std::vector<adminTopItem> adminTop;
// The section kind of each top entry, by its label ("user", "world", "mgmt",
// "config", "machine"): every pane a page opens takes it.
extern const std::map<std::string, std::string, std::less<>> sectionKinds;

// A window over a console page that any page opens by setting gpop: its pane
// id is "gp." followed by key.
struct adminPop {
  std::string key;
  std::string title;
  std::function<void(adminScene&, struct pane&)> draw;
};

// The console's full-window editors (the quest and daily-reward editors).
struct adminOverlay {
  virtual ~adminOverlay() = default;
  virtual void closeTopOverlay() = 0;
  virtual void drawOverlays(adminScene& s, Image& dst, double W, double H) = 0;
  virtual bool overlayOpen() const = 0;
};

// A console call's outcome: the reply (a JSON object) or the failure.
using adminReply = std::expected<nlohmann::json, auth::Error>;
using adminDone = std::function<void(adminReply)>;

// What a tab's page does; an unset hook does nothing, and a tab without a
// draw hook shows the page "This page comes in a later build.".
struct adminTabHooks {
  std::function<void(adminScene&)> open;  // on opening and on Refresh
  std::function<void(adminScene&)> tick;  // every tick while the tab is current
  std::function<void(adminScene&, Image&, rect)> draw;  // into the page area
};
// Per tab, set by the area rooms' install functions.
inline std::array<adminTabHooks, adminTabCount> adminTabs;

// The hooks of the console's areas that the frame calls; unset ones do
// nothing (or answer false / none).
struct adminAreaHooks {
  // Opens the account with that id on the Users page (the alert bar's
  // "Open player" and "Open profile").
  std::function<void(adminScene&, std::int64_t account)> openAccount;
  // Opens the world with that id afresh on the Worlds page ("Open world").
  std::function<void(adminScene&, const std::string& world)> openWorld;
  // The editor overlay of the current tab and pop-up, or none.
  std::function<adminOverlay*(adminScene&)> activeOverlay;
  // The Scaling tab's windows: open, their tick (true when a window took
  // it) and their draw.
  std::function<bool(adminScene&)> scalingPopupOpen;
  std::function<bool(adminScene&)> scalingPopupUpdate;
  std::function<void(adminScene&, Image&, double W, double H)> scalingPopupDraw;
  // The Worlds tab's world pop-ups: the open key (empty: none; only while
  // the chosen world's details are loaded), closing it, the world's name and
  // the content of a key the frame does not know by itself.
  std::function<std::string(adminScene&)> worldPopupKey;
  std::function<void(adminScene&)> closeWorldPopup;
  std::function<std::string(adminScene&)> worldPopupName;
  // Draws the content of a world pop-up into its pane; false when the key is
  // not one it knows (the frame then says there is nothing to show).
  std::function<bool(adminScene&, const std::string& key, struct pane&)> worldPopupDraw;
  // Runs when openTab leaves tab from for another one.
  std::function<void(adminScene&, int from)> tabLeft;
  // Runs when the page or window shown changes (place() from before): the
  // areas empty the message lines that belonged to it. Chained like made.
  std::function<void(adminScene&, const std::string& from)> placeLeft;
  // Runs on every new console scene before it starts: the areas' records,
  // added by addAreaRecords.
  std::function<void(adminScene&)> made;
};
inline adminAreaHooks adminAreas;
// Has the console run leave when the page or window shown changes, after
// what the areas installed before it asked for.
inline void onPlaceLeft(std::function<void(adminScene&, const std::string& from)> leave) {
  adminAreas.placeLeft = [before = adminAreas.placeLeft, leave = std::move(leave)](adminScene& s, const std::string& from) {
    if (before) before(s, from);
    leave(s, from);
  };
}
// Has every new console make an area's records, after those of the areas
// installed before it.
inline void addAreaRecords(std::function<void(adminScene&)> make) {
  adminAreas.made = [before = adminAreas.made, make = std::move(make)](adminScene& s) {
    if (before) before(s);
    make(s);
  };
}

struct adminScene : scene {
  Game& g;
  bool hide = false;  // the confidential-text switch
  int tab = tabUsers;
  bool menuOn = false;
  int menuAt = 0;     // index in adminTop of the open group; -1: the narrow page menu
  int pending = 0;    // console calls under way
  std::string status;
  bool statusBad = false;
  // The page and window the status line belongs to (place() as the last draw
  // saw it): the line is emptied when they change, and a late reply of an
  // act started elsewhere does not write into it.
  std::string statusAt;
  std::vector<nlohmann::json> alerts;           // the open high-priority alerts
  std::chrono::steady_clock::time_point alertsAt{};  // when they were last asked for
  std::int64_t selfID = 0;                      // the signed-in staff member's account id
  // Whether the staff member signs in with two-factor ("/api/me"); until the
  // answer is in it counts as yes (the server refuses a change without it).
  bool twoFactor = true;
  std::map<std::string, std::string> worldName;  // world id -> name, as pages learn them

  // The pages' records, one field per area, each made by its own room.
  std::shared_ptr<struct usersTab> users;
  std::shared_ptr<struct worldsTab> worlds;
  std::shared_ptr<struct newWorldTab> newworld;
  std::shared_ptr<struct reviewTab> review;
  std::shared_ptr<struct securityTab> security;
  std::shared_ptr<struct serversTab> servers;
  std::shared_ptr<struct alertBookTab> alertbk;
  std::shared_ptr<struct deletionsTab> deletions;
  std::shared_ptr<struct emailBounceTab> emailbk;
  std::shared_ptr<struct referralsTab> referrals;
  std::shared_ptr<struct flagsTab> flags;
  std::shared_ptr<struct emojiTab> emoji;
  std::shared_ptr<struct provTab> prov;
  std::shared_ptr<struct adminBansTab> bans;
  std::shared_ptr<struct historyTab> history;
  std::shared_ptr<struct itemsTab> items;
  std::shared_ptr<struct billingTab> billing;
  std::shared_ptr<struct premiumTab> premium;
  std::shared_ptr<struct memberRewardsTab> memberRew;
  std::shared_ptr<struct mailTplTab> mailTpl;
  std::shared_ptr<struct backupsTab> backups;
  std::shared_ptr<struct scalingTab> scaling;
  std::shared_ptr<struct globalQuestsTab> gquests;
  std::shared_ptr<struct dailyMasterTab> dailyM;
  std::shared_ptr<struct globalPacksTab> gpacks;

  std::optional<adminPop> gpop;  // the open generic pop-up

  // The width of the window in logical pixels as the last draw saw it
  // (splitView compares it with 900).
  double roomW = 0;
  // Held weakly by the calls' completions: a reply for a scene that is gone
  // is dropped.
  std::shared_ptr<char> life = std::make_shared<char>();

  explicit adminScene(Game& game) : g(game) {}
  ~adminScene() override;
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "adminScene"; }

  // GET "/api/me" (the staff member's id), the alerts, then the Users tab.
  void start();
  // Makes t current, closes the drop-down and the generic pop-up, and runs
  // the tab's opening action.
  void openTab(int t);

  // The alerts: asked for now (GET "/api/admin/alerts"); the bar at y top
  // on a W wide window, returning where the page begins.
  void loadAlerts();
  double drawAlerts(Image& dst, double top, double W);
  // The narrow layout (below 900 px): the bar (returns whether to leave and
  // where the alert bar begins) and the page menu.
  std::pair<bool, double> drawNarrowBar(Image& dst, double W);
  void drawNarrowMenu(Image& dst, double W);
  // The open group's drop-down under its button.
  void drawTopMenu(Image& dst, rect button, rect bar, double pad);
  // The pop-up window: whether one is open, its tick (true when it took
  // it), closing the generic one and drawing it.
  bool popupOpen();
  bool updatePopup();
  void closePop() { gpop.reset(); }
  void drawGenericPopup(Image& dst, double W, double H);
  // The world pop-ups of the Worlds tab in the same window.
  void drawWorldPopup(Image& dst, double W, double H);
  // The editor overlay of the current tab, when it has a window open.
  adminOverlay* openOverlay();
  // The confidential-text switch: its button in the top bar, and setting it
  // (kept in the settings file; a failed save still switches).
  void drawPrivacyToggle(Image& dst);
  void setHide(bool on);

  // One call to the login server's administrative interface in a background
  // task, with limit as its deadline and HTTP time-out; done runs on the UI
  // thread with the outcome (not for an answer 401 while this console is
  // current: that ends the session and shows the sign-in screen).
  void callT(std::chrono::seconds limit, std::string method, std::string path, std::optional<nlohmann::json> body,
             adminDone done);
  // The page and window shown now: the tab and the key of the window open
  // over it ("" for none).
  std::string place();
  // Puts text on the status line, in red when bad; with at given, only while
  // the console still shows that place (a late reply of a page left behind
  // says nothing on another).
  void say(std::string text, bool bad, std::optional<std::string> at = std::nullopt);
  // Why the staff member may change nothing now (the server's own words for
  // a sign-in without two-factor), or "" when changes may be asked for.
  // Pages say it before their question, and keep what was typed.
  std::string changeRefusal() const;
  // callT with 45 s.
  void call(std::string method, std::string path, std::optional<nlohmann::json> body, adminDone done);
  // Empties the status line, then calls; a failure goes to the status line
  // in red, a success to ok (when given).
  void act(std::string method, std::string path, std::optional<nlohmann::json> body,
           std::function<void(const nlohmann::json&)> ok);
};

// A new console scene for g (the settings' hide switch, the areas' records),
// started.
std::unique_ptr<adminScene> newAdminScene(Game& g);

// The text a page shows for a failed console call: the refusal's message,
// else its code, else the sign-in screen's wording of the failure.
std::string adminError(const auth::Error& err);
// Whether err is a refusal of the server; copies it to out when it is.
bool asAPI(const auth::Error& err, auth::APIError& out);

// Where a page shows how its orders went: the flag that marks one under way
// (null when the page keeps none), the message, and the flag that shows the
// message as a failure.
struct postLine {
  bool* busy = nullptr;
  std::string* msg = nullptr;
  bool* bad = nullptr;
};

// The completion of a page's order, the same on every page. It does nothing
// once page is gone; else line finds the page's fields, the busy flag goes
// off, and a failure's wording goes to the message in red and ends it. A
// success clears the red, shows done (when given; without it the message is
// then's to set) and runs then with the reply: the page's reload, or taking
// what came back. A line without a message says that the page shows
// something else now: only its busy flag (when given) goes off. (An answer
// 401 never comes here: callT ends the session first.)
template <class Page>
adminDone posted(std::weak_ptr<Page> page, std::type_identity_t<std::function<postLine(Page&)>> line,
                 std::optional<std::string> done,
                 std::type_identity_t<std::function<void(Page&, const nlohmann::json&)>> then = {}) {
  return [page = std::move(page), line = std::move(line), done = std::move(done),
          then = std::move(then)](adminReply r) {
    const auto held = page.lock();
    if (!held) return;
    const postLine at = line(*held);
    if (at.busy) *at.busy = false;
    if (!at.msg) return;
    if (!r) {
      *at.msg = adminError(r.error());
      *at.bad = true;
      return;
    }
    if (done) *at.msg = *done;
    *at.bad = false;
    if (then) then(*held, *r);
  };
}
// The same, given the page's record itself.
template <class Page>
adminDone posted(const std::shared_ptr<Page>& page, std::type_identity_t<std::function<postLine(Page&)>> line,
                 std::optional<std::string> done,
                 std::type_identity_t<std::function<void(Page&, const nlohmann::json&)>> then = {}) {
  return posted(std::weak_ptr<Page>(page), std::move(line), std::move(done), std::move(then));
}
// The same for a page whose fields live as long as the console s.
inline adminDone posted(adminScene& s, std::function<postLine()> line, std::optional<std::string> done,
                        std::function<void(const nlohmann::json&)> then = {}) {
  return posted(
      std::weak_ptr<char>(s.life), [line = std::move(line)](char&) { return line(); }, std::move(done),
      [then = std::move(then)](char&, const nlohmann::json& r) {
        if (then) then(r);
      });
}

}  // namespace qm::desk
