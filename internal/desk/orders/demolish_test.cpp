// Demolishing: the row's buttons, the quote's dialogs and the toast of the
// order, worded from the server's numbers.
#include <gtest/gtest.h>

#include "internal/desk/orders/demolish.h"
#include "internal/desk/orders/demolishquote.h"
#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Every test starts with four buildings of player 1001. 5003 is the one whose ready_at lies far
// ahead of the clock, so it stays under construction however long the run takes, while 5002 is a
// finished building of the same type.
class demolishFlow : public testing::fightTest {
 protected:
  void SetUp() override {
    fightTest::SetUp();
    snapshot(json::array({{{"id", 5001}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 6}, {"y", 6}},
                          {{"id", 5002}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"x", 8}, {"y", 6}},
                          {{"id", 5003}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"x", 9}, {"y", 6},
                           {"ready_at", 4102444800000}},
                          {{"id", 5004}, {"type", 112}, {"class", "building"}, {"owner", 1001}, {"x", 10}, {"y", 6}}}));
  }
  // Hands out a copy, so a test can keep the entity across later map messages. The id must be in
  // the snapshot, because the result of Get is dereferenced unchecked.
  game::Entity e(int64_t id) { return *s->m->Get(id); }
  const game::CatObject& obj(int64_t type) { return *s->cat->Object(type); }
  // Draws the column once and returns the first of the three labels found in it, or "" when none
  // was drawn.
  std::string row(int64_t id) {
    const game::Entity b = e(id);
    column([&](panel& p) { moveDemolishRow(*s, p, obj(b.Type), b); });
    for (const char* l : {"Demolish", "Cancel construction", "A ritual is in progress"})
      if (shown(l)) return l;
    return "";
  }
  // Glues the dialog's lines into one text, so that a sentence wrapped over several lines can be
  // found with a single search. A two-character prefix, "! " or two spaces, is cut off first: the
  // lines "! It has" and "  been upgraded" become "It has been upgraded".
  std::string joined() const {
    std::string all;
    for (auto& l : s->dlg->lines) all += (all.empty() ? "" : " ") + l.substr(l.rfind("! ", 0) == 0 || l.rfind("  ", 0) == 0 ? 2 : 0);
    return all;
  }
};

TEST_F(demolishFlow, TheRowsButtonByBuilding) {
  EXPECT_EQ(row(5001), "") << "a castle is never demolished";
  EXPECT_EQ(row(5002), "Demolish");
  EXPECT_EQ(row(5003), "Cancel construction");
  ordersOf(*s).ritualGate = 5004;
  EXPECT_EQ(row(5004), "A ritual is in progress");
  column([&](panel& p) { moveDemolishRow(*s, p, obj(112), e(5004)); }, "A ritual is in progress");
  EXPECT_TRUE(out.empty()) << "the locked gate's button is disabled";
  // The enabled button asks for the quote.
  row(5002);
  column([&](panel& p) { moveDemolishRow(*s, p, obj(102), e(5002)); }, "Demolish");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].op, "demolish_info");
  EXPECT_EQ(out[0].fields, (json{{"entity", 5002}}));
}

TEST_F(demolishFlow, QuotesOpenTheFittingDialog) {
  // The has and lacks entries are substrings looked up in joined(), and a null picture takes no
  // shot. In the first case json keeps its keys sorted, food before wood, yet the text must put
  // wood first, so the order of the words does not come from the message. In the second a refund
  // arrives with percent 0, and the percentage decides: no "You get back" line.
  struct quoteCase {
    const char* name;
    int64_t building;
    json quote;
    const char* title;
    std::vector<std::string> buttons;
    std::vector<std::string> has, lacks;
    const char* picture;
  } cases[] = {
      {"fresh, all back", 5002,
       {{"reason", "fresh"}, {"percent", 100}, {"refund", {{"food", 50}, {"wood", 100}}}},
       "Demolish?", {"Demolish", "Cancel"},
       {"Demolish the house?", "you get all of its cost back.", "You get back: 100 \uE000res:wood\uE001 50 \uE000res:food\uE001."}, {"Your storage"},
       "demolish-confirm"},
      {"nothing back", 5002, {{"reason", "upgraded"}, {"percent", 0}, {"refund", {{"wood", 100}}}}, "Demolish?",
       {"Demolish", "Cancel"}, {"It has been upgraded: you get nothing back."}, {"You get back"}, nullptr},
      {"storage drops", 5002,
       {{"reason", "old"}, {"percent", 50}, {"storage_after", 1000}, {"lost", {{"iron", 120}}}}, "Demolish?",
       {"Demolish", "Cancel"}, {"Your storage limit drops to 1,000. You will lose 120 \uE000res:iron\uE001."}, {}, nullptr},
      {"under construction", 5003, {{"reason", "fresh"}, {"percent", 100}, {"refund", {{"wood", 100}}}},
       "Cancel construction?", {"Cancel construction", "Keep building"},
       {"Cancel the construction of the house?"}, {}, "demolish-construction"},
      {"busy", 5002, {{"busy", true}, {"busy_why", "population"}, {"pop_now", 1200}, {"pop_after", 1000}},
       "It cannot be destroyed yet", {"Close"},
       {"lower your population limit to 1,000, below your current population of 1,200."}, {}, "demolish-busy"},
  };
  for (const auto& c : cases) {
    // Both are emptied for each case. Otherwise out.back() could be an earlier case's request, and
    // the check for a dialog could pass on the one left open before.
    out.clear();
    s->dlg.reset();
    askDemolish(*s, "House", e(c.building));
    answer(out.back().id, c.quote);
    ASSERT_TRUE(s->dlg) << c.name;
    EXPECT_EQ(s->dlg->title, c.title) << c.name;
    EXPECT_EQ(labels(), c.buttons) << c.name;
    for (auto& h : c.has) EXPECT_NE(joined().find(h), std::string::npos) << c.name << ": " << joined();
    for (auto& h : c.lacks) EXPECT_EQ(joined().find(h), std::string::npos) << c.name << ": " << joined();
    if (c.picture) dialogShot(c.picture);
  }
  // A refusal and an unreadable quote end in a toast and no dialog.
  s->dlg.reset();
  // The last table case left its dialog open, so the reset above is what gives the check for no
  // dialog its meaning.
  askDemolish(*s, "House", e(5002));
  answer(out.back().id, {}, "forbidden");
  EXPECT_FALSE(s->dlg);
  EXPECT_EQ(s->toast.text, "That is not yours to command.");
  askDemolish(*s, "House", e(5002));
  // A percent sent as text has the wrong type, so parseDemolishQuote returns no quote at all
  // instead of one with percent 0.
  answerRaw(R"({"percent":"all"})");
  EXPECT_FALSE(s->dlg);
  EXPECT_EQ(s->toast.text, "The answer could not be read.");
}

TEST_F(demolishFlow, AConstructionThatEndedMeanwhileGetsThePlainQuestion) {
  // The building is still under construction when the quote is asked for, and the update that sets
  // ready_at to 0 lands before the answer. The title must therefore follow the map's state at the
  // time of the answer.
  askDemolish(*s, "House", e(5003));
  ASSERT_TRUE(s->m->Apply("change", json{{"type", "change"}, {"kind", "update"},
                                         {"entity", {{"id", 5003}, {"type", 102}, {"class", "building"}, {"owner", 1001},
                                                     {"x", 9}, {"y", 6}, {"ready_at", 0}}}}.dump()));
  answer(out.back().id, {{"reason", "fresh"}, {"percent", 100}});
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Demolish?");
}

TEST_F(demolishFlow, TheToastSaysWhatCameBack) {
  // The reply is raw text so that "[1]", which is no object, can be tried too: the order has
  // succeeded by then, so the toast still reports it and only leaves out what came back. Percent 0
  // leaves that sentence out as well.
  struct doneCase {
    int64_t building;
    std::string data;
    const char* toast;
  } cases[] = {
      {5002, R"({"percent":100,"refund":{"wood":100}})", "The house is demolished. You got back 100 \uE000res:wood\uE001."},
      {5002, R"({"percent":0})", "The house is demolished."},
      {5002, "[1]", "The house is demolished."},
      {5003, R"({"percent":0})", "The construction of the house was cancelled."},
      {5003, R"({"percent":100,"refund":{"wood":100}})", "The construction of the house was cancelled. You got back 100 \uE000res:wood\uE001."},
  };
  for (const auto& c : cases) {
    demolish(*s, "House", e(c.building));
    EXPECT_EQ(out.back().fields, (json{{"entity", c.building}}));
    answerRaw(c.data);
    EXPECT_EQ(s->toast.text, c.toast) << c.data;
  }
  // Demolishing the selected building clears the selection; another leaves it.
  s->sel = 5004;
  // An empty object counts as success here. With 5004 selected the selection survives the loss of
  // 5002; with 5002 itself selected it falls back to 0, which stands for nothing selected.
  demolish(*s, "House", e(5002));
  answerRaw("{}");
  EXPECT_EQ(s->sel, 5004);
  s->sel = 5002;
  demolish(*s, "House", e(5002));
  answerRaw("{}");
  EXPECT_EQ(s->sel, 0);
}

}  // namespace
}  // namespace qm::desk
