// The navigation chrome against the local test peer's world side, as ada:
// her castles by zone, go-to, saved places and the notice log.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/noticetab.h"
#include "internal/desk/play/places.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/shell/peer_testing.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class navPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    updates = false;
    enter("w1", "ada", testing::kAdaPassword);
  }
  void TearDown() override {
    g.current.reset();
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  // The orders with op the world received so far.
  int received(const std::string& op) {
    int n = 0;
    for (const std::string& m : peer_->world()->received())
      if (json::parse(m, nullptr, false).value("op", "") == op) ++n;
    return n;
  }
  // Waits for the places order on its way.
  void placesDone() { ASSERT_TRUE(pump([&] { return !s->nav.pl.busy; })); }

  playScene*& s = scene_;
};

TEST_F(navPeer, CastlesByZoneAndGoTo) {
  auto p = s->player();
  ASSERT_EQ(p->Castles.size(), 13u);
  const std::vector<castleItem> items = castleItems(*p);
  // Her thirteen castles lie in nine zones of the map, each castle in the
  // zone of its cell.
  ASSERT_EQ(items.size(), 22u);
  std::vector<int> zones;
  for (const castleItem& it : items)
    if (it.header) zones.push_back(it.zone);
  EXPECT_EQ(zones, (std::vector<int>{1, 2, 3, 4, 6, 8, 9, 10, 14}));
  // Twelve rows of twenty-two, and the range line above the menu.
  deskFrames = true;
  s->nav.castleMenu = true;
  Image img = canvas(g.w, g.h);
  testing::tick([&] { drawNavMenus(*s, g, img); });
  const rect m = castleMenuRect(*s, 22);
  EXPECT_EQ(m.h, 12 * navRowH + 8);
  int dim = 0;
  for (int x = int(m.x); x < int(m.x) + 140; ++x)
    for (int y = int(m.y) - 18; y < int(m.y) - 4; ++y) dim += img.at(x, y).a > 0;
  EXPECT_GT(dim, 20) << "the range line";
  deskFrames = false;

  // Go-to: ground there, and a cell off the map's ground.
  gotoXY(*s, 30, 40);
  ASSERT_TRUE(pump([&] { return s->cx == 30 && s->cy == 40; }));
  gotoXY(*s, 900, 40);
  ASSERT_TRUE(pump([&] { return s->cx == 255; }));
  EXPECT_EQ(s->toast.text, "No ground has been made at 900, 40 yet: the map is at the nearest ground, 255, 40.");
  EXPECT_FALSE(s->toast.bad);
  // A refused order: its sentence, the camera stays.
  peer_->world()->refuseOp("goto", "busy", "world: busy");
  gotoXY(*s, 1, 1);
  ASSERT_TRUE(pump([&] { return s->toast.text == "Busy."; }));
  EXPECT_EQ(s->cx, 255);
}

TEST_F(navPeer, PlacesSavedRenamedDeletedAndRefused) {
  openPlacesMenu(*s);
  placesDone();
  EXPECT_TRUE(s->nav.pl.loaded);
  EXPECT_EQ(s->nav.pl.view.limit, 10);
  EXPECT_EQ(s->nav.placeName->max, 24);

  s->cx = 40, s->cy = 12;
  s->nav.placeName->value = " Ford ";
  savePlaceHere(*s);
  placesDone();
  ASSERT_EQ(s->nav.pl.view.places.size(), 1u);
  EXPECT_EQ(s->nav.pl.view.places[0].name, "Ford");
  EXPECT_EQ(s->nav.pl.msg, "Saved 40, 12.");
  const int64_t id = s->nav.pl.view.places[0].id;

  placesCommand(*s, "place_rename", {{"place", id}, {"text", "Old ford"}}, "Renamed.");
  placesDone();
  EXPECT_EQ(s->nav.pl.view.places[0].name, "Old ford");
  EXPECT_EQ(s->nav.pl.msg, "Renamed.");

  // Refusals go to the foot line and the toast; the list stays.
  placesCommand(*s, "place_rename", {{"place", id + 100}, {"text", "X"}}, "Renamed.");
  placesDone();
  EXPECT_EQ(s->nav.pl.msg, "You have no such place.");
  EXPECT_TRUE(s->nav.pl.bad);
  EXPECT_EQ(s->toast.text, "You have no such place.");
  EXPECT_EQ(s->nav.pl.view.places.size(), 1u);

  for (int i = 1; i < 10; ++i) {
    s->cx = i;
    savePlaceHere(*s);
    placesDone();
  }
  EXPECT_EQ(s->nav.pl.view.places.size(), 10u);
  savePlaceHere(*s);
  placesDone();
  EXPECT_EQ(s->nav.pl.msg, "Your list of places is full.");

  placesCommand(*s, "place_delete", {{"place", id}}, "Deleted.");
  placesDone();
  EXPECT_EQ(s->nav.pl.view.places.size(), 9u);
  EXPECT_EQ(s->nav.pl.msg, "Deleted.");
  EXPECT_FALSE(s->nav.pl.bad);
}

TEST_F(navPeer, NoticeLogReadMarkClearAndFilteredCount) {
  chatTab& c = s->nav.chat;
  c.key = "notices";
  loadNotices(*s);
  ASSERT_TRUE(pump([&] { return c.loaded["notices"]; }));
  // 21 notices, one of a kind without text.
  EXPECT_EQ(c.msgs["notices"].size(), 20u);
  EXPECT_EQ(c.noticeSince, 15u);
  EXPECT_EQ(c.msgs["notices"][9].Text, "Your settlers founded a new castle at {40,12}.");
  ASSERT_TRUE(pump([&] { return received("notice_read") == 1; }));
  EXPECT_EQ(s->player()->NoticeUnread, 0);

  // Read up to the newest: a second load sends no read mark.
  loadNotices(*s);
  ASSERT_TRUE(pump([&] { return s->nav.noteShown == 2; }));
  EXPECT_EQ(received("notice_read"), 1);

  // A slow answer that lands after a newer one is dropped.
  peer_->world()->holdNext("notice_log");
  loadNotices(*s);
  ASSERT_TRUE(pump([&] { return received("notice_log") == 3; }));
  clearNotices(*s);
  ASSERT_TRUE(s->dlg);
  ASSERT_EQ(s->dlg->buttons.size(), 2u);
  s->dlg->buttons[0].fn();
  s->dlg.reset();
  ASSERT_TRUE(pump([&] { return c.msgs["notices"].empty(); }));
  loadNotices(*s);
  ASSERT_TRUE(pump([&] { return s->nav.noteShown == 4; }));
  peer_->world()->releaseHeld();
  ASSERT_TRUE(socketSettled()) << "the held answer has come and been handled";
  EXPECT_TRUE(c.msgs["notices"].empty());
}

TEST_F(navPeer, UnreadCountLeavesOutSwitchedOffKinds) {
  // Every kind on: the server's count, no request.
  ASSERT_EQ(s->player()->NoticeUnread, 6);
  s->notify = std::make_shared<notifyState>();
  EXPECT_EQ(noticeUnreadAll(*s), 6);
  EXPECT_EQ(received("notice_log"), 0);

  auth::NotifyPrefs prefs;
  prefs.Types["attack"].InGame = false;
  s->notify->notifyPrefs = prefs;
  EXPECT_EQ(noticeUnreadAll(*s), 0) << "nothing until the filter answers";
  ASSERT_TRUE(pump([&] { return s->nav.noticeF.ok; }));
  // 16..21 are unread: one attack is off, one kind has no text.
  EXPECT_EQ(noticeUnreadAll(*s), 4);
  EXPECT_EQ(received("notice_log"), 1) << "the same server count is not asked again";
}

}  // namespace
}  // namespace qm::desk
