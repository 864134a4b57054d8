// The world events, their boards and prizes, the activity packs, the quest
// log and the final assault against the local peer, as ada in w1.
#include <gtest/gtest.h>

#include "core/game/map.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/dialog.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/quests/apochud.h"
#include "internal/desk/quests/install.h"
#include "internal/desk/quests/packs.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/shell/settings.h"
#include "tools/peer/world/server.h"

namespace qm::desk {
namespace {

class eventsPeer : public testing::adaWorldPeer {
 protected:
  void TearDown() override {
    resetPlayHooks();
    adaWorldPeer::TearDown();
  }
  bool events() {
    eventsState& e = eventsOf(*scene_);
    e.at = {};
    tickEvents(*scene_);
    return pump([&] { return !e.busy; }) && !e.list.empty();
  }
  // One frame of the map layers with a click at (x, y) when asked.
  void mapFrame(int x = -1000, int y = -1000, bool click = false) {
    mouse = {x, y};
    testing::tick([&] {
      if (click) clickAt(x, y);
      Image img = canvas(g.w, g.h);
      drawEventBanner(*scene_, g, img);
      drawApocCountdown(*scene_, g, img);
      endFrame();
    });
  }
};

TEST_F(eventsPeer, BannerNewspaperAnnouncementsBoardsAndPrizes) {
  g.w = 1280, g.h = 720;
  prefs keep = loadPrefs(g.cfg.StateDir);
  keep.PanelLeft = true;
  keep.save(g.cfg.StateDir);
  ASSERT_TRUE(events());
  eventsState& e = eventsOf(*scene_);
  EXPECT_EQ(e.spanX, 35);
  scene_->cx = 10, scene_->cy = 10;  // zone 1
  bannerInfo b = eventBanner(*scene_, g);
  ASSERT_TRUE(b.shown);
  EXPECT_EQ(b.text, "Zone 1: Ruined Surge, The Final Assault");
  mapFrame(int(b.r.x + 4), int(b.r.y + 4), true);
  ASSERT_TRUE(scene_->pop);
  EXPECT_EQ(scene_->pop->title, "Zone 1 events");
  const prefs p = loadPrefs(g.cfg.StateDir);
  EXPECT_EQ(p.EventsRead.size(), 2u);
  EXPECT_TRUE(p.EventsRead.count("w1|ada|ev_surge"));
  EXPECT_TRUE(p.PanelLeft) << "other settings stay";

  // The announcement: its dot until opened, and again once its start moves.
  // Null details and a running event's first step are no announcements; a
  // past start not yet running still is.
  const auto coming = comingEvents(*scene_, 0);
  std::vector<std::string> ids;
  for (const auto& c : coming) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"ev_old", "ev_fair", "ev_relic"}));
  EXPECT_TRUE(eventsDot(*scene_));
  for (const auto& c : coming) markEventSeen(*scene_, c);
  EXPECT_FALSE(eventsDot(*scene_));
  EXPECT_EQ(loadPrefs(g.cfg.StateDir).EventsSeen.size(), 3u);
  ASSERT_TRUE(peer_->world()->moveEvent("w1", "ev_relic", 3600000));
  ASSERT_TRUE(events());
  EXPECT_TRUE(eventsDot(*scene_)) << "a new start time: new again";

  // A card's page asks for the boards; its board pages to 30 players.
  openEventPage(*scene_, "ev_surge");
  ASSERT_TRUE(pump([&] { return e.bd && !e.bd->loading; }));
  ASSERT_TRUE(e.bd->err.empty()) << e.bd->err;
  ASSERT_EQ(e.bd->boards.size(), 3u);
  EXPECT_EQ(e.bd->boards[0]["players"].size(), 30u);
  EXPECT_EQ(boardPageOf(30, 2).to - boardPageOf(30, 2).from, 5u);
  EXPECT_EQ(e.bd->boards[0].value("my_place", 0), 3);

  // A prize passes the storage question and leaves the list.
  openEventBoardsFor(*scene_, "");
  ASSERT_TRUE(pump([&] { return !e.bd->loading && e.bd->claims.size() == 2; }));
  claimEvent(*scene_, e.bd->claims[1], false);
  ASSERT_TRUE(pump([&] { return !e.bd->claiming && scene_->dlg; }));
  EXPECT_EQ(scene_->dlg->title, "Your storage cannot hold all of the rewards");
  auto accept = scene_->dlg->buttons[0].fn;
  scene_->dlg.reset();
  accept();
  ASSERT_TRUE(pump([&] { return !e.bd->claiming && e.bd->claims.size() == 1; }));
  EXPECT_EQ(scene_->toast.text, "Your reward from King of the Hill is yours.");
  claimEvent(*scene_, e.bd->claims[0], false);
  ASSERT_TRUE(pump([&] { return !e.bd->claiming && e.bd->claims.empty(); }));
}

// The surge runs in ada's home zone: at her keep the banner stands beside
// or under the quest panel, and at no window width, with the details open or
// shut, does it run under the village bubble by the coordinate box.
TEST_F(eventsPeer, TheBannerKeepsClearOfTheVillageBubble) {
  ASSERT_TRUE(events());
  scene_->cx = 120, scene_->cy = 85;  // ada's keep, zone 12
  questsOf(*scene_).at = {};
  // The keep itself may come after the player record: wait for both.
  ASSERT_TRUE(pump([&] {
    tickQuests(*scene_);
    return !questsOf(*scene_).list.empty() && villageBubbleCastle(*scene_);
  }));
  deskFrames = true;
  int seen = 0;
  for (const bool details : {false, true}) {
    scene_->sel = details ? 5001 : 0;
    scene_->detailsOpen = details;
    for (int w = 1000; w <= 1900; w += 10) {
      g.w = w, g.h = 900;
      const bannerInfo b = eventBanner(*scene_, g);
      ASSERT_TRUE(b.shown) << w;
      ASSERT_FALSE(bubbles(*scene_).empty()) << w;
      const rect v = bubbleRect(*scene_, 0);
      const bool meet = b.r.x < v.x + v.w && v.x < b.r.x + b.r.w && b.r.y < v.y + v.h && v.y < b.r.y + b.r.h;
      EXPECT_FALSE(meet) << "width " << w << (details ? " with the details" : "") << ": banner at " << b.r.x << ","
                         << b.r.y << " " << b.r.w << "x" << b.r.h << ", bubble at " << v.x << "," << v.y;
      const questPanelInfo q = questPanel(*scene_, g);
      const bool onPanel = q.on && b.r.x < q.r.x + q.r.w && q.r.x < b.r.x + b.r.w && b.r.y < q.r.y + q.r.h &&
                           q.r.y < b.r.y + b.r.h;
      EXPECT_FALSE(onPanel) << "width " << w;
      ++seen;
    }
  }
  deskFrames = false;
  EXPECT_EQ(seen, 182);
}

TEST_F(eventsPeer, PacksTheQuestLogAndTheFinalAssault) {
  g.w = 1280, g.h = 720;
  packsState& k = packsOf(*scene_);
  openPacks(*scene_);
  ASSERT_TRUE(pump([&] { return k.loaded && !k.busy; }));
  EXPECT_TRUE(k.on);
  EXPECT_EQ(k.claims.size(), 7u);
  auto claimed = [&](const std::string& pack, int64_t run, const std::string& item) {
    scene_->toast = {};
    claimPack(*scene_, pack, run, item, false);
    return pump([&] { return !k.claiming && !k.busy && !scene_->toast.text.empty(); });
  };
  ASSERT_TRUE(claimed("p_daily", 401, "a_login"));
  EXPECT_EQ(scene_->toast.text, "You claimed 100 food.");
  ASSERT_TRUE(claimed("p_daily", 401, "a_login"));
  EXPECT_TRUE(scene_->toast.bad) << "once";
  ASSERT_TRUE(claimed("p_week", 57, "pack"));
  EXPECT_FALSE(scene_->toast.bad);
  ASSERT_TRUE(pump([&] { return !k.busy && !packClaimFor(*scene_, "p_week", 57, "pack"); }));
  for (const auto& p : k.packs) {
    if (p.value("id", "") == "p_week") {
      EXPECT_TRUE(p.value("claimed", false)) << "the chest is claimed";
    }
  }

  // The quest log claims from a quest's details and lists again.
  tickQuests(*scene_);
  ASSERT_TRUE(pump([&] { return !questsOf(*scene_).busy && !questsOf(*scene_).list.empty(); }));
  showQuestLog(*scene_);
  questsOf(*scene_).open = "q1";
  claimQuest(*scene_, "q1");
  ASSERT_TRUE(pump([&] { return !scene_->toast.text.empty() && scene_->toast.text.starts_with("Quest reward"); }));
  Image img = canvas(g.w, g.h);
  testing::tick([&] {
    scene_->drawPlayPop(g, img);
    endFrame();
  });
  EXPECT_TRUE(questsOf(*scene_).open.empty()) << "the claimed quest is gone: the list";

  // Before the assault: 1:00:00, and a click opens the final page.
  scene_->pop.reset();
  ASSERT_TRUE(events());
  ASSERT_TRUE(peer_->world()->apocState("w1", "before"));
  apocPanel& a = apocOf(*scene_);
  tickApocHud(*scene_);
  ASSERT_TRUE(pump([&] { return !a.busy && a.data; }));
  const apocTexts t = apocCountdownTexts(*scene_);
  ASSERT_TRUE(t.shown) << a.data->dump() << " server " << scene_->m->ServerNow() << " pop " << bool(scene_->pop)
                       << " dlg " << bool(scene_->dlg);
  EXPECT_EQ(t.first, "The final assault begins in 1:00:00") << "the peer sets it half a second under the hour";
  EXPECT_FALSE(apocAssaultOn(*scene_));
  const apocBox box = apocCountdown(*scene_, g);
  mapFrame(int(box.r.x + box.r.w / 2), int(box.r.y + 30), true);
  ASSERT_TRUE(scene_->pop);
  EXPECT_EQ(scene_->pop->key, "eventpage");
  EXPECT_EQ(eventsOf(*scene_).pageID, "ev_apoc");
  // In the assault the build menu leaves the map.
  installQuests();
  ASSERT_TRUE(peer_->world()->apocState("w1", "running"));
  a.at = {};
  tickApocHud(*scene_);
  ASSERT_TRUE(pump([&] { return !a.busy && apocAssaultOn(*scene_); }));
  EXPECT_TRUE(slot(playHook.assaultOn, *scene_));
  EXPECT_EQ(a.data->value("waves", nlohmann::json::array()).size(), 2u);
}

}  // namespace
}  // namespace qm::desk
