// The town view: the laid-out town drawn with its buildings, trees, walking
// people, campfire, torches, day and night and fog, a camera the player
// drags, zooms and pans, taps on the town handed to the scene, and the
// build spots drawn over it. The per-pixel pictures are made off the UI
// thread; the view is owned by the Vodu Zivaruruv scene.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/mailbox.h"
#include "engine/drawrecord.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/town/layout.h"
#include "internal/desk/town/walkers.h"

namespace qm::desk {

struct ctyHit {
  std::string key;  // "town" or "b/<id>"
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct capitalView;
// Whether the given view is still the one the caller shows.
using viewStill = std::function<bool(const capitalView*)>;

struct capitalView {
  using clock = std::chrono::system_clock;

  std::shared_ptr<const auth::ExcursionTown> town;  // held to the caps of boundTown
  std::shared_ptr<const ctyPic> land;
  bool busy = false;
  std::string zones;  // "none", "buildable" or empty (all)
  std::vector<ctyHit> hits;
  std::optional<ctyPt> tap;
  std::string sel;
  int spot = -1;
  std::vector<rect> noDrag;
  bool ready = false;
  ctyWalkers walkers;
  const ctyLayout* walkFor = nullptr;
  std::vector<ctyStand> stands;
  // The people's depth order over the stands (made with them), and the
  // people a frame shows: their feet, walker indices and facing.
  ctyDepthSorter depth;
  std::vector<ctyPt> feet;
  std::vector<uint32_t> feetOf;
  std::vector<char> feetLeft;
  std::shared_ptr<const ctyLayout> layout;
  std::shared_ptr<const ctyPic> ground;
  Image world, fog, glow;
  // The fog's straight bytes, and the fog tinted for the time of day (the
  // tint's bytes in fogLookKey), made again when the tint changes.
  std::vector<uint8_t> fogRGBA;
  Image fogLook;
  uint32_t fogLookKey = 0;
  // The build spots' draws as last recorded, and what they were drawn for.
  struct spotsInputs {
    const auth::ExcursionTown* town = nullptr;
    bool busy = false;
    std::string zones;
    int spot = -1;
    double z = 0, cx = 0, cy = 0;
    int w = 0, h = 0;
    bool operator==(const spotsInputs&) const = default;
  } spotsAt;
  std::shared_ptr<engine::DrawRecording> spotsRec = std::make_shared<engine::DrawRecording>();
  std::array<Image, 4> fire, torch;
  bool missing = false;
  int retries = 0;
  clock::time_point retryAt{};
  double cx = 0, cy = 0, z = 1;
  struct dragState {
    bool on = false, moved = false;
    int sx = 0, sy = 0;
    double cx = 0, cy = 0;
  } drag;
  int preview = 0;  // 0 your clock, 1 day, 2 dusk, 3 night
  Image lm;
  // Where the lights of the last frame went in lm, over the ambient litAmbient
  // (lm as litFor; litValid once lm has been filled whole).
  std::vector<engine::IntRect> lit;
  engine::Color litAmbient{};
  Image litFor;
  bool litValid = false;
  clock::time_point started;
  std::function<clock::time_point()> now;

  // Each town given to the view is numbered; a re-layout applies only when
  // it is for the latest one.
  uint64_t townSeq = 0;
  bool mobile = false;
  // Held weakly by the background tasks: a result for a dropped view is lost.
  std::shared_ptr<char> life = std::make_shared<char>();

  // Frees the images; the view draws nothing afterwards until composed again.
  void release();
  // The free spot under the canvas point, −1 for none.
  int spotAt(double x, double y) const;
  // 0 full day to 1 full night, or the preview's fixed value.
  double darkNow() const;
  // Rebuilds world, hits and stands from the current layout (UI thread).
  void compose();
};

// The view for a town (none: the ground and the town centre only); starts
// the layout in the background and returns at once.
std::shared_ptr<capitalView> newCapitalView(Game& g, const auth::ExcursionTown* town, viewStill still);
// Shows another town; once the view is ready, lays it out again in the
// background on the kept land.
void setTown(Game& g, capitalView& v, const auth::ExcursionTown* town, viewStill still);
// Once a tick: Esc, T, retries of missing pictures, the wheel's zoom. False
// only without a view.
bool capitalUpdate(Game& g, capitalView* v, bool super, const std::function<void()>& closeView);
// Once a frame: the town, or the preparing line, with the title and Back.
void capitalDraw(Game& g, Image& dst, capitalView* v, bool super, const std::function<void()>& closeView);

// The smallest zoom at which the canvas covers the screen (device pixels
// per canvas pixel).
double zoomFloor(const Game& g);
// A picture of the embedded art tree with its visible bounds; none when it
// is missing, cannot be decoded or shows nothing.
std::optional<ctyArt> artAt(const std::string& path);
// A void picture for a building kind; none for a kind that is not a plain
// name of lower-case letters, digits and underscores.
std::optional<ctyArt> kindArt(const std::string& kind);

// The Back button's logical rectangle.
rect backRect(bool mobile);

namespace testing {
// On, the view draws every frame as it did before its kept layers (for the
// tests that compare the two).
void setPlainTownDraw(bool on);
// On, the people are put in depth order anew each frame, over every stand.
void setPlainTownPeople(bool on);
}  // namespace testing

}  // namespace qm::desk
