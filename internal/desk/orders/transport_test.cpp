// Troop transports: which troops may board, which transport a troop is
// offered, the cargo rows with their unload buttons, and the answers.
#include <gtest/gtest.h>

#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/transport.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Runs without a server: commands collect in out, and each test answers them by hand, so it
// decides what the client knows at each draw.
class transportFlow : public testing::fightTest {
 protected:
  void SetUp() override {
    fightTest::SetUp();
    auto obj = [&](int64_t id, const char* name, const char* role, int64_t race) {
      game::CatObject& o = s->cat->Objects[id];
      o.ID = id, o.Name = name, o.Kind = "unit", o.Role = role, o.Race = race;
    };
    obj(90, "Troop Barge", "transport", 3);
    for (int64_t id = 60; id <= 65; ++id) obj(id, "Footman", "soldier", 3);
    obj(66, "Orc", "soldier", 1);
    obj(67, "Sage", "scientist", 3);
    obj(68, "Royal", "king", 3);
    // Deliberately left out of the lists below, so that its tier is 0.
    obj(69, "Stray", "soldier", 3);
    // The orc of another race does not count among race 3's first four.
    s->cat->Book.Training.TrainableAt = {{"barracks", {60, 66, 61, 62, 63, 64}}, {"lab", {67}}};
    // Called after the objects and lists are filled in, so that lookups such as UnitTier work on
    // them.
    s->cat->index();
    // Seen from the troop at (10, 10), the transports lie 1, 2 and 4 cells away, so the last one
    // is out of reach and the middle one is just on the limit.
    snapshot(json::array({unit(7001, 85, 10, 10), unit(7101, 90, 11, 11), unit(7102, 90, 12, 10),
                          unit(7103, 90, 14, 10)}));
  }
  static json unit(int64_t id, int type, int x, int y, int64_t owner = 1001) {
    return {{"id", id}, {"type", type}, {"class", "unit"}, {"owner", owner}, {"x", x}, {"y", y}};
  }
  game::Entity e(int64_t id) { return *s->m->Get(id); }
  // The first row is the player's own and the rest belong to someone else. Even with canOut set,
  // just the first may be unloaded, so cargo(2, true) is a hold of two with one that can leave.
  static json cargo(int n, bool canOut) {
    json rows = json::array();
    for (int i = 1; i <= n; ++i)
      rows.push_back({{"index", i}, {"type", 76}, {"hp", 50}, {"max_hp", 60}, {"owner", i == 1 ? 1001 : 1003},
                      {"owner_name", i == 1 ? "ada" : "mira"}, {"mine", i == 1}, {"can_out", canOut && i == 1}});
    return rows;
  }
  // Answers the transport reads still waiting, by id.
  void answerReads(const std::map<int64_t, json>& infos) {
    // Loops over a copy, so commands sent while an answer is handled cannot disturb the iteration.
    // contains() comes before operator[] so that looking does not create an entry, and the busy
    // test skips reads already answered.
    for (const auto& o : std::vector<sent>(out))
      if (o.op == "transport" && ordersOf(*s).trs.contains(o.fields["entity"].get<int64_t>()) &&
          ordersOf(*s).trs[o.fields["entity"].get<int64_t>()].busy)
        if (auto it = infos.find(o.fields["entity"].get<int64_t>()); it != infos.end()) answer(o.id, it->second);
  }
};

TEST_F(transportFlow, WhoMayBoard) {
  // In the barracks list 60, 66, 61, 62, 63, 64 the orc 66 is of another race, so 60 to 63 get
  // tiers 1 to 4 and 64 gets 5. That puts 63 and 64 on either side of the limit.
  struct boardCase {
    int type;
    bool may;
    const char* why;
  } cases[] = {
      {85, true, "a potionist always may"},
      {60, true, "the first footman of race 3"},
      {63, true, "the fourth of race 3 (the orc between does not count)"},
      {64, false, "the fifth of race 3"},
      {67, true, "a scientist first in its list"},
      {68, false, "a king never boards"},
      {87, false, "a keeper never boards"},
      {69, false, "a soldier in no list"},
  };
  for (const boardCase& c : cases) {
    // Each case puts a unit of its type on the map under the same id, so e(7001) has to be fetched
    // again.
    snapshot(json::array({unit(7001, c.type, 10, 10)}));
    EXPECT_EQ(carriable(*s, e(7001)), c.may) << c.why;
  }
}

TEST_F(transportFlow, TheFirstTransportWithRoomIsOffered) {
  // This draw can offer nothing yet. It just sends the reads that answerReads then fills.
  column([&](panel& p) { loadActions(*s, p, e(7001)); });
  EXPECT_EQ(count("transport"), 2u) << "the two within 2 cells are read, not the one 4 away";
  // 7101 is full with 1 of 1 and 7102 has room with 1 of 3, so the offer must pass over the first
  // transport.
  answerReads({{7101, {{"capacity", 1}, {"range", 1}, {"cargo", cargo(1, true)}}},
               {7102, {{"capacity", 3}, {"range", 1}, {"cargo", cargo(1, true)}}}});
  column([&](panel& p) { loadActions(*s, p, e(7001)); });
  EXPECT_TRUE(shown("Troop transport"));
  ASSERT_TRUE(shown("Load into the transport (1 of 3)")) << "the full one is skipped";
  testing::saveShot(img, "orders/transport-load");
  // A press is a further draw of the same section with the button's text given.
  column([&](panel& p) { loadActions(*s, p, e(7001)); }, "Load into the transport (1 of 3)");
  ASSERT_EQ(out.back().op, "transport_load");
  EXPECT_EQ(out.back().fields, (json{{"entity", 7001}, {"target", 7102}}));
  // The fields of this answer do not matter to the client, which looks only at whether the load
  // succeeded.
  answer(out.back().id, {{"inside", 2}});
  EXPECT_EQ(s->toast.text, "The troop is inside the transport.");
  EXPECT_FALSE(ordersOf(*s).trs.contains(7102)) << "the cargo is read afresh";
  // A king next to the same transports sees no section and asks nothing.
  snapshot(json::array({unit(7001, 68, 10, 10), unit(7101, 90, 11, 11)}));
  // Emptied before the draw, so that an empty list afterwards proves no read was sent.
  out.clear();
  column([&](panel& p) { loadActions(*s, p, e(7001)); });
  EXPECT_FALSE(shown("Troop transport"));
  EXPECT_TRUE(out.empty());
}

TEST_F(transportFlow, TheCargoAndItsUnloadButtons) {
  // The cases cover the two conditions for Unload all: more than one troop inside, and at least
  // one that may leave. One troop alone gets just its own button, and a hold with nothing to
  // unload gets neither.
  struct panelCase {
    const char* name;
    json info;
    std::vector<std::string> has, lacks;
    const char* picture;
  } cases[] = {
      {"empty", {{"capacity", 3}, {"range", 2}, {"cargo", json::array()}},
       {"Troops inside (0 of 3)",
        "Empty. Select one of your troops next to the transport (within 2 tiles) and choose Load into the transport."},
       {"Unload"}, "transport-empty"},
      {"one troop to unload", {{"capacity", 3}, {"range", 2}, {"cargo", cargo(1, true)}},
       {"Troops inside (1 of 3)", "Unload"}, {"Unload all"}, nullptr},
      {"a mixed hold", {{"capacity", 3}, {"range", 2}, {"cargo", cargo(2, true)}},
       {"1. Militia  50 / 60 HP  (yours)", "2. Militia  50 / 60 HP  (mira)", "Unload all"}, {}, "transport-cargo"},
      {"nothing of the player's", {{"capacity", 3}, {"range", 2}, {"cargo", cargo(2, false)}}, {"Troops inside (2 of 3)"},
       {"Unload", "Unload all"}, nullptr},
  };
  for (const panelCase& c : cases) {
    // Without the clearing, the entry from the case before would still be valid and no read would
    // go out. With out emptied too, out.back() is this case's read.
    ordersOf(*s).trs.clear();
    out.clear();
    column([&](panel& p) { transportPanel(*s, p, e(7102)); });
    // The first text of each case is the heading, which needs the answer. Its absence shows that
    // the section waits.
    EXPECT_FALSE(shown(c.has.front())) << c.name << ": nothing before the answer";
    answer(out.back().id, c.info);
    column([&](panel& p) { transportPanel(*s, p, e(7102)); });
    for (const std::string& h : c.has) EXPECT_TRUE(shown(h)) << c.name << ": " << h;
    for (const std::string& l : c.lacks) EXPECT_FALSE(shown(l)) << c.name << ": " << l;
    if (c.picture) testing::saveShot(img, std::string("orders/") + c.picture);
  }
  // A refused read hides the section.
  ordersOf(*s).trs.clear();
  // Restarts the count of commands, so the single read expected at the end covers both draws: the
  // refused answer keeps the time of the ask, and the second draw falls within the 4 seconds.
  out.clear();
  column([&](panel& p) { transportPanel(*s, p, e(7102)); });
  answer(out.back().id, nullptr, "not_found");
  column([&](panel& p) { transportPanel(*s, p, e(7102)); });
  EXPECT_FALSE(shown("Troops inside (0 of 3)"));
  EXPECT_EQ(count("transport"), 1u) << "asked again only 4 s later";
}

TEST_F(transportFlow, UnloadAnswers) {
  column([&](panel& p) { transportPanel(*s, p, e(7102)); });
  answer(out.back().id, {{"capacity", 3}, {"range", 2}, {"cargo", cargo(2, true)}});
  column([&](panel& p) { transportPanel(*s, p, e(7102)); });
  // The hold has two troops and one that may leave, enough for the button. The index it sends is
  // 0, which stands for all.
  column([&](panel& p) { transportPanel(*s, p, e(7102)); }, "Unload all");
  ASSERT_EQ(out.back().op, "transport_unload");
  EXPECT_EQ(out.back().fields, (json{{"entity", 7102}, {"n", 0}}));
  // The client searches for "Unloaded", so the small first letter here tests the lookup that
  // ignores case.
  answer(out.back().id, {{"unloaded", 2}, {"LEFT", 0}});
  EXPECT_EQ(s->toast.text, "2 troops put down next to the transport.") << "keys in any letter case";
  EXPECT_FALSE(ordersOf(*s).trs.contains(7102));
  // Clears the message from the first unload, or the check for an empty toast below would fail on
  // it.
  s->toast = {};
  // Called directly, without a panel: the unload needs just the transport's id and no cached
  // cargo.
  transportUnload(*s, 1, e(7102));
  answer(out.back().id, {{"Unloaded", 0}, {"Left", 2}});
  EXPECT_EQ(s->toast.text, "") << "nothing put down: no toast";
  // The reply erased the entry, so this draw asks at once instead of waiting for the 4 seconds to
  // pass.
  column([&](panel& p) { transportPanel(*s, p, e(7102)); });
  EXPECT_EQ(out.back().op, "transport") << "the cargo is read again";
}

}  // namespace
}  // namespace qm::desk
