// The Options scene: five pages under a strip of tabs (notifications, time
// display, graphics, audio, language), and the notification settings that
// the play scene's options window also shows for the world being played.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/settings.h"
#include "core/game/world.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/timeshow.h"

namespace qm::desk {

struct pane;

// One column of the notification grid: a world, or "All worlds" (empty id).
struct notifyColumn {
  std::string id;
  std::string name;
};

// The kinds the grid lists when the server names none, in display order.
const std::vector<std::string>& notifyKinds();

// The notification settings of one Options scene (or of one in-world
// options window). Read and written on the UI thread only.
struct notifyPage {
  using clockFn = std::function<std::chrono::steady_clock::time_point()>;

  bool loading = false;
  bool busy = false;
  bool testing = false;
  std::optional<auth::NotifyView> view;  // none until the first good load
  auth::NotifyPrefs prefs;               // what is being edited
  std::vector<game::World> worlds;       // the joined worlds (Notifications page)
  std::string pick;                      // the world chosen in the grid's drop-down
  std::string only, onlyName;            // the in-world page's world
  bool dirty = false;
  int64_t rev = 0;
  std::chrono::steady_clock::time_point changedAt{};  // zero: never
  std::string status;
  bool bad = false;
  // After a failed save the page keeps its edits but saves again only once
  // the player edits again: a server that refuses would otherwise be asked
  // again every frame.
  bool heldAfterFailure = false;
  // The autosave's clock; unset, the steady clock (tests replace it).
  clockFn now;
  std::chrono::steady_clock::time_point clock() const { return now ? now() : std::chrono::steady_clock::now(); }

  // The choice shown in a cell: the world's own entry, else the kind's
  // all-worlds entry, else in-game only.
  auth::NotifyChannels cellOf(const std::string& column, const std::string& kind) const;
  // Flips one channel ("email", "push", anything else: in-game) of a cell.
  // A world keeps only the entries that differ from all worlds.
  void setCell(const std::string& column, const std::string& kind, std::string_view channel);
  // Marks an edit: the first one since the page was clean stamps changedAt.
  void markChange();
};

struct optionsScene : scene {
  bool audioDirty = false;
  std::string page;  // empty: "notifications"
  notifyPage notify;
  timeChoice choice;
  bool loading = false;
  bool busy = false;
  std::string status;
  bool statusBad = false;
  // Held weakly by the requests' completions.
  std::shared_ptr<char> life = std::make_shared<char>();

  void load(Game& g);
  void save(Game& g);
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "optionsScene"; }

  void drawTime(Game& g, pane& p);
  void drawLanguage(Game& g, pane& p);
  // The strip of page tabs at (x, y); a click switches the page. Returns its height.
  double drawPageTabs(Image& dst, double x, double y, double width);

  // Notification settings (notify.cpp).
  void loadNotify(Game& g);
  // Whether the notification settings are here to show; if not, draws the
  // loading line or the failure with its "Try again".
  bool notifyShown(Game& g, pane& p);
  void autoSaveNotify(Game& g);
  void saveNotify(Game& g);
  void drawNotify(Game& g, pane& p);
  void drawNotifyWorld(Game& g, pane& p);
  void drawNotifyGrid(Game& g, pane& p, const std::vector<notifyColumn>& columns, bool testButton);
  void pushTest(Game& g);
  void sendPushTest(Game& g);  // the request itself, once registration allows it
  void pushAsk(Game& g);

  // Geometry on g's window for the page shown (tests and the tour use it).
  std::string pageShown() const { return page.empty() ? "notifications" : page; }
  rect panel(const Game& g) const;
  double foot() const;
  rect saveButton(const Game& g) const;  // empty on pages without Save
  rect back(const Game& g) const;
  // The message shown under the pane: the Notifications page's own there.
  std::pair<std::string, bool> message() const;
};

// A new Options scene on the Notifications page, already loading.
std::unique_ptr<optionsScene> newOptionsScene(Game& g);

// That moment as the choice shows it: the time of day with seconds, then the zone's name.
std::string exampleText(const timeChoice& c, int64_t ms);
// Whole days, else whole hours, else minutes, in the plural forms of the language.
std::string gapText(int minutes);
// Why e-mail cannot reach the account, as the player reads it.
std::string emailWhyText(std::string_view reason);

// Switches the interface language (English when code has no table),
// renames the play scene's objects and keeps the code in force in the
// settings file.
void chooseLanguage(Game& g, std::string_view code);
// Puts the current language's object names into the play scene's rules
// catalog, when the play scene is current and has one.
void relocalize(Game& g);

// The tick box of the notification pages, centred in r: whether the pane's
// click fell on r (only when enabled).
bool tick(pane& p, bool on, bool enabled, bool dim, rect r);
// A tick box with its label in the pane's row flow: the new value.
bool tickLabel(pane& p, std::string_view label, bool on, bool enabled);

// Points the play scene's in-world options pages (notifications, audio) at
// this room's code.
void installOptionsHooks();

}  // namespace qm::desk
