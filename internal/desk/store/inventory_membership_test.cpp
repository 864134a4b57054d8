// The inventory's membership section: the subtitle, the header's buttons by
// the world's membership state, the admin-set dialog, the hosted overlays
// and the reads after an overlay closes.
#include "internal/desk/store/inventory_membership.h"

#include <gtest/gtest.h>

#include "internal/desk/store/premium.h"
#include "internal/desk/store/premium_store.h"
#include "internal/desk/store/premium_world.h"
#include "internal/desk/store/store_testing.h"

namespace qm::desk {
namespace {

// An end of 0 stands for no end date. With nothing else set, member(0, n) is therefore what
// membSetByStaff takes for a staff-set membership.
auth::WorldPremium member(int64_t until, int items) {
  auth::WorldPremium d;
  d.World = "w1";
  d.Sold = true;
  d.Member = true;
  d.Until = until;
  d.ItemCount = items;
  return d;
}

// Staff-set needs several conditions at once: with the same end of 0, a renewal, a free slot or a
// lost membership is each enough to turn it off.
TEST(membershipTables, UseItemAndAdminSet) {
  struct Case {
    const char* what;
    auth::WorldPremium d;
    bool item, staff;
  };
  auth::WorldPremium renewing = member(0, 1);
  renewing.Subscription = auth::WorldPremiumSub{true, 1, "qmc"};
  auth::WorldPremium free = member(0, 1);
  free.Free = auth::WorldFree{};
  free.Free->Here = true;
  auth::WorldPremium permanent = member(5, 3);
  permanent.Permanent = true;
  auth::WorldPremium paused = member(5, 3);
  paused.Paused = true;
  auth::WorldPremium stranger = member(0, 1);
  stranger.Member = false;
  Case cases[] = {
      {"a member with an end and items", member(1'900'000'000'000, 2), true, false},
      {"set by an admin", member(0, 2), false, true},
      {"renews with QMC", renewing, true, false},
      {"on a free slot", free, true, false},
      {"permanent", permanent, false, false},
      {"paused", paused, false, false},
      {"not a member", stranger, true, false},
      {"no items", member(5, 0), false, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(membItemShown(k.d), k.item) << k.what;
    EXPECT_EQ(membSetByStaff(k.d), k.staff) << k.what;
  }
}

class membershipSection : public testing::storeTest {
 protected:
  void SetUp() override {
    storeTest::SetUp();
    loadFixture();
    loadShop();
    // An empty address would stop the balance read, so one is set; the two stub fetches below
    // answer in place of a server.
    g.sess.LoginURL = "http://127.0.0.1:1";
    s->w.Name = "Aldermoor";
    membOf(*s).fetch = [this](const std::string&, const std::string&, const std::string& w)
        -> std::expected<auth::WorldPremium, auth::Error> {
      ++reads;
      EXPECT_EQ(w, "w1");
      return answer;
    };
    invOf(*s).qmcFetch = [](const std::string&, const std::string&, const std::string&)
        -> std::expected<auth::Shop, auth::Error> { return testing::storeShop(); };
  }
  // Opening makes the reads due at once. Stamping only the inventory's time holds that order back
  // for ten seconds and leaves the balance and membership reads to run.
  void open() {
    openInventory(*s);
    invOf(*s).at = storeNow();
  }
  // A click takes two frames, press and then release, at the same point. The notes are cleared
  // first, so shown() tells about the latest draw and not about buttons of an earlier state.
  void draw(int x = -1000, int y = -1000) {
    kit.recording = true;
    kit.noted.clear();
    step(x, y, x >= 0 ? std::optional<bool>(true) : std::nullopt, [&] { s->drawPlayPop(g, img); });
    if (x >= 0) step(x, y, false, [&] { s->drawPlayPop(g, img); });
  }
  // Draws until the read under way has answered.
  void settle() {
    // The first draw starts the read, so the loop also waits for a first answer and not just for
    // busy to fall. The bound of 200 ends it when no good answer comes. The draw after it shows
    // the buttons for the answer.
    for (int i = 0; i < 200 && (membOf(*s).busy || !membOf(*s).d); ++i) {
      draw();
      drain(true);
    }
    draw();
  }
  bool shown(const std::string& label) { return kit.noted.contains(label); }
  void press(const std::string& label) {
    ASSERT_TRUE(shown(label)) << label;
    rect r = kit.noted[label];
    draw(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2));
  }
  auth::WorldPremium answer = member(1'900'000'000'000, 2);
  int reads = 0;
};

TEST_F(membershipSection, AMemberWithItemsSeesAllThreeButtons) {
  open();
  settle();
  EXPECT_EQ(membershipSub(*s).first, "Active member");
  EXPECT_TRUE(shown("Manage membership"));
  EXPECT_TRUE(shown("Get QMC"));
  EXPECT_TRUE(shown("Use item"));
  shot(img, "inventory-member");

  press("Manage membership");
  ASSERT_TRUE(membOf(*s).host && membOf(*s).host->wp);
  EXPECT_EQ(membOf(*s).host->wp->name, "Aldermoor");
  EXPECT_TRUE(membOver(*s));
  // The page is busy: Escape leaves it; once free, Escape closes it.
  membOf(*s).host->wp->busy = true;
  s->pop->overClose();
  EXPECT_TRUE(membOf(*s).host->wp);
  membOf(*s).host->wp->busy = false;
  s->pop->overClose();
  EXPECT_FALSE(membOver(*s));
  // The overlay has closed: the next frame reads the membership and the balance again.
  const int before = reads;
  // With the read time set to now, the regular interval cannot be what starts a read, so the rise
  // in reads comes from the overlay having closed.
  membOf(*s).at = storeNow();
  draw();
  EXPECT_EQ(invOf(*s).qmcAt, playClock::time_point{}) << "the balance is due";
  drain(true);
  draw();
  EXPECT_EQ(invOf(*s).qmcAt, storeNow()) << "and read at the next frame";
  drain(true);
  EXPECT_GT(reads, before);
}

TEST_F(membershipSection, AnAdminSetMembershipOpensTheDialog) {
  // No end, renewal or free slot: staff-set. The two items held do not bring the item button, and
  // managing opens a dialog instead of the hosted page.
  answer = member(0, 2);
  open();
  settle();
  EXPECT_FALSE(shown("Use item"));
  press("Manage membership");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Your membership");
  EXPECT_FALSE(membOver(*s));
}

TEST_F(membershipSection, APausedWorldForANonMember) {
  answer = member(0, 2);
  answer.Member = false;
  // For a non-member, pausing takes away joining and the item button but leaves getting QMC, which
  // opens the hosted store in its qmc mode.
  answer.Paused = true;
  open();
  settle();
  EXPECT_EQ(membershipSub(*s).first, "");
  EXPECT_FALSE(shown("Join with QMC"));
  EXPECT_FALSE(shown("Use item"));
  EXPECT_TRUE(shown("Get QMC"));
  press("Get QMC");
  ASSERT_TRUE(membOf(*s).host->st);
  EXPECT_EQ(membOf(*s).host->st->mode, "qmc");
}

TEST_F(membershipSection, TheNoteOfAnItemUseShowsAtTheTop) {
  open();
  settle();
  // The note is written straight to the host, as no item order runs in this test.
  membHost(*s).note = "The item could not be used: no items left.";
  membHost(*s).noteBad = true;
  draw();
  shot(img, "inventory-member-note");
  // Opening the pop-up again clears the note and the hosted pages.
  membHost(*s).openStore(g, "qmc");
  open();
  EXPECT_TRUE(membHost(*s).note.empty());
  EXPECT_FALSE(membOver(*s));
}

}  // namespace
}  // namespace qm::desk
