// The tutorial that leads a new player through the first minutes of a world.
// The world server keeps whether it runs and which step the player reached;
// the client holds the step table, runs the current step every update, locks
// the rest of the screen while a step waits for the player, and reports each
// step reached, the end and a skip. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/windows.h"

namespace qm::game {
struct Result;
}  // namespace qm::game

namespace qm::desk {

struct Game;

// The server's view of the tutorial (the "tutorial" order's answer).
struct tutView {
  std::string State;  // "active" while it runs; anything else: it does not
  int64_t Step = 0;
  std::map<std::string, std::string> Quests;  // quest ids by purpose
  std::string Military;                        // the race's military building role
  int64_t Unit = 0;                            // the first troop's object type
  bool Ruined = false;                         // the lesson has a fight with a Ruined foe
};

// A cell the server suggests for a building ("tutorial_spot").
struct tutSpot {
  int64_t X = 0, Y = 0;
  std::string Role;
  int64_t Nodes = 0;
  std::string Resource;
  int64_t BonusPct = 0;
  bool Water = false;
  int64_t WaterPct = 0;
};

// The Ruined creature of the first fight ("tutorial_ruined").
struct tutFoe {
  int64_t X = 0, Y = 0, StandX = 0, StandY = 0, Range = 0;
};

// One step of the table. Every function may be empty: no text, no
// rectangles, no action, never done.
struct tutStep {
  using rects = std::function<std::vector<rect>(playScene&)>;
  std::string key;
  std::string next;  // the continue button's label; empty: none
  std::function<std::string(playScene&)> text;
  rects show;   // lit, not clickable
  rects click;  // lit, framed, clickable
  rects order;  // map tiles where a right-click order passes
  std::function<void(playScene&)> enter;
  std::function<void(playScene&)> keep;
  std::function<bool(playScene&)> done;
  bool free = false;
  bool hello = false;
  std::function<std::string(playScene&)> quest;
};

using tutClock = std::chrono::steady_clock;
// The tutorial's clock (tests replace it).
inline std::function<tutClock::time_point()> tutNow = [] { return tutClock::now(); };

struct tutorialRun {
  bool asked = false;
  tutView view;
  std::vector<tutStep> steps;
  bool built = false;  // the table was built (it may be empty)
  int idx = 0;
  bool entered = false;
  tutClock::time_point enteredAt{};
  tutClock::time_point pickedAt{};
  int sent = 0;
  std::map<std::string, tutSpot> spots;
  std::map<std::string, bool> spotAsked;
  std::map<std::string, int64_t> bld;
  int goal = 0;
  std::map<std::string, bool> claimSeen;
  winBox box;
  rect winR;
  std::vector<rect> clicks;
  std::vector<rect> orders;
  int64_t unitID = 0;
  std::optional<tutFoe> foe;
  int64_t foeID = 0;
  bool trained = false;
  bool training = false;
  bool foeAsked = false;
  bool foeFailed = false;
  bool finished = false;
};

// The scene's run, made on first use.
tutorialRun& tutOf(playScene& s);

// ---- package-wide state ----
// A step is current (set by tutTick): panels record marks only while it holds.
inline bool tutOn = false;
// The marks of the last drawn frame (read by the steps) and of this frame.
inline std::map<std::string, rect, std::less<>> tutMarks, tutMarksNext;
// Files a mark for the next frame while tutOn holds.
void tutMark(std::string_view key, rect r);
// At the start of a draw while tutOn holds: this frame's marks become the steps'.
void tutMarksSwap();

// ---- predicates ----
bool tutActive(playScene& s);
const tutStep* tutStepNow(playScene& s);
bool tutLocked(playScene& s);

// ---- the engine ----
void tutTick(playScene& s);
void tutApply(playScene& s, const game::Result& r);
// The view read from the answer's data; none when it does not read.
std::optional<tutView> parseTutView(std::string_view data);
void tutAdvance(playScene& s);
void tutFinish(playScene& s, std::string_view how);
void tutAskSkip(playScene& s);
// Whether |x − cx| / (w / 2) + |y − cy| / (h / 2) ≤ 1 for r's centre (cx, cy).
bool inDiamond(rect r, double x, double y);
bool tutShouldBlock(playScene& s, int x, int y);
// The building picture of an entered ".select" step: rectangle (logical
// pixels) and cell; false when there is none.
bool tutSelectArt(playScene& s, rect& art, int& cx, int& cy);

// ---- services for the steps ----
void tutAskSpot(playScene& s, const std::string& role);
std::optional<game::Entity> tutBuilding(playScene& s, const std::string& role);
void tutKeepSelected(playScene& s, const std::string& role);
std::vector<rect> tutBuildShow(playScene& s, const std::string& role);
rect tutCell(playScene& s, double x, double y);
bool tutIsTile(playScene& s, rect r);
rect tutMapRect(playScene& s);
rect tutSideRect(playScene& s);
rect tutVisibleN(playScene& s);
void tutCenter(playScene& s, double x, double y);
void tutFit(playScene& s);
void tutZoomTo(playScene& s, double x, double y);
// The UI scale, at least 1.
double tutK(const playScene& s);

// ---- the click log ----
bool tutDiagOn(playScene& s);
void tutDiagPress(playScene& s, int px, int py, int ux, int uy, bool inMap);
void tutDiagSelect(playScene& s, int px, int py, int x, int y);
void tutDiagBlocked(playScene& s, int x, int y);
std::string ptText(int64_t a, int64_t b);
std::string rectText(rect r);
// Where the click log's lines go (tests catch them); default the standard log.
inline std::function<void(std::string_view)> tutLog;

}  // namespace qm::desk
