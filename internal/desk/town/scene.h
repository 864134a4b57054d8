// The Vodu Zivaruruv scene: loads the account's excursion record, shows its
// town in a town view, sends the player's town actions (build, place, store)
// from the resource bar's panels, switches how the build zones show, and
// shows the record page of what every world adds up to. It runs as the
// application's scene (from the world chooser) or hosted in the play scene.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/mailbox.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/town/view.h"

namespace qm::desk {

struct spotChoice {
  std::string label;
  int stored = 0;  // the stored building to place; 0 for a new one
  std::string kind;
};

struct excursionScene : scene {
  std::shared_ptr<capitalView> view;
  std::function<void(Game&)> back;
  std::optional<auth::Excursion> rec;
  bool loading = false;
  std::string err;
  bool show = false;
  std::string zones;
  double scroll = 0;
  std::string world;
  bool super = false;
  bool townBusy = false;
  std::string townErr;
  rect panelR;
  std::string login, token;  // a persona's address and token, kept in memory only

  // Loads and actions are numbered: an answer older than one already
  // applied is dropped (its flags still follow it).
  uint64_t loadSeq = 0, loadApplied = 0, actSeq = 0, actApplied = 0;
  int loadsOut = 0, actsOut = 0;
  std::shared_ptr<char> life = std::make_shared<char>();

  void load(Game& g);
  void got(Game& g, auth::Excursion r);
  void townAct(Game& g, const auth::TownAction& a);
  void leave(Game& g);
  bool still(const capitalView* v) const { return v && view.get() == v; }
  // still, held weakly: for the view's background results.
  viewStill stillCheck();
  bool touchGrab(Game& g, int x, int y);
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "excursionScene"; }
  void drawBefore(Game& g, Image& dst);
  void drawRecord(Game& g, Image& dst);
  void setZones(Game& g, const std::string& mode);

  // ---- the resource bar and panels ----
  const auth::ExcursionTown* town() const { return view ? view->town.get() : nullptr; }
  std::string townKindName(const std::string& key) const;
  std::vector<std::string> barItems() const;
  double barWidth() const;
  rect barRect(const Game& g) const;
  void drawBar(Game& g, Image& dst);
  bool panelFrame(Image& dst, const std::string& title, rect r);
  void drawBuildingPanel(Game& g, Image& dst);
  void drawPanelErr(Image& dst, rect r);
  std::vector<spotChoice> spotChoices(const std::string& size) const;
  void drawSpotPanel(Game& g, Image& dst);
};

// The scene for the signed-in account; it starts loading at once.
std::unique_ptr<excursionScene> newExcursionScene(Game& g, std::function<void(Game&)> back);
// The same as another account: every request to login with token.
std::unique_ptr<excursionScene> newExcursionSceneAs(Game& g, std::function<void(Game&)> back, const std::string& login,
                                                    const std::string& token);

// The scene's metrics: margin, control height and Back width.
struct excMetrics {
  double pad, H, backW;
};
excMetrics excMetricsFor(const Game& g);
rect recordRect(const Game& g);
rect zonesRect(const Game& g);
std::string zoneModeLabel(const std::string& mode);
// Where the panels go: min(700, w − 24) wide, centred, 44 above the bottom.
rect townPanelRect(const Game& g, double height);

// The record page's lines for the picked world (empty for all worlds).
std::vector<std::string> excursionLines(const Game& g, const auth::Excursion* r, const std::string& world);
std::vector<std::string> excursionStatLines(const Game& g, const auth::ExcursionStats& s, const std::string& indent);
// The display name of a building role: the object of that role with the
// lowest id, else the key itself.
std::string excursionRoleName(const Game& g, const std::string& key);
// "16 Sep 2025": day, English month, year in the local time zone.
std::string keptDate(int64_t ms);

inline constexpr RGBA excErrColour{224, 112, 96, 255};

}  // namespace qm::desk
