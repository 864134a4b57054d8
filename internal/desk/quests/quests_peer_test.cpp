// Quests and daily rewards against the local peer, as ada in w1.
#include <gtest/gtest.h>

#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/quests/daily.h"
#include "internal/desk/quests/quests.h"
#include "tools/peer/world/server.h"

namespace qm::desk {
namespace {

class questsPeer : public testing::adaWorldPeer {
 protected:
  bool hasQuest(const std::string& id) {
    for (const auto& q : questsOf(*scene_).list)
      if (q.value("id", "") == id) return true;
    return false;
  }
  bool idle(playScene& s) { return !questsOf(s).busy; }
  void TearDown() override {
    questNow = [] { return playClock::now(); };
    adaWorldPeer::TearDown();
  }
};

TEST_F(questsPeer, FiveQuestsAClaimAndTheNextOne) {
  tickQuests(*scene_);
  ASSERT_TRUE(pump([&] { return idle(*scene_) && !questsOf(*scene_).list.empty(); }));
  const questPanelInfo p = questPanel(*scene_, g);
  ASSERT_TRUE(p.on);
  EXPECT_EQ(p.shown.size(), 3u);
  EXPECT_EQ(p.more, 2) << "five quests: + 2 more";
  EXPECT_FALSE(hasQuest("q5")) << "it follows the castle quest";
  // A double click: one claim goes, so the reward's toast is not followed
  // by the world's refusal of the second.
  const auto claimsSent = [&] {
    int n = 0;
    for (const std::string& m : peer_->world()->received()) n += m.find("\"quest_claim\"") != std::string::npos;
    return n;
  };
  claimQuest(*scene_, "q1");
  claimQuest(*scene_, "q1");
  ASSERT_TRUE(pump([&] { return hasQuest("q5") && !questClaiming(*scene_, "q1"); }));
  EXPECT_EQ(scene_->toast.text, "Quest reward claimed: 200 wood, 100 gold.");
  EXPECT_FALSE(scene_->toast.bad);
  EXPECT_EQ(claimsSent(), 1);
  EXPECT_FALSE(hasQuest("q1"));
  // Claimed once: a second claim is refused; a blocked one too.
  scene_->toast = {};
  claimQuest(*scene_, "q1");
  ASSERT_TRUE(pump([&] { return !scene_->toast.text.empty(); }));
  EXPECT_TRUE(scene_->toast.bad);
  scene_->toast = {};
  claimQuest(*scene_, "q4");
  ASSERT_TRUE(pump([&] { return !scene_->toast.text.empty(); }));
  EXPECT_EQ(scene_->toast.text, "This reward cannot be claimed now.");
}

// An early read comes within about a second of being asked for, where the
// poll would wait its ten seconds; asked for while a read is on its way, it
// follows that read's answer. The poll's clock is the test's.
TEST_F(questsPeer, AnEarlyReadFollowsWithinASecond) {
  tickQuests(*scene_);
  ASSERT_TRUE(pump([&] { return idle(*scene_) && !questsOf(*scene_).list.empty(); }));
  updates = false;  // only the test ticks the poll
  playClock::time_point t = playClock::now();
  questNow = [&t] { return t; };
  questState& q = questsOf(*scene_);
  q.at = t;  // a read just now
  t += std::chrono::seconds(5);
  tickQuests(*scene_);
  EXPECT_FALSE(q.busy) << "the poll waits its ten seconds";
  questsSoon(*scene_);
  t += std::chrono::milliseconds(900);
  tickQuests(*scene_);
  EXPECT_FALSE(q.busy) << "not at once";
  t += std::chrono::milliseconds(100);
  tickQuests(*scene_);
  EXPECT_TRUE(q.busy) << "a second after it was asked for";
  questsSoon(*scene_);  // while that read is on its way
  ASSERT_TRUE(pump([&] { return idle(*scene_); }));
  t += std::chrono::milliseconds(999);
  tickQuests(*scene_);
  EXPECT_FALSE(q.busy);
  t += std::chrono::milliseconds(1);
  tickQuests(*scene_);
  EXPECT_TRUE(q.busy) << "a second after the answer";
  ASSERT_TRUE(pump([&] { return idle(*scene_); }));
}

// ada holds no premium membership: she claims the regular rows only, and
// an owed premium part is not hers to claim.
TEST_F(questsPeer, DailyClaimsADayTheStorageQuestionAnOwedPartAndAnEarlierChain) {
  dailyState& d = dailyOf(*scene_);
  openDaily(*scene_);
  ASSERT_TRUE(pump([&] { return d.loaded && !d.busy; }));
  EXPECT_TRUE(d.on);
  EXPECT_EQ(d.waiting, 2);
  EXPECT_EQ(d.other.size(), 1u);
  auto claimed = [&](auto&& start) {
    scene_->toast = {};
    start();
    return pump([&] { return !d.claiming && !d.busy && (!scene_->toast.text.empty() || scene_->dlg); });
  };
  ASSERT_TRUE(claimed([&] { claimDaily(*scene_, 4, false); }));
  EXPECT_EQ(scene_->toast.text, "You claimed 200 gold.");
  ASSERT_TRUE(pump([&] { return !d.busy && d.waiting == 1; }));
  // Day 5's wood passes the storage: the question, then confirm true.
  ASSERT_TRUE(claimed([&] { claimDaily(*scene_, 5, false); }));
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->title, "Your storage cannot hold all of it");
  auto accept = scene_->dlg->buttons[0].fn;
  scene_->dlg.reset();
  ASSERT_TRUE(claimed(accept));
  EXPECT_EQ(scene_->toast.text, "You claimed 4,500 wood.");
  ASSERT_TRUE(pump([&] { return !d.busy && d.waiting == 0; }));
  // The owed premium part of day 3 is refused; the earlier chain's reward is hers.
  ASSERT_TRUE(claimed([&] { claimDaily(*scene_, 31, false); }));
  EXPECT_TRUE(scene_->toast.bad);
  EXPECT_EQ(scene_->toast.text, "There is no such reward to claim.");
  ASSERT_TRUE(claimed([&] { claimDaily(*scene_, 901, false); }));
  EXPECT_EQ(scene_->toast.text, "You claimed 50 gold.");
  // Each once: a second claim is refused with the server's sentence.
  ASSERT_TRUE(claimed([&] { claimDaily(*scene_, 901, false); }));
  EXPECT_TRUE(scene_->toast.bad);
  ASSERT_TRUE(pump([&] { return !d.busy && d.other.empty(); }));
  ASSERT_TRUE(claimed([&] { claimDailyAll(*scene_, false); }));
  EXPECT_TRUE(scene_->toast.bad) << "nothing waits any more";
}

// A reply with a fractional "waiting" is no reply: the window keeps what it
// showed and asks again about 3 s later.
TEST_F(questsPeer, AnUnreadableDailyReplyKeepsTheWindowAndRetries) {
  dailyState& d = dailyOf(*scene_);
  loadDaily(*scene_);
  ASSERT_TRUE(pump([&] { return d.loaded && !d.busy; }));
  peer_->world()->scriptDaily({{"waiting", 1.5}});
  loadDaily(*scene_);
  ASSERT_TRUE(pump([&] { return !d.busy; }));
  EXPECT_EQ(d.waiting, 2) << "the last good reply stays";
  EXPECT_LE(dailyNow() - d.at, std::chrono::seconds(58)) << "stamped 57 s back: the next read in about 3 s";
  EXPECT_GE(dailyNow() - d.at, std::chrono::seconds(57));
  peer_->world()->scriptDaily(nlohmann::json::object());
}

// The chain follows the peer's clock: a reset opens the next day, and a day
// or an earlier chain's reward left past its end is lost, and refused.
TEST_F(questsPeer, TheDailyChainFollowsThePeersClock) {
  dailyState& d = dailyOf(*scene_);
  auto reload = [&] {
    d.loaded = false;
    loadDaily(*scene_);
    return pump([&] { return d.loaded && !d.busy; });
  };
  auto stateOf = [&](int64_t slot) {
    for (const auto& day : d.days)
      if (day.value("slot", int64_t{0}) == slot) return day.value("state", std::string());
    return std::string();
  };
  ASSERT_TRUE(reload());
  EXPECT_EQ(stateOf(6), "next");
  const int64_t reset = d.resetMS;
  // Past the reset, 10 hours on: day 6 opens and the next reset is a day later.
  advanceClock(11LL * 3600 * 1000);
  ASSERT_TRUE(reload());
  EXPECT_EQ(stateOf(6), "waiting");
  EXPECT_EQ(d.waiting, 3);
  EXPECT_EQ(d.resetMS, reset + 86400000);
  // A day later day 4 and the earlier chain have run out.
  advanceClock(14LL * 3600 * 1000);
  ASSERT_TRUE(reload());
  EXPECT_EQ(stateOf(4), "lost");
  EXPECT_EQ(d.waiting, 2);
  EXPECT_TRUE(d.other.empty());
  scene_->toast = {};
  claimDaily(*scene_, 4, false);
  ASSERT_TRUE(pump([&] { return !d.claiming && !scene_->toast.text.empty(); }));
  EXPECT_TRUE(scene_->toast.bad) << "a lost day is not given";
  scene_->toast = {};
  claimDaily(*scene_, 901, false);
  ASSERT_TRUE(pump([&] { return !d.claiming && !scene_->toast.text.empty(); }));
  EXPECT_TRUE(scene_->toast.bad) << "nor an earlier chain's reward past its end";
}

}  // namespace
}  // namespace qm::desk
