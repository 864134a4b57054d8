// The castle-area screen: a full-window grid of one zone's castle areas on
// which the player picks a free one and confirms it. It knows nothing of what
// the choice is for: the flow that opens it (joining a world, founding or
// moving a castle) gives it a title, the first grid and three functions, and
// keeps it in one field while it is open, calling update and draw every frame.
//
// The host's side: refresh reads the grid again and calls the completion on
// the UI thread (never asked again before that); found is called once per
// confirmation after busy was set, and on failure the host clears busy,
// drops sel and sets the notice ("area_taken" also sets next to the zero time
// so that the grid is read again at once); back means the player left.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/game/areas.h"
#include "core/game/errors.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;

// A press on the phone's grid: where it began, where the pointer was last,
// and whether it became a drag.
struct areaPress {
  bool active = false, moved = false;
  double x = 0, y = 0;
  double lastX = 0, lastY = 0;
};

// The phone's grid view: the view rectangle, the cell side at zoom 1, and
// the lines of the key and the notice.
struct areaView {
  rect view;
  double base = 0;
  double keyY = 58, noticeY = 84;
};

struct areaScreen {
  using clockPoint = std::chrono::steady_clock::time_point;
  using completion = std::function<void(std::expected<game::ZoneAreas, game::Failure>)>;

  std::string title;
  std::string zoneName;  // from the first grid only
  bool settler = false;  // settler wording and the "Your own castle" key row
  bool moving = false;   // the wording of moving a castle
  std::function<std::vector<std::string>(game::Area)> cLines;  // the confirmation's lines when moving
  game::ZoneAreas m;
  std::optional<game::Area> hover;  // under the pointer this frame, while nothing is selected
  std::optional<game::Area> sel;    // chosen, awaiting confirmation
  std::string notice;
  bool noticeBad = false;
  bool busy = false;   // confirmed; the host's request runs
  bool fresh = false;  // chosen in this frame: the confirmation ignores its buttons once
  clockPoint next{};   // when the grid is read again; the zero time: at once
  bool asking = false;
  std::function<void(completion)> refresh;
  std::function<void(game::Area)> found;
  std::function<void()> back;
  std::function<clockPoint()> now;  // the system's steady clock when unset
  // Held weakly by the re-read's completion.
  std::shared_ptr<char> life = std::make_shared<char>();
  // The phone's zoom (at least 1; 1 shows the whole zone across the view),
  // the grid's offset in the view and the press under way.
  double zoom = 1;
  double panX = 0, panY = 0;
  areaPress press;

  clockPoint clock() const;
  void setMap(game::ZoneAreas grid);
  void update(Game& g);
  void draw(Game& g, Image& dst);
  void drawConfirm(Game& g, Image& dst);
  // The grid's geometry on a W × H window: the cell side and the grid side.
  static double cellSide(double W, double H, int64_t size);

  // ---- the phone (Mobile): a zoomable, pannable grid with a key and a notice ----
  void drawPhone(Game& g, Image& dst);
  // (28, 124, W − 32, H − 244) and a base cell of max(4, floor((W − 32) / Size)).
  areaView areaPhoneView(const Game& g) const;
  // The cell side now: min(zoom, max(1, 70 / base)) × base (a zoom below 1 becomes 1).
  double areaCell(double base);
  // Centres the grid on an axis it fits, else keeps the view covered.
  void clampPan(int64_t size, rect view, double cell);
  // Zooms by factor about the point (px, py), which keeps its grid point.
  void zoomAt(int64_t size, rect view, double base, double px, double py, double factor);
  // Whether a touch at the logical point is a raw press for the grid.
  bool touchGrab(const Game& g, int x, int y) const;
  // The area's colour and whether it is hatched.
  std::pair<RGBA, bool> cellFill(game::Area a) const;
  void phoneInput(Game& g, rect view, double base);
  void tap(Game& g, rect view, double base, double x, double y);
};

std::shared_ptr<areaScreen> newAreaScreen(std::string title, bool settler, std::function<void(areaScreen::completion)> refresh,
                                          std::function<void(game::Area)> found, std::function<void()> back,
                                          game::ZoneAreas first,
                                          std::function<areaScreen::clockPoint()> now = nullptr);

// The area of a size × size grid at (gx, gy), gw × gh, with cells of side
// cell under the point (px, py), taken in whole pixels; row 0 is at the bottom.
std::optional<game::Area> areaAt(int64_t size, double gx, double gy, double gw, double gh, double cell, double px,
                                 double py);
// The thin diagonal of taken and Ruined areas, hard-edged at every size:
// from (left + 1, top + side − 1) up to (left + side − 1, top + 1).
void areaHatch(Image& dst, double left, double top, double side);
// The hover text of one area.
std::string describeArea(game::Area a, bool settler, const game::ZoneAreas& m);

}  // namespace qm::desk
