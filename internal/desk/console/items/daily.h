// The daily sign-in reward editor: one for the master copy (the tab "Daily
// rewards (master)") and one for the world shown in the world page's pop-up
// "w.daily". It loads the setup, keeps the form's values in the kit under
// ids beginning "dl." (held for one editor at a time, dlOwner), reads them
// back every frame, checks the setup, and posts it on Save; every reply is
// the whole document again. Its chain window and the report of all days
// are overlays over the console.
//
//   dailyEditor& ed = *s.worlds->dl;
//   ed.draw(s, p, world);            // every frame, in the "w.daily" pop-up
//   ed.drawBody(s, p);               // the master tab's page
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/quests/rewards.h"

namespace qm::desk {

struct pane;
struct dailyEditor;

// The limits of a setup.
inline constexpr int dlMostChains = 12;
inline constexpr int dlMostDays = 366;
inline constexpr int dlMostIDChars = 24;
inline constexpr int dlMostItemKinds = 6;
inline constexpr std::int64_t dlMostMonths = 24;
inline constexpr std::int64_t dlMostQMC = 1000000;
inline constexpr std::int64_t dlMostAmount = 999999999;
inline constexpr std::int64_t dlMostItemCount = 100000;
inline constexpr int dlMostAway = 365;
// The days a chain read without any gets, and a new chain starts with.
inline constexpr int dlEmptyChainDays = 14;

// One day: the premium row (premium accounts claim both) and the regular row.
struct dlDay {
  dlReward Prem;
  dlReward Reg;
};

struct dlChain {
  std::string ID;
  std::string Name;
  std::string End = "finish";  // "finish" or "restart"
  std::vector<std::string> Needs;  // chains to be done first; empty: open to everyone
  bool Any = false;                // one of Needs is enough
  std::vector<dlDay> Days;
  bool saved = false;   // came from a stored setup: the id is fixed
  bool idAuto = false;  // the id is still made from the name
  std::string lastGen;  // the id last made from the name

  // The day's premium reward for who "p", else its regular one.
  dlReward& reward(int day, std::string_view who);
};

// A setup as read: its chains, returning chain and away days (as stored,
// 0 when missing).
struct dlParsed {
  std::vector<dlChain> chains;
  std::string ret;
  std::int64_t away = 0;
};
dlParsed dlParse(const nlohmann::json& setup);

// The canonical text of a setup for the same-as-the-master check: the
// switch left out, ends other than "restart" as "finish", chains without
// days as 14 empty days, reward numbers of 0 or below as absent.
std::string dlCanon(const nlohmann::json& setup);

// One part of a widget id: a text, or a number in decimal.
struct dlidPart {
  std::string s;
  dlidPart(const char* v) : s(v) {}
  dlidPart(std::string_view v) : s(v) {}
  dlidPart(const std::string& v) : s(v) {}
  dlidPart(int n) : s(std::to_string(n)) {}
};
// "dl" and each part after a ".": dlid({"pre", 3}) is "dl.pre.3".
std::string dlid(std::initializer_list<dlidPart> parts);

// The setup to save, or the first problem (then setup is null).
struct dlBuilt {
  nlohmann::json setup;
  std::string problem;
};

// One shown line of a reward, with its removal and its new amount.
struct dlLine {
  std::string text;  // "250 food", "3 x Axe", "2 months of membership"
  std::function<void(dlReward&)> drop;
  std::string key;  // "food", ..., "item:" + id, "months", "qmc", "score"
  std::int64_t n = 0;
  std::string rest;  // the words after the number
  std::int64_t max = 0;
  std::function<void(dlReward&, std::int64_t)> set;
};

// What can still be added to a reward.
struct dlOffer {
  std::vector<opt> kinds, res, items, other;
};

// A typed whole number from 1 to max, or 0 and the reason.
struct dlTyped {
  std::int64_t n = 0;
  std::string why;
};
dlTyped dlNumber(const std::string& id, std::int64_t max, std::string_view what);

// The text without the white space around it; the whole base-10 number
// that the trimmed text is, or none.
std::string dlTrim(std::string_view s);
std::optional<std::int64_t> dlWhole(std::string_view s);

// The width of day i's tab ("Day %d" at 14 px and the room for two marks).
double dlTabW(int i);

// The pieces of the editor that the master copy's room brings; an unset one
// does nothing.
struct dailyEditorParts {
  // "Copy from master" of a world's editor.
  std::function<void(dailyEditor&, adminScene&)> copyFromMaster;
  // "Make existing players eligible..." for a saved chain of a world.
  std::function<void(dailyEditor&, adminScene&, const dlChain&)> eligible;
};
inline dailyEditorParts dailyParts;

struct dailyEditor : adminOverlay {
  std::string world;  // "master" for the master copy
  nlohmann::json data;  // the kept parts of the replies (null until the first)
  std::string err;      // the last failed load's text
  bool busy = false;
  std::string msg;
  bool bad = false;
  bool loaded = false;
  bool on = false;
  std::vector<dlChain> chains;
  std::string ret;
  std::int64_t away = 0;
  int sel = 0;
  std::string problem;
  bool chainOpen = false;
  bool report = false;
  int day = 0;
  int tabFirst = 0;
  int tabSeen = -1;
  std::map<std::string, std::string> addMsg;  // by section, "p" or "r"
  std::string editKey;
  bool master = false;
  nlohmann::json mrep;  // a world editor's copy of the master's last reply
  std::string same;     // "same", "own" or empty
  std::string copyNote;
  std::string savedKey;
  bool forceDirty = false;
  bool dirty = false;
  std::vector<nlohmann::json> itemsList;  // the master's item choices ({"value", "name"})
  // The setup as last built for the page, with what it was built from: it is
  // built (and its change-check text made) again only when one of those changed.
  struct shownSetup {
    bool made = false;
    std::vector<dlChain> chains;
    std::string ret;
    bool on = false, master = false;
    std::int64_t away = 0;
    dlBuilt built;
    std::string key;
  } shown;
  // A chain's report lines and day choices as last made, with the days and
  // item names they were made from.
  struct shownDays {
    bool made = false;
    std::vector<dlDay> days;
    std::vector<opt> items;
    std::vector<std::string> report;
    std::vector<opt> choices;
  } shownChain;
  // The editor's loads, keyed by world: a reply for a world no longer
  // wanted, or one that a newer load replaced, is dropped. Its follow-ups
  // and posts are numbered by the same count.
  poller loads;
  // The question this editor has on screen about the world it shows (alive
  // while the dialog is open), and that world.
  std::weak_ptr<const char> asking;
  std::string askingWorld;

  dailyEditor();
  explicit dailyEditor(bool masterCopy);
  dailyEditor(const dailyEditor&) = delete;
  dailyEditor& operator=(const dailyEditor&) = delete;
  ~dailyEditor() override;

  // Back to a zero editor (master kept as given) showing w; replies still on
  // their way are dropped.
  void reset(std::string w, bool masterCopy);

  // ---- the document ----
  std::string path() const;  // empty for a world id that cannot be a path segment
  void load(adminScene& s, const std::string& id);
  void post(adminScene& s, nlohmann::json body, std::string done);
  void apply(const nlohmann::json& reply);
  void take(const nlohmann::json& setup);
  void fillAll();
  void fillChain();
  void read();
  // Takes the selected chain's typed id: the other chains' needs and the
  // returning chain that named its old id name the new one.
  void commitID();
  dlBuilt collect();
  // collect for the page: read, then the kept build while nothing it is made
  // from changed (its change-check text beside it in shown.key).
  const dlBuilt& collectShown();
  // The kept report lines and day choices of chain c, made again when its
  // days or the item names changed.
  const shownDays& chainWords(const dlChain& c);
  dlBuilt build() const;
  std::string key() const;
  // The change-check text of a built setup or problem.
  static std::string keyOf(const dlBuilt& b);
  void recompare();
  // Asks text in the kit's dialog about the world shown; yes runs on OK.
  void askAbout(std::string_view text, std::string_view ok, std::string_view kind, std::function<void()> yes);
  // Closes that question once the editor or the Worlds page shows another
  // world: its answer would act on a world no longer in view.
  void closeStaleQuestion(adminScene& s);
  std::string makeID(std::string_view name, int self) const;
  std::vector<opt> itemOpts() const;
  std::string itemName(const std::string& id) const;
  // The kept "data" member, or null.
  const nlohmann::json& kept(std::string_view k) const;

  // ---- the page and the windows ----
  void draw(adminScene& s, pane& p, const nlohmann::json& worldRec);
  void drawBody(adminScene& s, pane& p);
  std::string nameOf(const std::string& id) const;
  void openChain(int index);
  void drawChainWindow(adminScene& s, pane& p);
  void drawDayTabs(pane& p, dlChain& c);
  void closeTopOverlay() override;
  void drawOverlays(adminScene& s, Image& dst, double W, double H) override;
  bool overlayOpen() const override;

  // ---- days and rewards ----
  void drawDay(pane& p, dlChain& c);
  void drawSection(pane& p, dlChain& c, std::string_view who, std::string_view title);
  std::vector<dlLine> dlLines(const dlReward& r) const;
  std::string dlWords(const dlReward& r) const;
  void drawReport(pane& p, const dlChain& c);
  dlOffer offer(const dlReward& r) const;
  std::string addReward(dlReward& r, std::string_view who, std::string_view kind);
  void resetAdd(std::string_view who);
  void drawLineNumber(pane& p, dlReward& r, std::string_view who, std::string_view title, const dlLine& line);
  void setLength(dlChain& c, int n);
  void removeChain(int index);
};

// The editor whose values the "dl." widgets hold; none at start.
inline dailyEditor* dlOwner = nullptr;

// A square arrow button over r with the key button's looks; runs action
// when enabled and clicked.
void drawArrow(pane& p, std::string_view sign, std::string_view key, bool enabled, const std::function<void()>& action,
               rect r);
// The day mark at (cx, cy): filled of radius 4.5, else a ring of radius 4
// with a 1.5 px line (logical pixels, scaled by the UI scale).
void dlMark(Image& dst, RGBA c, bool filled, double cx, double cy);

// Whether a reward gives something.
bool dlGives(const dlReward& r);
// Whether two days, or two chains, hold the same values for everything a
// built setup reads of them.
bool dlSameDays(const std::vector<dlDay>& a, const std::vector<dlDay>& b);
bool dlSameChains(const std::vector<dlChain>& a, const std::vector<dlChain>& b);

}  // namespace qm::desk
