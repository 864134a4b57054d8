// The phone layout on a live world of the local test peer at 720 × 1280:
// ada's own unit is tapped on the map, its card arms Attack, and the next
// tap on the enemy beside it goes to orderAt; a long press orders at once.
#include <gtest/gtest.h>

#include <chrono>

#include "core/game/map.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/install.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/play_peer_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

class phonePeer : public testing::playPeerTest {
 protected:
  struct ordered {
    int x, y;
  };
  // The device points passed to orderAt, in order of arrival.
  std::vector<ordered> orders;
  Image img = Image();

  void SetUp() override {
    playPeerTest::SetUp();
    // Both sizes are set alike, so logical button centres and device map points can go through the
    // same touchFrame.
    g.w = g.nw = 720;
    g.h = g.nh = 1280;
    g.cfg.Mobile = true;
    auto art = LoadAssets();
    ASSERT_TRUE(art) << art.error();
    g.assets = *art;
    phoneStyle = true;
    resetPlayHooks();
    installPlay();
    // Set after installPlay so that the recorder is what remains in the slot; no order goes out to
    // the peer.
    playHook.orderAt = [this](playScene&, int x, int y, rect) { orders.push_back({x, y}); };
    playHook.chatCollapsed = [](playScene&) { return true; };
    // ada's Militia 7509 at (144, 102), beside vex's unit 7510 at (142, 103).
    enter("w1", "ada", testing::kAdaPassword, [&] { return scene_->cat != nullptr; });
  }
  // The touch and cursor settings are globals, and the orderAt slot captures this fixture, so all
  // of them are put back before the next test.
  void TearDown() override {
    touchMode = false;
    touchGrabFn = nullptr;
    touch = {};
    cursorPos = scaledCursor;
    rawCursor = inCursorPosition;
    playPeerTest::TearDown();
    resetPlayHooks();
    phoneStyle = false;
  }
  // Queued events are applied first, then the touch step and its click, so update and draw see
  // both in the same frame. An empty id list means that no finger is down.
  void touchFrame(std::vector<int64_t> ids, std::pair<int, int> at, inputClock::time_point when) {
    testing::tick([&] {
      while (auto f = g.events->take()) f();
      stepTouch(ids, [&](int64_t) { return at; }, when);
      captureClick();
      scene_->update(g);
      img = canvas(g.w, g.h);
      scene_->draw(g, img);
      endFrame();
    });
  }
  std::pair<int, int> cellPoint(int x, int y) {
    const pt p = scene_->screenOf(x, y, mapRectN(g));
    return {int(p.x), int(p.y)};
  }
};

TEST_F(phonePeer, TapsSelectArmAndOrderOnTheLiveMap) {
  testing::expectRect(mapRect(g), {0, 48, 720, 1160});
  touchMode = true;
  cursorPos = scaledCursor;
  rawCursor = inCursorPosition;
  auto t = inputClock::now();
  touchFrame({}, {0, 0}, t);
  scene_->centered = true;
  // Between the two units, so that both cells lie on the visible map.
  scene_->cx = 143, scene_->cy = 102;
  touchFrame({}, {0, 0}, t);
  // The units arrive from the peer, so the taps wait until both are known and the cell is visible.
  ASSERT_TRUE(pump([&] {
    return scene_->m->Visible(144, 102) && scene_->m->Get(7509).has_value() && scene_->m->Get(7510).has_value();
  }));

  const auto unit = cellPoint(144, 102);
  // Down and up 50 ms apart make a tap; t keeps growing, so each gesture starts a second after the
  // last one.
  touchFrame({1}, unit, t += 1s);
  touchFrame({}, unit, t += 50ms);
  ASSERT_EQ(scene_->sel, 7509) << "a tap selects";
  // An idle frame draws the card of the new selection before its button is tapped.
  touchFrame({}, unit, t += 20ms);
  auto [found, attack] = phoneModeButton(*scene_, g, "attack");
  ASSERT_TRUE(found) << "the own unit's card offers Attack";
  const std::pair<int, int> button{int(attack.x + attack.w / 2), int(attack.y + attack.h / 2)};
  touchFrame({2}, button, t += 1s);
  touchFrame({}, button, t += 50ms);
  ASSERT_EQ(phoneOf(*scene_).pmode, "attack");
  touchFrame({}, button, t += 20ms);
  testing::saveShot(img, "play/phone-peer-armed");

  const auto enemy = cellPoint(142, 103);
  touchFrame({3}, enemy, t += 1s);
  touchFrame({}, enemy, t += 50ms);
  ASSERT_EQ(orders.size(), 1u) << "the armed tap goes to orderAt";
  // orderAt receives a device point, so it is turned back into a cell for the comparison.
  EXPECT_EQ(scene_->cellAt(orders[0].x, orders[0].y, mapRectN(g)), (std::pair<int, int>{142, 103}));
  // The order uses up the mode, while the unit stays selected.
  EXPECT_EQ(phoneOf(*scene_).pmode, "");
  EXPECT_EQ(scene_->sel, 7509);

  // A long press is the right click: orderAt at once, nothing selected.
  touchFrame({4}, enemy, t += 1s);
  // Held for 600 ms in place. The total of two after the release shows that the press gave one
  // order and lifting the finger added none.
  touchFrame({4}, enemy, t += 600ms);
  touchFrame({}, enemy, t += 50ms);
  EXPECT_EQ(orders.size(), 2u);
  EXPECT_EQ(scene_->sel, 7509);
}

}  // namespace
}  // namespace qm::desk
