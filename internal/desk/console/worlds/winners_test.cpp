// The prize form's fill and setup, and the fingerprints that decide whether
// a preview still matches the form.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/winners.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Builds a loaded record in the shape winFill reads: the setup under doc, the item list beside it.
// The list holds orb before axe on purpose, so a result in id order cannot come from the list's
// own order.
json recordWith(json boards, json excluded = json::array()) {
  return {{"doc", {{"setup", {{"boards", boards}, {"excluded", excluded}}}}},
          {"items", json::array({{{"id", "orb"}, {"name", "Vision Orb"}}, {{"id", "axe"}, {"name", "Axe"}}})}};
}

TEST(WinFill, SavedPlaceCountsReadBackAsSaved) {
  struct Case {
    json topX;
    const char* want;
  };
  // A missing count, 0 and text all fall back to 3. A fraction is cut, not rounded: 7.9 gives 7.
  for (const auto& c : {Case{json(), "3"}, Case{0, "3"}, Case{1, "1"}, Case{2, "2"}, Case{7.9, "7"}, Case{50, "50"},
                        Case{"x", "3"}}) {
    winTab w;
    json board = {{"on", true}};
    // A null case leaves the key out altogether, so it stands for a board saved without a count.
    if (!c.topX.is_null()) board["top_x"] = c.topX;
    w.data = recordWith({{"power", board}});
    winFill(w);
    EXPECT_EQ(kit.choice(winKey("power", {"n"})), c.want) << c.topX;
    // The form's choice and the setup built from it must agree, or loading and saving untouched
    // would change the board.
    EXPECT_EQ(winSetupOf(w)["boards"]["power"]["top_x"], std::stoi(c.want)) << c.topX;
  }
}

TEST(WinFill, ASavedSetupComesBackWhole) {
  const json places = json::array({{{"rank", 1}, {"reward", {{"qmc", 500}, {"account_months", 2}, {"items", {{"orb", 3}, {"axe", 1}, {"gone", 2}}}}}},
                                   {{"rank", 2}, {"reward", json::object()}}});
  // All six boards are spelt out because winSetupOf writes each of them, and the last check
  // compares the whole object.
  const json saved = {{"boards",
                       {{"rank", {{"on", true}, {"top_x", 2}, {"places", places}}},
                        {"development", {{"on", "yes"}, {"top_x", 4}, {"places", nullptr}}},
                        {"event", {{"on", false}, {"top_x", 3}, {"places", nullptr}}},
                        {"power", {{"on", false}, {"top_x", 3}, {"places", nullptr}}},
                        {"apoc_kills", {{"on", false}, {"top_x", 3}, {"places", nullptr}}},
                        {"apoc_survival", {{"on", false}, {"top_x", 3}, {"places", nullptr}}}}},
                      {"excluded", json::array({"Cheat"})}};
  winTab w;
  w.data = recordWith(saved["boards"], saved["excluded"]);
  kit.setValue(winKey("rank", 2, "qmc"), "99");  // a leftover of another world
  winFill(w);
  EXPECT_TRUE(w.init);
  // Items in id order, named from the record, an unknown one by its id.
  const auto& items = w.items["rank.1"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "Axe");
  EXPECT_EQ(items[1].name, "gone");
  EXPECT_EQ(items[2].name, "Vision Orb");
  // Rank 2 was saved with an empty reward, so the fill has to clear the 99 left in the shared kit.
  // Otherwise the next save would hand out 99 QMC nobody typed.
  EXPECT_EQ(kit.value(winKey("rank", 2, "qmc")), "");
  json want = saved;
  want["boards"]["development"] = {{"on", false}, {"top_x", 4}, {"places", nullptr}};  // only true counts
  EXPECT_EQ(winSetupOf(w), want);
}

TEST(WinSetupOf, FinalBoardsAndTypedPrizes) {
  winTab w;
  w.data = recordWith(json::object());
  winFill(w);
  for (const char* b : {"event", "apoc_kills"}) {
    kit.setCheck(winKey(b, {"on"}), true);
    kit.setChoice(winKey(b, {"n"}), "1");
  }
  struct Case {
    const char* typed;
    json want;  // the reward's qmc; null: none sent
  };
  // Spaces around a number are dropped. Zero, negative numbers, letters and a thousands comma all
  // leave qmc out of the reward.
  for (const auto& c : {Case{" 40 ", 40}, Case{"0", nullptr}, Case{"-5", nullptr}, Case{"abc", nullptr},
                        Case{"1,000", nullptr}}) {
    kit.setValue(winKey("event", 1, "qmc"), c.typed);
    const json reward = winSetupOf(w)["boards"]["event"]["places"][0]["reward"];
    // An absent qmc is turned into null, so one comparison covers both the sent and the unsent
    // cases.
    EXPECT_EQ(reward.contains("qmc") ? reward["qmc"] : json(), c.want) << c.typed;
  }
  EXPECT_TRUE(winSetupOf(w)["boards"]["apoc_kills"]["on"]);
  w.noFinal = true;
  const json s = winSetupOf(w);
  EXPECT_EQ(s["boards"].size(), 6u);
  // The board goes out as off and without places, but its chosen count of 1 stays.
  EXPECT_EQ(s["boards"]["apoc_kills"], (json{{"on", false}, {"top_x", 1}, {"places", nullptr}}));
  w.noFinal = false;  // the check box was kept
  EXPECT_TRUE(winSetupOf(w)["boards"]["apoc_kills"]["on"]);
}

TEST(JsonText, EqualContentOnlyGivesEqualPrints) {
  json a = json::object(), b = json::object();
  // The two objects get their keys in opposite order, yet must print alike: a preview may not go
  // stale over key order.
  a["x"] = 1;
  a["y"] = {{"k", "v"}, {"j", 2}};
  b["y"] = {{"j", 2}, {"k", "v"}};
  b["x"] = 1;
  EXPECT_EQ(jsonText(a), jsonText(b));
  struct Case {
    json one, other;
  };
  // Pairs that would look the same if values were joined without quotes or type marks: {"a":
  // "b,c:d"} and {"a": "b", "c": "d"} both flatten to a:b,c:d.
  for (const auto& c : {Case{json::array({"a,b"}), json::array({"a", "b"})}, Case{5, "5"}, Case{true, "true"},
                        Case{json(), "null"}, Case{{{"a", "b,c:d"}}, {{"a", "b"}, {"c", "d"}}},
                        Case{"a\"b", json::array({"a", "b"})}, Case{json::object(), json::array()}}) {
    EXPECT_NE(jsonText(c.one), jsonText(c.other)) << c.one.dump() << " " << c.other.dump();
  }
}

}  // namespace
}  // namespace qm::desk
