// The mass mail form's reason, mail object and reward words.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/massmail.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The field values live in the shared kit state, so each case sets every field that massWhy or
// massFormOf reads; a value left by another test would otherwise change the result.
void form(const char* title, const char* body, const char* qmc) {
  kit.setValue("w.mass.title", title);
  kit.setValue("w.mass.body", body);
  kit.setValue("w.mass.qmc", qmc);
  for (const char* r : {"w.mass.food", "w.mass.wood", "w.mass.iron", "w.mass.gold"}) kit.setValue(r, "");
}

// Each row mends what the row before it reports and leaves the later faults in, which proves the
// order of the checks. The last row sits exactly on the item ceiling, with a QMC text that counts
// as 0.
TEST(MassWhy, FirstReasonWins) {
  struct Case {
    const char *title, *body, *qmc;
    int count;  // of the one item
    const char* want;
  };
  for (const auto& c : {
           Case{"   ", "", "999999", 5000, "Write a title."},
           Case{"Hi", " ", "999999", 5000, "Write the text of the mail."},
           Case{"Hi", "Text", "500001", 5000,
                "QMC: at most 500,000, the most an account holds (it could never be claimed)."},
           Case{"Hi", "Text", "500000", 1001, "Vision Orb: at most 1,000, the most an account holds."},
           Case{"Hi", "Text", "12,5", 1000, ""},
       }) {
    form(c.title, c.body, c.qmc);
    massTab m;
    m.items = {{"orb", "Vision Orb", c.count}};
    EXPECT_EQ(massWhy(m), c.want) << c.title << "/" << c.qmc << "/" << c.count;
  }
}

TEST(MassFormOf, OnlyWhatTheRewardGives) {
  form(" Hello ", " Text ", "");
  massTab m;
  EXPECT_EQ(massFormOf(m), (json{{"title", "Hello"}, {"body", "Text"}, {"reward", json::object()}}));
  EXPECT_EQ(massRewardWords(massFormOf(m)), "no reward");
  kit.setValue("w.mass.food", "1500");
  // This and the next value read as 0, so neither wood nor iron appears in the expected reward.
  kit.setValue("w.mass.wood", "-3");
  kit.setValue("w.mass.iron", "1,000");
  kit.setValue("w.mass.gold", " 7 ");
  kit.setValue("w.mass.qmc", "40");
  // 1200 is above the ceiling that massWhy enforces; massFormOf copies counts without checking
  // them.
  m.items = {{"orb", "Vision Orb", 2}, {"axe", "Axe", 1200}};
  const json mail = massFormOf(m);
  EXPECT_EQ(mail["reward"], (json{{"food", 1500},
                                  {"gold", 7},
                                  {"qmc", 40},
                                  {"items", {{{"id", "orb"}, {"n", 2}}, {{"id", "axe"}, {"n", 1200}}}}}));
  EXPECT_EQ(massRewardWords(mail), "1,500 food, 7 gold, 2 x orb, 1,200 x axe, 40 QMC");
}

}  // namespace
}  // namespace qm::desk
