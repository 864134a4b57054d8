// The restart banner: its texts, its place and its look.
#include <gtest/gtest.h>

#include "internal/desk/kit/testing.h"
#include "internal/desk/play/restartbanner.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

// The rows sit on the edges of the wording: an hour or more adds the hours field, 59600 ms rounds
// up to 1:00, and 400 ms shows 0:00 while 0 ms switches to "now". An empty kind and "maintenance"
// share the planned wording; only "update" has its own.
TEST(restartBanner, Texts) {
  struct textCase {
    std::chrono::milliseconds left;
    const char* kind;
    const char* title;
    const char* line;
  } cases[] = {
      {30min, "", "SERVER IS RESTARTING IN 30:00",
       "A restart is planned. Get your troops and buildings into a safe state."},
      {1h + 5min, "update", "SERVER IS RESTARTING IN 1:05:00",
       "An update is about to start. Get your troops and buildings into a safe state."},
      {59600ms, "maintenance", "SERVER IS RESTARTING IN 1:00",
       "A restart is planned. Get your troops and buildings into a safe state."},
      {400ms, "", "SERVER IS RESTARTING IN 0:00",
       "A restart is planned. Get your troops and buildings into a safe state."},
      {0ms, "update", "SERVER IS RESTARTING NOW",
       "The world is going down. Your game reconnects by itself when it is back."},
  };
  for (const auto& c : cases) {
    const bannerTexts t = restartBannerText(c.left, c.kind);
    EXPECT_EQ(t.title, c.title) << c.left.count();
    EXPECT_EQ(t.line, c.line) << c.left.count();
  }
}

// Each row lets another limit decide. In the short map 60 + 90 - 100 leaves 50 of height; with a
// map height of 30 the result is -10, which is held at 0.
TEST(restartBanner, RectIsCentredOnTheWindowAndStaysInTheMap) {
  struct rectCase {
    const char* name;
    rect m;
    double W, top;
    rect want;
  } cases[] = {
      {"wide window: 800 at most", {72, 60, 1528, 840}, 1600, 100, {400, 100, 800, 84}},
      {"narrow: 0.74 of the map", {72, 60, 728, 540}, 800, 100, {400 - 0.74 * 728 / 2, 100, 0.74 * 728, 84}},
      {"map right of the centre: inside it", {300, 60, 900, 540}, 1000, 100, {300, 100, 400, 84}},
      {"map wholly right of the centre: nothing", {600, 60, 400, 540}, 1000, 100, {600, 100, 0, 84}},
      {"short map: what is left below the top", {72, 60, 1528, 90}, 1600, 100, {400, 100, 800, 50}},
      {"top below the map: no height", {72, 60, 1528, 30}, 1600, 100, {400, 100, 800, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::expectRect(restartBannerRect(c.m, c.W, c.top), c.want);
  }
  EXPECT_EQ(lerpColor(bannerMid, bannerDark, 0.5), (RGBA{96, 11, 11, 255}));
  // A t beyond 1 is clamped, so it gives the end colour exactly.
  EXPECT_EQ(lerpColor(bannerMid, bannerDark, 7), bannerDark);
}

class restartBannerLook : public testing::kitTest {};

TEST_F(restartBannerLook, PicturesOfTheBanner) {
  struct shot {
    const char* name;
    std::chrono::milliseconds left;
    int w, h;
  } shots[] = {{"banner-30min", 30min, 900, 120}, {"banner-now", 0ms, 900, 120}, {"banner-narrow", 20min, 330, 70}};
  for (const auto& s : shots) {
    Image img = canvas(s.w, s.h);
    // The margin of 15 leaves room for the glow, which reaches 12 pixels out. The narrow shot
    // becomes 300 by 40, just above the smallest size that is drawn.
    const rect r{15, 15, double(s.w - 30), double(s.h - 30)};
    // Pulse 1 turns the border fully into bannerHot, which the check of the top edge relies on.
    drawRestartBannerAt(img, s.left, "update", r, 1);
    testing::saveShot(img, std::string("overlays/") + s.name);
    // The top edge in the hot colour; the exclamation mark of the left
    // triangle in white.
    EXPECT_EQ(img.at(int(r.x + r.w / 2), int(r.y)), bannerHot) << s.name;
    // These repeat the triangle's size and place from drawRestartBannerAt and must change along
    // with them.
    const double th = std::min(r.h - 16, 54.0), tw = 1.12 * th, top = r.y + (r.h - th) / 2;
    // The bar of the exclamation mark spans 0.34 to 0.70 of the triangle's height, so the middle
    // falls on it.
    EXPECT_EQ(img.at(int(r.x + 16 + tw / 2), int(top + 0.5 * th)), (RGBA{255, 255, 255, 255})) << s.name;
  }
  // Under 36 high or 200 wide: nothing at all.
  for (rect r : {rect{10, 10, 400, 35}, rect{10, 10, 199, 80}}) {
    Image img = canvas(420, 100);
    drawRestartBannerAt(img, 30min, "", r, 0);
    // The point lies inside both rects, so a banner drawn at either size would have painted over
    // the background here. Each rect misses just one limit by a single pixel.
    EXPECT_EQ(img.at(20, 12), colBG);
  }
}

}  // namespace
}  // namespace qm::desk
