// The Worlds tab: the world list beside the selected world's page, and the
// record that every tool of a world keeps its state in. One worldsTab per
// console scene (adminScene::worlds), made by this room; the New world and
// World history tabs draw beside the same list.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/accounts/bans.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/logs.h"
#include "internal/desk/console/worlds/nearline.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;
struct accessEditor;

// What a world card's height was worked out from when it was last laid
// out: a card out of the list's view whose inputs are all the same again
// only moves the list on by its height.
struct cardPlace {
  nlohmann::json rec;     // the world record
  nlohmann::json update;  // its update record from the later areas (null without them)
  bool canary = false;
  bool known = false;  // laid out since the list's measures last changed
  double h = 0;        // from the card's top after its opening new line to the next card's
};
// The measures every card of the list is laid out with: a change of any
// forgets every card's height.
struct cardMeasures {
  double w = 0, ind = 0, scale = 0;
  bool tight = false, touch = false, hide = false;
  std::shared_ptr<const void> font;  // the font of the moment (held, so that its address stays its own)
  bool operator==(const cardMeasures&) const = default;
};

struct worldsTab {
  std::vector<nlohmann::json> list;  // the world records of the last list reply, in its order
  bool loaded = false;               // a list reply (success or failure) has come
  std::chrono::system_clock::time_point at{};  // when the last list load began
  int listLoads = 0;  // list loads in flight; of overlapping ones the last reply to arrive wins
  std::string sel;                       // the selected world; empty: none
  std::optional<nlohmann::json> detail;  // the last detail reply for sel
  std::string err;                       // the last detail load's failure
  std::string msg;                       // the tab's status line
  bool msgBad = false;
  nearLine msgLine;                      // the control the status line answers, drawn under it
  std::string panel;  // the open world pop-up ("logs", "plan", "access", ...); empty: none
  std::map<std::string, bool> canarySeen;
  bool canaryBusy = false;
  bool itemsBusy = false;
  std::string page;  // the page in place of the world page: "", "actions", "settings", "massmail"
  std::unique_ptr<logPanel> logs;        // the world's log viewer, made on first opening
  std::unique_ptr<accessEditor> access;  // the "access" pop-up's editor
  std::optional<nlohmann::json> plan;    // the launch plan of the "plan" pop-up
  // The records of the world's tools, each made and read by the page that
  // owns it (some in this room, some in the console's later areas).
  std::shared_ptr<struct inactiveState> inact;
  std::shared_ptr<struct mileState> mil;
  std::shared_ptr<struct staffPicker> picker;
  std::string hungerW;
  std::shared_ptr<struct zonesState> zones;
  std::shared_ptr<struct zoneMapState> zmap;
  std::shared_ptr<struct invasionState> inv;
  std::shared_ptr<struct apocTab> apc;
  std::shared_ptr<struct endTab> ewd;
  std::shared_ptr<struct winTab> win;
  std::shared_ptr<struct massTab> mass;
  std::shared_ptr<struct hillTab> hil;
  std::shared_ptr<struct eventsTab> evt;
  std::shared_ptr<struct stagesState> stg;
  std::shared_ptr<struct questEditor> qe;
  std::shared_ptr<struct dailyEditor> dl;
  std::shared_ptr<struct worldPacks> wpk;
  std::shared_ptr<struct updateTab> upd;
  std::shared_ptr<struct schedState> sch;
  std::shared_ptr<struct ruleBookState> rules;  // the worlds' rule books (rules.h)
  staffActionsRec staffActs;  // the selected world's staff actions (and their failure)
  std::vector<cardPlace> cardPlaces;  // the list's cards as last laid out, in the list's order
  cardMeasures cardsAt;

  worldsTab();
  ~worldsTab();

  // Every update while the tab is Worlds, New world or World history: the
  // list again once it is more than 30 s old.
  void tick(adminScene& s);
  // Opening the Worlds tab: the list, and the selected world again.
  void load(adminScene& s);
  // The list (and the update state of every world) from the server.
  void loadList(adminScene& s);
  // Selects world id and loads its detail; fresh (or another world) first
  // drops what the page showed of the old selection.
  void open(adminScene& s, const std::string& id, bool fresh);
  // Whether the list shows world id as a planned world.
  bool isScheduled(const std::string& id) const;
  // The selected world's record: detail's "world", or an empty object.
  const nlohmann::json& world() const;
  // POSTs body to the selected world's path (beginning "/"); the status line
  // then shows doneText of the reply in green, or the refusal in red, under
  // the control at (the note key of the button asked from; "" for the page's
  // own place).
  void act(adminScene& s, std::string path, nlohmann::json body,
           std::function<std::string(const nlohmann::json&)> doneText, std::string at = {});
  // A change of world `of` succeeded with text: the status line, the
  // selected world again and the list.
  void result(adminScene& s, const std::string& of, const std::string& text);
  // The tab: the list beside the page of the selected world or of the tab.
  void draw(adminScene& s, Image& dst, rect area);
  void drawList(adminScene& s, Image& dst, rect r);
  void drawCard(adminScene& s, pane& p, const nlohmann::json& m);
  // The card of list[i] at the pane's place: drawn where it shows in the
  // pane's view (or with paneShowAll), else only passed by its height when
  // nothing it is laid out from has changed since it was last laid out.
  void placeCard(adminScene& s, pane& p, std::size_t i);
  // The selected world's page (and the pages that take its place).
  void drawDetail(adminScene& s, Image& dst, rect r);
  void drawWorldPage(adminScene& s, pane& p, const nlohmann::json& m);
  // Opens world pop-up name, or closes it when it is the open one.
  void togglePanel(const std::string& name);
  // The world pop-up's content for panel key; false for a key it has none for.
  bool drawPopup(adminScene& s, const std::string& key, pane& p);
  // The status line at the page's or pop-up's own place, unless it stood
  // under its control already; and under control key, when it answers it.
  void drawStatus(pane& p);
  void drawStatusAt(pane& p, std::string_view key);
  // Says text on the status line, under control at ("" for the page's own place).
  void tell(std::string text, bool bad, std::string at = {});

  // Switches and limits: each asks in the kit's modal, then changes the
  // selected world through act. change is {"paused": b} or {"closed": b}.
  void askState(adminScene& s, const nlohmann::json& m, const nlohmann::json& change);
  void askMembershipPause(adminScene& s, const nlohmann::json& m, bool pause);
  void askCap(adminScene& s, const nlohmann::json& m);
  void askDormant(adminScene& s, const nlohmann::json& m);
  void askMaxCastles(adminScene& s, const nlohmann::json& m);
  // One limit's question: on OK the typed text is checked against l (a
  // failure goes to the status line and sends nothing), then sent.
  void askLimit(adminScene& s, const struct worldLimit& l, const std::string& text, const char* hint,
                std::function<std::string(const nlohmann::json&)> done, std::string at);

  // Premium access: the pop-up's opening (from the saved schedule) and body.
  void openAccess(const nlohmann::json& m);
  void drawAccess(adminScene& s, pane& p, const nlohmann::json& m);

  // The World actions page.
  void drawActionsPage(adminScene& s, pane& p, const nlohmann::json& m);

  // The World settings page; opening one of its pop-ups (or closing it when
  // it is the open one) with the preset of its widgets; the tiered
  // protection question.
  void drawSettingsPage(adminScene& s, pane& p, const nlohmann::json& m);
  void flipPopup(const std::string& name, const std::function<void()>& preset);
  void askTiers(adminScene& s, const nlohmann::json& m);
  // The settings page's pop-ups: hunger, queue sizes, training times.
  void drawHunger(adminScene& s, pane& p, const nlohmann::json& m);
  void drawQueues(adminScene& s, pane& p, const nlohmann::json& m);
  void drawTrains(adminScene& s, pane& p, const nlohmann::json& m);
  // Active and inactive players: the counts (list false) or a page of the
  // inactive ones from offset, of world id; a reply for a world no longer
  // selected, or opened anew since, goes nowhere.
  void loadInactive(adminScene& s, const std::string& id, int offset, bool list);
  void drawInactive(adminScene& s, pane& p, const nlohmann::json& m);
  // The staff list (the "Add or change staff..." button opens the picker)
  // and the flagged actions with the staff actions of world.
  void drawStaff(adminScene& s, pane& p);
  void drawFlagged(adminScene& s, pane& p, const std::string& world);
  // Milestone averages of world id: loaded afresh (a reply for a world the
  // page no longer shows goes nowhere), and the page, which loads them on
  // its first drawing for a world.
  void loadMilestones(adminScene& s, const std::string& id);
  void drawMilestoneAverages(adminScene& s, pane& p, const nlohmann::json& world);
  // Zones: world id's zones record (dropped when another world is selected
  // by then), the Zones page, and a change of the selected world's zones
  // ("flag" or "create") reported on the status line with doneText.
  void loadZones(adminScene& s, const std::string& id);
  void drawZones(adminScene& s, pane& p, const nlohmann::json& world);
  void zoneChange(adminScene& s, nlohmann::json body, std::string doneText);
  // A click on a zone's row of world m (onSwitch: on its New players
  // cell): the switch's question where the cell is a switch, else the
  // zone's map; nothing while the world is offline.
  void zoneRowClick(adminScene& s, const nlohmann::json& m, const nlohmann::json& zone, std::int64_t threshold,
                    bool onSwitch);
  // The zone map: opening zone of world id in the generic pop-up, a change
  // of it (text makes the status line from the reply), whether its world is
  // online (a world the list lacks counts as online), and the pop-up's body.
  void openZoneMap(adminScene& s, const std::string& id, int zone);
  void zoneMapDone(adminScene& s, const std::string& id, int zone, nlohmann::json body,
                   std::function<std::string(const nlohmann::json&)> text);
  bool zoneMapOnline() const;
  void drawZoneMap(adminScene& s, pane& p);

  // Planned worlds: the plan form (empty for rec none, else that plan's),
  // its drawing and save, a plan's page and its launch.
  void openSchedForm(adminScene& s, const nlohmann::json* rec);
  void drawSchedForm(adminScene& s, pane& p);
  void saveSched(adminScene& s, const nlohmann::json& body);
  void drawScheduled(adminScene& s, pane& p, const nlohmann::json& m);
  void askLaunchSched(adminScene& s, const std::string& id, const std::string& name, std::int64_t opensAt);
};

// ---- texts of a world record ----

// "412 / 1,000"-style "%d / %d" of registered and cap, or "%d (no cap reported)".
std::string capText(const nlohmann::json& m);
// "1x (standard)" for a speed of 1 or less, else "%dx" of its whole part.
std::string speedText(const nlohmann::json& m);
// The players online now: (count, whether the world reports it).
std::pair<std::int64_t, bool> onlineNow(const nlohmann::json& m);
// Players online now in all worlds of the list, and in how many worlds.
std::pair<std::int64_t, int> onlineTotal(const std::vector<nlohmann::json>& list);
// registered / cap, 0 without a cap.
double fillOf(const nlohmann::json& m);
// The fill meter's colour: green, gold from 0.85, red from 1.
RGBA fillColour(double fill);
// A planned world's opening moment in UTC: "Tue 5 Mar 14:30".
std::string utcMoment(std::int64_t ms);
// The card's dim line under its tags.
std::string cardInfo(const nlohmann::json& m);
// The card's tags in order, each with its colour.
std::vector<std::pair<std::string, RGBA>> cardTags(adminScene& s, const nlohmann::json& m);
// Whether the record holds key with a value other than null.
bool present(const nlohmann::json& m, const char* key);
// Whether m is a world that reports its switches: online, with "closed".
bool knownWorld(const nlohmann::json& m);
// "warned after %d days away; ..." or "never (off)".
std::string dormantText(const nlohmann::json& days);
// The number, or "no limit".
std::string castlesText(const nlohmann::json& n);

// ---- switches and limits ----

// One limit a world's page sets: the path and body key, the accepted range
// (commas: every "," is dropped first) and the message when the typed text
// is refused.
struct worldLimit {
  const char* path;
  const char* key;
  std::int64_t lo, hi;
  bool commas;
  const char* fail;
};
extern const worldLimit capLimit, dormantLimit, castlesLimit;
// The text with the ASCII white space at either end trimmed, read as a
// whole decimal number (a sign allowed); none when it does not read or lies
// outside the 64-bit range.
std::optional<std::int64_t> atoiTrim(std::string_view text);
// The typed value of limit l, or none when it is refused.
std::optional<std::int64_t> readLimit(const worldLimit& l, std::string_view text);
// The done text of a "/state" reply.
std::string stateDone(const nlohmann::json& reply);

// "/api/admin/worlds/<id>" + rest, the id one escaped segment; none for an
// id that cannot be one.
std::optional<std::string> worldCallPath(const std::string& id, std::string_view rest);
// "/api/admin/scheduled/<id>" + rest, the same way.
std::optional<std::string> worldPlanPath(const std::string& id, std::string_view rest);

}  // namespace qm::desk
