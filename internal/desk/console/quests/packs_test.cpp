// The pack record, its zone texts, sentences and action ids, the world
// page's dates, and the key button.
#include "internal/desk/console/quests/packs.h"

#include <gtest/gtest.h>

#include "internal/desk/console/quests/keybutton.h"
#include "internal/desk/console/quests/worldpacks.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// What is read and how it is written back.
TEST(activityPack, ReadAndWrittenBack) {
  // Each input goes through apParse and toJSON and is compared as dumped text, not as a JSON
  // value, so null against [] and 3 against 3.0 would both fail. nlohmann::json sorts object keys,
  // which is why every expected text lists its keys in alphabetical order, whatever order the
  // input had.
  struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"an empty object", "{}", R"({"actions":null,"crits":null,"cycle":"","name":"","reward":{},"text":""})"},
      {"zones of mixed types; only set settings are written",
       R"({"id": "ap7", "name": "Week", "cycle": "weekly", "actions": [{"id": "a1", "kind": "build", "count": 2,
          "zones": [3, 1.7, "5"], "tech": 0, "tier": 0, "level": 0, "role": "", "name": ""}]})",
       R"({"actions":[{"count":2,"id":"a1","kind":"build","reward":{},"zones":[3,1,5]}],"crits":null,"cycle":"weekly",)"
       R"("id":"ap7","name":"Week","reward":{},"text":""})"},
      {"every setting; a string true is no exact flag",
       R"({"actions": [{"id": "a1", "kind": "train_troops", "count": "4", "role": "archer", "tier": 3.9, "tier_exact": "true"},
          {"id": "a2", "kind": "research", "count": 1, "tech": 101, "tier_exact": true, "reward": {"gold": 5, "score": 2}},
          {"id": "a3", "kind": "upgrade", "count": 1, "level": 3, "worker": "farmer", "item": "axe", "name": "Raise"},
          "not an object"]})",
       R"({"actions":[{"count":4,"id":"a1","kind":"train_troops","reward":{},"role":"archer","tier":3},)"
       R"({"count":1,"id":"a2","kind":"research","reward":{"gold":5,"score":2},"tech":101,"tier_exact":true},)"
       R"({"count":1,"id":"a3","item":"axe","kind":"upgrade","level":3,"name":"Raise","reward":{},"worker":"farmer"},)"
       R"({"count":0,"id":"","kind":"","reward":{}}],"crits":null,"cycle":"","name":"","reward":{},"text":""})"},
      {"criteria, always with four keys; a reward that is no object",
       R"({"crits": [{"kind": "power", "op": "between", "a": "1000", "b": 5000.5}, 3], "reward": [1]})",
       R"({"actions":null,"crits":[{"a":1000,"b":5000,"kind":"power","op":"between"},{"a":0,"b":0,"kind":"","op":""}],)"
       R"("cycle":"","name":"","reward":{},"text":""})"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(apParse(json::parse(k.in)).toJSON().dump(), k.out);
  }
  // Inside the record the zones are kept as the text an input box shows. The fraction of 1.7 is
  // cut, not rounded, and the string "5" is read as a number, so the mixed array becomes "3, 1,
  // 5".
  EXPECT_EQ(apParse(json::parse(R"({"actions": [{"zones": [3, 1.7, "5"]}]})")).actions[0].zones, "3, 1, 5");
}

TEST(activityPack, ZoneTexts) {
  // Commas, semicolons and blanks all separate, and empty pieces between them are skipped. A piece
  // counts only when it is plain digits with a value from 1 that fits the integer: "x", "0", "-4",
  // "2a", "+5" and the twenty nines are dropped without stopping the rest. Order and duplicates
  // are kept, so "0, 4;;4" gives 4 twice.
  struct {
    const char* text;
    std::vector<std::int64_t> zones;
  } cases[] = {
      {"1, 2;3,  x 0 -4", {1, 2, 3}},
      {"0, 4;;4", {4, 4}},
      {"north", {}},
      {"", {}},
      {" ;, ", {}},
      {"1, 3;4", {1, 3, 4}},
      {"2a", {}},
      {"+5", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(apZones(k.text), k.zones) << k.text;
  // A zone text that gives no zones writes no "zones" key.
  apPack p;
  // "north" stays in the record as typed; it is toJSON that finds no zone number in it and leaves
  // the key out, rather than sending an empty array.
  p.actions.push_back({.id = "a1", .kind = "build", .zones = "north", .count = 1});
  EXPECT_FALSE(p.toJSON()["actions"][0].contains("zones"));
}

TEST(activityPack, CriterionSentencesAndLabels) {
  // The fields are kind, op and the two bounds a and b. The "empire" sentences ignore the bounds,
  // as the row with 5 shows, and b is read only for "between". Bounds are written with thousands
  // separators.
  struct {
    apCrit c;
    const char* words;
  } cases[] = {
      {{"empire", "out", 0, 0}, "A player who is in no empire"},
      {{"empire", "in", 5, 0}, "A player who is in an empire"},
      {{"tier", "between", 2, 4}, "Tier between 2 and 4"},
      {{"power", "between", 1000, 5000}, "Power between 1,000 and 5,000"},
      {{"power", "equal", 1200000, 0}, "Power exactly 1,200,000"},
      {{"development", "above", 2500, 0}, "Development above 2,500"},
      {{"villages", "below", 3, 0}, "Villages below 3"},
  };
  for (const auto& k : cases) EXPECT_EQ(apCritSentence(k.c), k.words);
  // The table sizes are pinned, so adding or dropping a kind, criterion or comparison has to be
  // matched here.
  EXPECT_EQ(apKindNames.size(), 14u);
  EXPECT_EQ(apCritNames.size(), 7u);
  EXPECT_EQ(apOpNames.size(), 6u);
  EXPECT_EQ(apLabel(apKindNames, "login"), "Be in the game (days)");
  // A key missing from the table gives an empty label, not the key itself.
  EXPECT_EQ(apLabel(apKindNames, "dance"), "");
  EXPECT_EQ(dlCommas(999999999), "999,999,999");
  // Exactly three digits is the edge where no comma may appear in front.
  EXPECT_EQ(dlCommas(100), "100");
}

// A new action takes the first id no action has; kept ids never change.
TEST(activityPack, NewActionIDsTakeTheFirstFreeOne) {
  // The answer fills gaps instead of going past the highest number: with a1 and a3 in use it is
  // a2. Ids that only resemble the pattern take no number, so "a2b" and "a" leave a2 free, and
  // list order does not matter.
  struct {
    std::vector<std::string> ids;
    const char* next;
  } cases[] = {
      {{}, "a1"}, {{"a1", "a2"}, "a3"}, {{"a1", "a3"}, "a2"}, {{"a10", "x7", "a", "a2b", "a1"}, "a2"},
      {{"a2", "a1", "a3"}, "a4"},
  };
  for (const auto& k : cases) {
    // A fresh tab for each row, because nextActionID looks at the actions of the pack held in pk.
    globalPacksTab t;
    for (const auto& id : k.ids) t.pk.actions.push_back({.id = id});
    EXPECT_EQ(t.nextActionID(), k.next);
  }
}

TEST(worldPacksDates, ReadAsTheirFirstMillisecond) {
  constexpr std::int64_t dec1 = 1796083200000;  // 2026-12-01 00:00 UTC
  // Blanks around the date are allowed, but the shape is strict: four, two and two digits joined
  // by hyphens, so "2026-2-01" fails. The day must also exist in the calendar: 29 February is
  // accepted in 2028, a leap year, and refused in 2027.
  struct {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"2026-12-01", dec1},
      {"  2026-12-01 ", dec1},
      {"2026-12-13", dec1 + 12 * 86400000LL},
      {"2028-02-29", 1835395200000},
      {"2026-2-01", std::nullopt},
      {"01.12.2026", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2027-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12-0x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(apDate(k.text), k.ms);
  }
  EXPECT_EQ(apDayOf(dec1), "2026-12-01");
  // One millisecond before midnight still belongs to the day before, so apDayOf rounds down to the
  // day in UTC.
  EXPECT_EQ(apDayOf(dec1 - 1), "2026-11-30");
}

// The key button: 13 px label plus 22 wide, its face by kind, its
// rectangle noted, and a click taken only while enabled.
class keyButtonTest : public testing::kitTest {};

TEST_F(keyButtonTest, FaceSizeNoteAndClick) {
  kit.recording = true;
  Image img = canvas(400, 160);
  // The last row repeats "good" while disabled: it must lose its green face for the plain panel
  // colour, whatever its kind.
  struct {
    const char* kind;
    bool enabled;
    RGBA face;
  } cases[] = {
      {"good", true, colGoodBg}, {"danger", true, colDanger}, {"", true, colButton}, {"good", false, colPanel2}};
  // One call stands for one frame. It draws the buttons in table order and returns which of them
  // answered a click, so a position in hits is a row of cases.
  auto draw = [&] {
    std::vector<bool> hits;
    pane p = beginPane(img, "kb.test", {0, 0, 400, 160});
    for (const auto& k : cases) {
      // The " off" suffix keeps the two "good" buttons apart; with one shared key the second
      // rectangle would replace the first in kit.noted.
      hits.push_back(keyButton(p, "Remove", std::string("kb ") + k.kind + (k.enabled ? "" : " off"), k.enabled, k.kind, 24));
      p.nl();
    }
    p.end();
    return hits;
  };
  // This first frame has no click waiting. It is needed to learn the rectangles that the checks
  // and clicks below use.
  draw();
  for (const auto& k : cases) {
    const std::string key = std::string("kb ") + k.kind + (k.enabled ? "" : " off");
    const rect r = kit.noted[key];
    EXPECT_DOUBLE_EQ(r.w, textWidth("Remove", 13) + 22) << key;
    EXPECT_DOUBLE_EQ(r.h, 24) << key;
    // The point 3 px in from the corner lies in the margin around the label, so it shows the face
    // colour and not a letter.
    EXPECT_EQ(img.at(int(r.x + 3), int(r.y + 3)), k.face) << key;
  }
  testing::saveShot(img, "console/quests/key-buttons");
  const rect good = kit.noted["kb good"], off = kit.noted["kb good off"];
  // The click is set up first and answered by the next draw, in which only the button under it may
  // report true.
  clickAt(int(good.x + 5), int(good.y + 5));
  EXPECT_EQ(draw(), (std::vector<bool>{true, false, false, false}));
  // The same click on the disabled button gives no hit at all, which also shows that the earlier
  // click was used up by one frame.
  clickAt(int(off.x + 5), int(off.y + 5));
  EXPECT_EQ(draw(), (std::vector<bool>{false, false, false, false}));
}

}  // namespace
}  // namespace qm::desk
