// Attacks and moves as ada against the local test peer: the warnings of
// "Attack?", the marked and above-tier targets that pass "Attack anyway?",
// a fogged cell that sends nothing, a target out of reach that the world
// refuses, and a move whose path runs a bunker's reach and a foreign town,
// ending in a third "move" with both flags and paid in energy.
#include <gtest/gtest.h>

#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/orders_peer_testing.h"
#include "peer.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

class attackPeer : public testing::ordersPeer {
 protected:
  void pointAt(int x, int y) {
    const rect R = mapRectN(g);
    const pt p = s_->screenOf(x, y, R);
    orderAt(*s_, int(p.x), int(p.y), R);
  }
  // The world puts the militia on (x, y); true once the map shows it there.
  bool standAt(int x, int y) {
    if (!peer_->world()->change("change", {{"id", 7310}, {"x", x}, {"y", y}})) return false;
    return pump([&] { return s_->m->Get(7310) && s_->m->Get(7310)->X == x && s_->m->Get(7310)->Y == y; });
  }
};

TEST_F(attackPeer, AttacksWithWarningsAndOverrides) {
  s_->sel = 7310;
  // A fogged cell: a toast, and nothing goes out.
  const size_t before = peer_->world()->received().size();
  pointAt(90, 40);
  EXPECT_EQ(s_->toast.text, "You cannot see that place.");
  EXPECT_EQ(peer_->world()->received().size(), before);

  // Two cells from the lodge the militia does not reach it: the world says so.
  pointAt(68, 60);
  ASSERT_TRUE(toastIs("The target is out of the unit's reach."));
  EXPECT_FALSE(s_->dlg);
  // One cell from the lodge and the scout, and the marked player's lodge:
  // "Attack?" warns, and its button confirms the mark.
  ASSERT_TRUE(standAt(67, 61));
  pointAt(68, 60);
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(s_->dlg->title, "Attack?");
  EXPECT_EQ(s_->dlg->lines.back(), "! Your empire has marked rook as do not attack.");
  ASSERT_TRUE(press("Attack"));
  ASSERT_TRUE(toastIs("The Militia hit the Elf Barracks for 2: it has 398 hit points left (the Militia has 60)."));
  EXPECT_EQ(sent("attack").back()["confirm_marked"], true);

  // Sent without the confirmations, each refusal passes "Attack anyway?".
  const game::Entity unit = *s_->m->Get(7310);
  attack(*s_, false, false, unit, *s_->m->Get(5401));
  ASSERT_TRUE(pump([&] { return s_->dlg && s_->dlg->title == "Attack anyway?"; }));
  ASSERT_TRUE(press("Attack"));
  ASSERT_TRUE(toastIs("The Militia hit the Elf Barracks for 2: it has 396 hit points left (the Militia has 60)."));
  attack(*s_, false, false, unit, *s_->m->Get(7401));
  ASSERT_TRUE(pump([&] { return s_->dlg && s_->dlg->title == "Attack anyway?"; }));
  EXPECT_EQ(s_->dlg->lines[1], "Attacking them raises your attack tier to 3,");
  ASSERT_TRUE(press("Attack"));
  ASSERT_TRUE(toastIs("The Militia hit the Glade Scout for 8: it has 32 hit points left (the Militia has 60)."));
  const json last = sent("attack").back();
  EXPECT_EQ(last["confirm"], true);
  EXPECT_EQ(last["confirm_marked"], false);

  // The kobold's warning names what goes back to its owner.
  ASSERT_TRUE(standAt(65, 59));
  pointAt(64, 58);
  ASSERT_TRUE(pump([&] { return s_->dlg && s_->dlg->title == "Attack?"; }));
  std::string all;
  for (auto& l : s_->dlg->lines) all += (all.empty() ? "" : " ") + l.substr(l.rfind("  ", 0) == 0 ? 2 : 0);
  EXPECT_NE(all.find("back to grace: 60 food, 0 iron, 20 gold and 0 wood."), std::string::npos) << all;
}

TEST_F(attackPeer, ABunkerThenAnExposureRefusalEndInAThirdMove) {
  s_->sel = 7310;
  ASSERT_TRUE(s_->m->Get(7310));
  const int64_t energy = s_->m->Get(7310)->Energy;
  pointAt(80, 60);
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(s_->dlg->title, "Move?");
  ASSERT_TRUE(press("Move"));
  ASSERT_TRUE(pump([&] { return s_->dlg && s_->dlg->title == "Move into a bunker's reach?"; }));
  ASSERT_TRUE(press("Move anyway"));
  ASSERT_TRUE(pump([&] { return s_->dlg && s_->dlg->title == "Move into another player's town"; }));
  ASSERT_TRUE(press("Move anyway"));
  ASSERT_TRUE(toastIs("On its way: 14 cells, 14s, 14 energy."));
  // The walk's energy, as the quote and the toast said, comes off the unit.
  ASSERT_TRUE(pump([&] { return s_->m->Get(7310) && s_->m->Get(7310)->Energy == energy - 14; }));
  const auto moves = sent("move");
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_FALSE(moves[0].contains("confirm_bunker"));
  EXPECT_EQ(moves[1]["confirm_bunker"], true);
  EXPECT_FALSE(moves[1].contains("confirm_exposure"));
  EXPECT_EQ(moves[2]["confirm_bunker"], true);
  EXPECT_EQ(moves[2]["confirm_exposure"], true);
}

}  // namespace
}  // namespace qm::desk
