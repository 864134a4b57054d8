// The daily reward document and its editing without a server: chain ids,
// the setup's first problem, the change check, the same-as-the-master
// text, typed numbers, the add form's offer and checks, a chain's length,
// removing a chain, and the day tabs' widths and scrolling.
#include "internal/desk/console/items/daily.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Checks the editor by filling it from a JSON reply, changing its record or the kit's widget
// values, and looking at what it builds, names or refuses. load() hands the reply to apply(),
// read() takes the form into the record, build() turns the record into a setup or a problem, and
// collect() covers both steps. The form's widgets are shared by all editors, and the global
// dlOwner says which editor they belong to; an editor that is not the owner works from its record
// alone.
class dailyDocTest : public testing::kitTest {
 protected:
  void TearDown() override {
    dlOwner = nullptr;
    testing::kitTest::TearDown();
  }
  // An editor that took a reply with this setup (and owns the form).
  static void load(dailyEditor& ed, const json& setup, json extra = json::object()) {
    // extra is passed by value, so the setup can be put into it without changing the caller's
    // reply. It carries the reply's other parts, such as "default" or "items".
    extra["setup"] = setup;
    ed.apply(extra);
  }
  // Unless told otherwise the chain has one empty day, not none: a chain without days would be
  // given 14 of them on loading.
  static json chain(const char* id, const char* name, json days = json::array({json::object()})) {
    return {{"id", id}, {"name", name}, {"end", "finish"}, {"needs", json::array()}, {"days", days}};
  }
};

// The id is the lowercased name with each run of other characters turned into one dash, cut to 24
// characters. A clash gets the first free suffix from -2 up, with the base cut further so that the
// whole still fits.
TEST_F(dailyDocTest, MakeIDFromNames) {
  // 30 letters: the id keeps 24 of them, and when that is taken it keeps 22 plus "-2", which is 24
  // again. In the last row of the table the cut to 22 ends on the dash after "u", which stays and
  // gives "--2".
  const std::string letters30 = "abcdefghijklmnopqrstuvwxyzabcd";
  struct {
    const char* name;
    std::string from;
    std::vector<std::string> taken;  // the other chains' ids
    std::string want;
  } cases[] = {
      {"punctuation becomes one dash", "Spring Days!", {}, "spring-days"},
      {"leading and trailing runs dropped", "  --Hello__World!!  ", {}, "hello__world"},
      {"an empty name", "", {}, "chain"},
      {"nothing that passes", "!!!", {}, "chain"},
      {"taken: the first free suffix", "", {"chain", "chain-2"}, "chain-3"},
      {"cut to 24", letters30, {}, letters30.substr(0, 24)},
      {"cut to 24 and taken: 22 and -2", letters30, {letters30.substr(0, 24)}, letters30.substr(0, 22) + "-2"},
      {"a dash left at the cut is trimmed", "abcdefghijklmnopqrstuvw xyz", {}, "abcdefghijklmnopqrstuvw"},
      {"no trim after the suffix's cut", "abcdefghijklmnopqrstu wx", {"abcdefghijklmnopqrstu-wx"},
       "abcdefghijklmnopqrstu--2"},
  };
  for (const auto& c : cases) {
    dailyEditor ed;
    for (const std::string& id : c.taken) ed.chains.push_back({.ID = id});
    // The chain being named goes last and its index is passed to makeID, which leaves that chain
    // out when it looks for clashes.
    ed.chains.push_back({.ID = "self"});
    EXPECT_EQ(ed.makeID(c.from, static_cast<int>(ed.chains.size()) - 1), c.want) << c.name;
  }
  // The chain's own id is no clash.
  dailyEditor ed;
  ed.chains.push_back({.ID = "chain"});
  EXPECT_EQ(ed.makeID("", 0), "chain");
}

TEST_F(dailyDocTest, GeneratedIDFollowsTheNameUntilTyped) {
  dailyEditor ed;
  // The chain comes without days and with two values that are close to valid: "Restart" in the
  // wrong case, and the text "true" in place of a boolean. Both fall back to their defaults.
  load(ed, {{"chains", {{{"id", "a"}, {"name", "A"}, {"end", "Restart"}, {"needs_any", "true"}}}},
            {"return_chain", "chain"},
            {"away_days", 5}});
  EXPECT_EQ(ed.chains[0].End, "finish") << "only \"restart\" restarts";
  EXPECT_FALSE(ed.chains[0].Any) << "only a JSON true";
  EXPECT_EQ(ed.chains[0].Days.size(), 14u);
  dlChain fresh;
  fresh.idAuto = true;
  // Index 1 is one past the only chain so far, so the id is checked against "a" alone and comes
  // out as "chain". lastGen holds the same text, so the id box still counts as untouched.
  fresh.ID = fresh.lastGen = ed.makeID("", 1);
  fresh.Days.resize(1);
  ed.chains.push_back(fresh);
  // The chain has to be in the list before its window is opened, because openChain fills the form
  // from that entry.
  ed.openChain(1);
  // Both the other chain's requirement and the returning chain now point at "chain", so the rename
  // that follows has two references to carry along.
  ed.chains[0].Needs = {"chain"};
  kit.setChoice("dl.ret", "chain");
  kit.setValue("dl.name", "Spring Days!");
  ed.read();
  EXPECT_EQ(ed.chains[1].ID, "spring-days");
  EXPECT_EQ(kit.value("dl.id"), "spring-days");
  EXPECT_EQ(ed.chains[0].Needs, std::vector<std::string>{"spring-days"}) << "carried into the other chains";
  EXPECT_EQ(ed.ret, "spring-days");
  EXPECT_EQ(kit.choice("dl.ret"), "spring-days");

  kit.setValue("dl.id", "mine");
  // The id box has no focus here, so the typed id is taken by this one read.
  ed.read();
  EXPECT_FALSE(ed.chains[1].idAuto);
  kit.setValue("dl.name", "Autumn");
  ed.read();
  EXPECT_EQ(ed.chains[1].ID, "mine") << "a typed id stays";
  EXPECT_EQ(ed.ret, "mine");

  ed.openChain(0);
  kit.setValue("dl.id", "zzz");
  ed.read();
  // Loading marked this chain as saved, and a saved chain's id is fixed: whatever the box holds is
  // ignored.
  EXPECT_EQ(ed.chains[0].ID, "a") << "a saved chain's id is not read";
}

TEST_F(dailyDocTest, TypedIDRenamesReferencesOnceWhenTaken) {
  // "a" is renamed to "bc" by typing, passing through "b": the chains that
  // need "b", and "b" as the returning chain, stay on "b".
  struct {
    const char* name;
    // The three ways in which typing in the id box can end, each of which must take the id.
    std::function<void(dailyEditor&)> take;
  } ways[] = {
      {"the box is left", [](dailyEditor& ed) {
         // No focus means the user has left the box.
         kit.focus.clear();
         ed.read();
       }},
      {"Enter in the box", [](dailyEditor& ed) {
         // The box keeps its focus here; Enter alone is enough to take the id.
         kit.enterID = "dl.id";
         ed.read();
       }},
      {"the chain window is closed", [](dailyEditor& ed) { ed.closeTopOverlay(); }},
  };
  for (const auto& w : ways) {
    dailyEditor ed;
    json needsA = chain("needs-a", "Needs A"), needsB = chain("needs-b", "Needs B");
    needsA["needs"] = {"a"};
    needsB["needs"] = {"b"};
    load(ed, {{"chains", {chain("a", "A"), chain("b", "B"), needsA, needsB}}, {"return_chain", "b"}});
    // load() marks its chains as saved, which would lock the id. Clearing the mark makes the box
    // count.
    ed.chains[0].saved = false;
    ed.openChain(0);
    kit.focusOn("dl.id");
    // Each step is read as if a frame had passed. If "b" were taken on the way, the references to
    // "a" would join those to "b", and the step to "bc" would then move both groups.
    for (const char* typed : {"", "b", "bc"}) {
      kit.setValue("dl.id", typed);
      ed.read();
    }
    EXPECT_EQ(ed.chains[0].ID, "a") << w.name << ": not taken while typed";
    w.take(ed);
    EXPECT_EQ(ed.chains[0].ID, "bc") << w.name;
    EXPECT_EQ(ed.chains[2].Needs, std::vector<std::string>{"bc"}) << w.name << ": the old id's dependants follow";
    EXPECT_EQ(ed.chains[3].Needs, std::vector<std::string>{"b"}) << w.name << ": b's dependants stay";
    EXPECT_EQ(ed.ret, "b") << w.name;
    EXPECT_EQ(kit.choice("dl.ret"), "b") << w.name;
    // The kit outlives the editor of this round, so focus and Enter are cleared here or they would
    // leak into the next way.
    kit.focus.clear();
    kit.enterID.clear();
  }
}

TEST_F(dailyDocTest, BuildFindsTheFirstProblemPerChain) {
  // One day with the given premium and regular rewards. A bare {} becomes a JSON null, which
  // counts as a reward of nothing.
  auto days = [](json prem, json reg) { return json::array({{{"premium", prem}, {"regular", reg}}}); };
  struct {
    // Each row expects one message at most. Where premium and regular are both out of range, as
    // with 1000001 QMC and 25 months, the premium one is named because it is checked first.
    const char* name;
    json chains;
    std::string want;
  } cases[] = {
      {"a blank name", {chain("a", "   ")}, "Chain 1: give the chain a name."},
      {"an upper-case id", {chain("a", "A"), chain("Bee", "B")},
       "Chain 2: the id is lowercase letters, digits, - and _, up to 24 characters."},
      {"an id of 25", {chain("abcdefghijklmnopqrstuvwxy", "A")},
       "Chain 1: the id is lowercase letters, digits, - and _, up to 24 characters."},
      {"the later of two ids", {chain("a", "A"), chain("b", "B"), chain("a", "C")},
       "Chain 3: another chain has the same id."},
      {"months over 24", {chain("a", "A", days({}, {{"months", 25}}))}, "Chain 1: months of membership are 0 to 24."},
      {"QMC over a million", {chain("a", "A", days({{"qmc", 1000001}}, {}))}, "Chain 1: QMC is 0 to 1,000,000."},
      {"premium before regular", {chain("a", "A", days({{"qmc", 1000001}}, {{"months", 25}}))},
       "Chain 1: QMC is 0 to 1,000,000."},
      {"the bounds themselves pass", {chain("a", "A", days({{"qmc", 1000000}}, {{"months", 24}}))}, ""},
  };
  for (const auto& c : cases) {
    dailyEditor ed;
    load(ed, {{"chains", c.chains}, {"away_days", 7}});
    const dlBuilt b = ed.build();
    EXPECT_EQ(b.problem, c.want) << c.name;
    // A build holds either a problem or a setup: the setup is null exactly when a problem is
    // named.
    EXPECT_EQ(b.setup.is_null(), !c.want.empty()) << c.name;
  }
}

TEST_F(dailyDocTest, BuiltSetupShape) {
  dailyEditor world;
  // Everything here needs mending: blanks around the name, no days, a returning chain that doesn't
  // exist, and 0 away days in both the setup and the default, which leaves the built-in 30.
  load(world, {{"on", true},
               {"chains", {chain("a", "  Alpha  ", json::array())}},
               {"return_chain", "gone"},
               {"away_days", 0}},
       {{"default", {{"away_days", 0}}}});
  const dlBuilt b = world.build();
  ASSERT_EQ(b.problem, "");
  EXPECT_EQ(b.setup["on"], true);
  EXPECT_EQ(b.setup["away_days"], 30) << "neither the setup nor the default gives away days";
  EXPECT_EQ(b.setup["return_chain"], "") << "a returning chain that names no chain";
  const json& c = b.setup["chains"][0];
  EXPECT_EQ(c["name"], "Alpha");
  EXPECT_EQ(c["needs"], json::array());
  ASSERT_EQ(c["days"].size(), 14u) << "a chain without days gets 14 empty ones";
  // An empty day is still written with both of its keys, each an empty object.
  EXPECT_EQ(c["days"][13], (json{{"premium", json::object()}, {"regular", json::object()}}));

  // A loader keeps to the inputs' limits too.
  world.openChain(0);
  EXPECT_EQ(kit.value("dl.name"), "Alpha");
  // Set in the record directly, past the input box: 70 letters come out as 60 when the form is
  // filled.
  world.chains[0].Name = std::string(70, 'n');
  world.fillChain();
  EXPECT_EQ(kit.value("dl.name"), std::string(60, 'n'));

  // The first editor still owns the form, so this one builds from its own record. Built for the
  // master, the setup has its switch off whatever was loaded, and null chains stay null instead of
  // becoming an empty list.
  dailyEditor master(true);
  load(master, {{"on", true}, {"chains", nullptr}, {"away_days", 9}});
  EXPECT_EQ(master.build().setup, (json{{"on", false}, {"chains", nullptr}, {"return_chain", ""}, {"away_days", 9}}));
}

TEST_F(dailyDocTest, ChangeCheckIgnoresKeyOrderAndFollowsTheForm) {
  // The same setup with its keys in two orders, and numbers that mean nothing.
  const json a = json::parse(R"({"on": false, "away_days": 14, "return_chain": "w", "chains": [
      {"id": "w", "name": "Week", "end": "finish", "needs": [], "days": [{"premium": {"gold": 5, "food": 0},
       "regular": {"wood": -2}}]}]})");
  const json b = json::parse(R"({"chains": [{"days": [{"regular": {}, "premium": {"gold": 5}}], "needs": [],
      "end": "finish", "name": "Week", "id": "w"}], "return_chain": "w", "away_days": 14, "on": false})");
  dailyEditor ea, eb;
  load(ea, a);
  // The first editor is still alive and owns the form. Clearing the owner lets the second one fill
  // the form as well, so both keys are made under the same conditions.
  dlOwner = nullptr;
  load(eb, b);
  EXPECT_EQ(ea.savedKey, eb.savedKey);
  dlOwner = nullptr;

  dailyEditor ed;
  load(ed, a);
  // This would fail if filling the form and reading it back altered a value, and the page would
  // then claim unsaved changes right after loading.
  EXPECT_EQ(dailyEditor::keyOf(ed.collect()), ed.savedKey) << "a freshly filled form is not changed";
  kit.setValue("dl.away", "15");
  EXPECT_NE(dailyEditor::keyOf(ed.collect()), ed.savedKey);
  kit.setValue("dl.away", " 14 ");
  EXPECT_EQ(dailyEditor::keyOf(ed.collect()), ed.savedKey) << "blanks around the away days";
  kit.setValue("dl.away", "366");
  // The allowed range ends at 365. The bad text stays in the box and is reported, while the record
  // keeps 14.
  const dlBuilt bad = ed.collect();
  EXPECT_EQ(bad.problem, "Away days is a whole number from 1 to 365.");
  EXPECT_EQ(ed.away, 14) << "the record keeps the last good value";
  // With a problem there is no setup to compare, so the key is "!" followed by the problem's text.
  EXPECT_EQ(dailyEditor::keyOf(bad), "!Away days is a whole number from 1 to 365.");
}

// The page's kept build and the chain's kept report follow every change of
// what they are made from, made in place in the editor's record.
TEST_F(dailyDocTest, KeptBuildAndReportFollowInPlaceChanges) {
  const json days = json::array({{{"premium", {{"gold", 5}}}, {"regular", {{"food", 3}}}},
                                 {{"premium", {{"items", {{{"id", "speedup_1h"}, {"n", 2}}}}}}}});
  dailyEditor ed;
  load(ed, {{"chains", {chain("w", "Week", days), chain("m", "Month")}}, {"away_days", 14}, {"return_chain", ""}});
  ed.openChain(0);
  // The changes pile up from row to row on one editor, so their order matters: the gold set to 6
  // in the second row is still there in the report checked at the end.
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"nothing changed", [] {}},
      {"a day's number", [&] { ed.chains[0].Days[0].Prem.Gold = 6; }},
      {"a day's item count", [&] { ed.chains[0].Days[1].Prem.Items[0].N = 3; }},
      {"a day's item", [&] { ed.chains[0].Days[1].Prem.Items[0].ID = "speedup_8h"; }},
      {"a day added", [&] { ed.chains[0].Days.push_back({}); }},
      {"another chain's days", [&] { ed.chains[1].Days[0].Reg.Score = 9; }},
      {"the returning chain", [] { kit.setChoice("dl.ret", "m"); }},
      {"a name typed", [&] { kit.setValue("dl.name", "Weekly"); }},
      {"a bad away days", [&] { kit.setValue("dl.away", "0"); }},
      {"the away days again", [&] { kit.setValue("dl.away", "15"); }},
  };
  for (const auto& c : cases) {
    c.change();
    // Asked before collect(), so the kept build has to notice the change by itself and gets no
    // help from the full rebuild it is compared with.
    const std::string kept = dailyEditor::keyOf(ed.collectShown());
    EXPECT_EQ(kept, ed.shown.key) << c.name;
    EXPECT_EQ(kept, dailyEditor::keyOf(ed.collect())) << c.name;
    const auto& words = ed.chainWords(ed.chains[0]);
    // The sizes are asserted before the loop indexes both lists. After "a day added" there are
    // three lines, one for each day.
    ASSERT_EQ(words.report.size(), ed.chains[0].Days.size()) << c.name;
    ASSERT_EQ(words.choices.size(), ed.chains[0].Days.size()) << c.name;
    for (std::size_t i = 0; i < words.report.size(); ++i)
      EXPECT_EQ(words.report[i], "Day " + std::to_string(i + 1) + " - Premium: " +
                                     ed.dlWords(ed.chains[0].Days[i].Prem) +
                                     ".  Regular: " + ed.dlWords(ed.chains[0].Days[i].Reg) + ".")
          << c.name;
  }
  // Day 1 began with 5 gold, and the second row made it 6; its 3 food were not touched.
  EXPECT_EQ(ed.chainWords(ed.chains[0]).report[0], "Day 1 - Premium: 6 gold.  Regular: 3 food.");
  // An item's name from the master's list reaches the kept report.
  ed.itemsList = {{{"value", "speedup_8h"}, {"name", "8 hour speed-up"}}};
  // The day itself did not change here, only the list of names. Its item is speedup_8h with a
  // count of 3 from the earlier rows, so the line now says "3 x 8 hour speed-up".
  EXPECT_EQ(ed.chainWords(ed.chains[0]).report[1], "Day 2 - Premium: 3 x 8 hour speed-up.  Regular: nothing.");
}

TEST_F(dailyDocTest, CanonComparesWhatPlayersGet) {
  const json base = {{"on", true},
                     {"return_chain", "a"},
                     {"away_days", 10},
                     {"chains", {{{"id", "a"}, {"name", "A"}, {"end", "finish"}, {"days", json::array()}}}}};
  // Works on a copy of the base, so each row differs from it in one respect.
  auto with = [&](const std::function<void(json&)>& f) {
    json s = base;
    f(s);
    return s;
  };
  // Rows 0 and 3 are used again below as the master's setup, so a row added or moved before them
  // changes what those checks compare.
  struct {
    const char* name;
    json other;
    bool same;
  } cases[] = {
      {"only the switch differs", with([](json& s) { s["on"] = false; }), true},
      {"an end other than restart is finish", with([](json& s) { s["chains"][0]["end"] = "Restart"; }), true},
      {"no days and 14 empty days", with([](json& s) {
         s["chains"][0]["days"] = json::array();
         // Zero gold gives nothing, so these 14 days equal the 14 empty ones that a chain without
         // days stands for.
         for (int i = 0; i < 14; ++i) s["chains"][0]["days"].push_back({{"premium", {{"gold", 0}}}});
       }), true},
      {"a name with outer blanks", with([](json& s) { s["chains"][0]["name"] = " A "; }), false},
      {"restart", with([](json& s) { s["chains"][0]["end"] = "restart"; }), false},
      {"away days", with([](json& s) { s["away_days"] = 11; }), false},
      {"a day that gives", with([](json& s) { s["chains"][0]["days"] = {{{"regular", {{"iron", 1}}}}}; }), false},
  };
  for (const auto& c : cases) EXPECT_EQ(dlCanon(base) == dlCanon(c.other), c.same) << c.name;

  dailyEditor ed;
  load(ed, base);
  // The master's reply is put in by hand, and recompare() sets the text from it: "same" for a
  // setup that differs in the switch alone, "own" for one with another name.
  ed.mrep = {{"setup", cases[0].other}};
  ed.recompare();
  EXPECT_EQ(ed.same, "same");
  ed.mrep = {{"setup", cases[3].other}};
  ed.recompare();
  EXPECT_EQ(ed.same, "own");
  // With nothing to compare against, the text goes back to empty and does not keep the last
  // answer.
  ed.mrep = nullptr;
  ed.recompare();
  EXPECT_EQ(ed.same, "") << "without the master's reply";
}

TEST_F(dailyDocTest, TypedNumbers) {
  // A wanted 0 means refused, which is unambiguous because accepted numbers start at 1. Blanks
  // around a number are allowed, but a comma inside is not, although the messages write their
  // limits with commas.
  struct {
    const char* text;
    std::int64_t max;
    std::int64_t want;
  } cases[] = {{"0", 24, 0},    {"-3", 24, 0},           {"1,000", 999999999, 0}, {"", 24, 0},        {"abc", 24, 0},
               {" 30 ", 100000, 30}, {"1000000", 1000000, 1000000}, {"1000001", 1000000, 0}, {"24", 24, 24}};
  for (const auto& c : cases) {
    kit.field("n", "", 0);
    kit.setValue("n", c.text);
    const dlTyped t = dlNumber("n", c.max, "The amount");
    EXPECT_EQ(t.n, c.want) << c.text;
    // The reason is empty exactly when the number was accepted.
    EXPECT_EQ(t.why.empty(), c.want != 0) << c.text;
  }
  kit.setValue("n", "0");
  EXPECT_EQ(dlNumber("n", 1000000, "The amount").why, "The amount is a whole number from 1 to 1,000,000.");
  EXPECT_EQ(dlNumber("n", 24, "The months").why, "The months is a whole number from 1 to 24.");
}

TEST_F(dailyDocTest, OfferAndAdd) {
  dailyEditor ed;
  // Seven items are on offer, one more than a reward can hold.
  load(ed, {{"chains", nullptr}, {"away_days", 5}},
       {{"items", {{{"value", "a"}, {"name", "Axe"}}, {{"value", "b"}, {"name", "Bow"}}, {{"value", "c"}, {"name", "Cup"}},
                   {{"value", "d"}, {"name", "Die"}}, {{"value", "e"}, {"name", "Egg"}}, {{"value", "f"}, {"name", "Fan"}},
                   {{"value", "g"}, {"name", "Gem"}}}}});
  auto values = [](const std::vector<opt>& o) {
    std::vector<std::string> v;
    for (const opt& x : o) v.push_back(x.v);
    return v;
  };
  dlReward r;
  dlOffer o = ed.offer(r);
  EXPECT_EQ(values(o.kinds), (std::vector<std::string>{"res", "items", "member", "other"}));
  EXPECT_EQ(ed.dlLines(r).size(), 0u);
  EXPECT_EQ(ed.dlWords(r), "nothing");

  // All resources, membership, QMC and score are filled, so their kinds drop out of the offer and
  // items are all that remains.
  r = {.Food = 1, .Iron = 1, .Gold = 1, .Wood = 1, .Months = 1, .QMC = 1, .Score = 1};
  for (const char* id : {"a", "b", "c", "d", "e", "f"}) r.Items.push_back({id, 2});
  o = ed.offer(r);
  // The offer doesn't apply the limit of six; addReward does, so the user gets a reason instead of
  // a choice that has vanished.
  EXPECT_EQ(values(o.kinds), (std::vector<std::string>{"items"})) << "a seventh item kind is still offered";
  EXPECT_EQ(values(o.items), (std::vector<std::string>{"g"}));
  ed.resetAdd("p");
  kit.setChoice("dl.add.p.item", "g");
  kit.setValue("dl.add.p.cnt", "3");
  EXPECT_EQ(ed.addReward(r, "p", "items"), "A reward holds at most 6 kinds of item.");
  EXPECT_EQ(r.Items.size(), 6u);
  EXPECT_EQ(ed.dlWords(r), "1 food, 1 iron, 1 gold, 1 wood, 2 x Axe, 2 x Bow, 2 x Cup, 2 x Die, 2 x Egg, 2 x Fan, "
                           "1 month of membership, 1 QMC, 1 player score");
  // Pushed in directly, past the limit, to see the offer once every item on the list is used up.
  r.Items.push_back({"g", 1});
  EXPECT_EQ(values(ed.offer(r).kinds), std::vector<std::string>{}) << "everything has been added";

  // The same item twice, even with a good count; then a clean add resets the form.
  dlReward one;
  one.Items.push_back({"a", 1});
  kit.setChoice("dl.add.r.item", "a");
  // 5 is a valid count, so the refusal can only be about the item.
  kit.setValue("dl.add.r.cnt", "5");
  EXPECT_EQ(ed.addReward(one, "r", "items"), "That item is already in this reward.");
  kit.setChoice("dl.add.r.other", "score");
  kit.setValue("dl.add.r.oamt", "2000000");
  EXPECT_EQ(ed.addReward(one, "r", "other"), "") << "a score may pass a million";
  EXPECT_EQ(one.Score, 2000000);
  EXPECT_EQ(kit.value("dl.add.r.oamt"), "");
  // The reset also moves the choice from score back to QMC. The same 2000000 typed again is
  // therefore checked against QMC's limit of 1,000,000 and refused.
  EXPECT_EQ(kit.choice("dl.add.r.other"), "qmc");
  kit.setValue("dl.add.r.oamt", "2000000");
  EXPECT_EQ(ed.addReward(one, "r", "other"), "The amount is a whole number from 1 to 1,000,000.");
  EXPECT_EQ(one.QMC, 0);

  // An item line removes and sets every entry of its id.
  dlReward twice;
  // The same id at both ends of the list. There is a line for each entry, but setting or dropping
  // one line acts on all entries with its id.
  twice.Items = {{"a", 1}, {"b", 2}, {"a", 3}};
  std::vector<dlLine> lines = ed.dlLines(twice);
  ASSERT_EQ(lines.size(), 3u);
  lines[0].set(twice, 9);
  EXPECT_EQ(twice.Items[2].N, 9);
  lines[0].drop(twice);
  // Dropping the first line took both entries of "a", so "b" alone is left.
  ASSERT_EQ(twice.Items.size(), 1u);
  EXPECT_EQ(twice.Items[0].ID, "b");
}

TEST_F(dailyDocTest, SetLengthAndRemoveChain) {
  json three = json::array({json::object(), json::object(), json::object()});
  dailyEditor ed;
  load(ed, {{"chains",
             {chain("a", "A", three), chain("b", "B"),
              {{"id", "c"}, {"name", "C"}, {"needs", {"a", "b"}}, {"days", three}}}},
            {"return_chain", "a"},
            {"away_days", 5}});
  ed.openChain(0);
  // The last of three days is chosen, so cutting the chain to two would leave the choice past its
  // end; it moves back to index 1.
  ed.day = 2;
  ed.setLength(ed.chains[0], 2);
  EXPECT_EQ(ed.day, 1) << "the new last day shows";
  EXPECT_EQ(kit.value("dl.len"), "2");
  ed.setLength(ed.chains[0], 5);
  ASSERT_EQ(ed.chains[0].Days.size(), 5u);
  EXPECT_FALSE(dlGives(ed.chains[0].Days[4].Prem));
  // Growing the chain adds empty days at its end and leaves the chosen day alone.
  EXPECT_EQ(ed.day, 1);

  ed.removeChain(7);
  EXPECT_EQ(ed.chains.size(), 3u) << "out of range";
  ed.sel = 2;
  // The form is refilled for the newly selected chain. Otherwise it would still hold the first
  // chain's values while sel points at the third.
  ed.fillChain();
  // Removing a chain also removes what refers to it: "a" goes from the third chain's needs, and
  // the returning chain is cleared in both record and form. That third chain moves from index 2 to
  // 1, and sel moves with it.
  ed.removeChain(0);
  ASSERT_EQ(ed.chains.size(), 2u);
  EXPECT_EQ(ed.chains[1].Needs, std::vector<std::string>{"b"});
  EXPECT_EQ(ed.ret, "");
  EXPECT_EQ(kit.choice("dl.ret"), "");
  EXPECT_EQ(ed.sel, 1);
  EXPECT_FALSE(ed.chainOpen);
  // Index 0 is now chain "b", so the last chain loses its remaining requirement and moves to the
  // front.
  ed.removeChain(0);
  EXPECT_EQ(ed.chains[0].Needs, std::vector<std::string>{}) << "its only requirement went";
  EXPECT_EQ(ed.sel, 0);
}

TEST_F(dailyDocTest, DayTabsScrollToTheChosenDay) {
  EXPECT_DOUBLE_EQ(dlTabW(0), textWidth("Day 1", 14) + 50);
  // Three tabs with two gaps of 4 between them.
  const double all = dlTabW(0) + dlTabW(1) + dlTabW(2) + 8;
  dailyEditor ed;
  load(ed, {{"chains", {chain("a", "A", json::array({json::object(), json::object(), json::object()}))}},
            {"away_days", 5}});
  ed.openChain(0);
  engine::Image img = canvas(600, 200);
  // The days shown for a pane w wide, from tabFirst, with day chosen.
  auto shown = [&](double w, int first, int day) {
    ed.tabFirst = first;
    ed.day = day;
    kit.noted.clear();
    // The tabs are recognised by their notes. Those from the previous row are cleared first, and
    // recording is switched on for this draw.
    kit.recording = true;
    // The pane is made 36 wider than w, so that w is the room left for the tabs.
    pane p = beginPane(img, "tabs", {0, 0, w + 36, 200});
    ed.drawDayTabs(p, ed.chains[0]);
    p.end();
    std::string out;
    for (int i = 1; i <= 3; ++i)
      if (kit.noted.count("Day " + std::to_string(i))) out += std::to_string(i);
    // Angle brackets in the result stand for the scroll arrows being drawn, so "<23>" means the
    // arrows with days 2 and 3.
    if (kit.noted.count("Tabs left")) out = "<" + out + ">";
    return out;
  };
  // Two tabs, the gap of 4 between them, and 64 for the arrows. The row where all fit gets just 30
  // spare, so the arrows' room must not be asked for when none are needed.
  const double two = dlTabW(1) + dlTabW(2) + 4 + 64;
  struct {
    const char* name;
    double w;
    int first, day;
    std::string want;
    int wantFirst;
  } cases[] = {
      {"all fit", all + 30, 2, 2, "123", 0},
      {"a day beyond the last shown scrolls", two + 1, 0, 2, "<23>", 1},
      {"a day before the first becomes the first", two + 1, 2, 0, "<12>", 0},
      {"one tab's room", dlTabW(2) + 64 + 1, 0, 2, "<3>", 2},
  };
  for (const auto& c : cases) {
    // Marks the chosen day as not yet seen, so each row scrolls to it anew and does not depend on
    // the row before.
    ed.tabSeen = -1;
    const std::string got = shown(c.w, c.first, c.day);
    EXPECT_EQ(got, c.want) << c.name;
    // Room for two, starting at 0 with day index 2 chosen: the first tab moves up to 1, the least
    // that brings the third day in. Where all fit, a first tab of 2 goes back to 0.
    EXPECT_EQ(ed.tabFirst, c.wantFirst) << c.name;
  }
}

TEST_F(dailyDocTest, DayMarkFilledOrRing) {
  struct {
    bool filled;
    bool centre;  // the middle is inked
    bool edge;    // 4 px out is inked
    bool past;    // 6 px out is inked
  } cases[] = {{true, true, true, false}, {false, false, true, false}};
  for (const auto& c : cases) {
    // The mark is tried at two scales, so its size must follow uk and not stay fixed in pixels.
    for (double scale : {1.0, 2.0}) {
      uk = scale;
      engine::Image img = canvas(40, 40);
      dlMark(img, colGold, c.filled, 10, 10);
      // Distances are in unscaled units: 4 out from the centre at scale 2 is the pixel at x 28, y
      // 20.
      auto inked = [&](double dx) { return img.at(static_cast<int>((10 + dx) * scale), static_cast<int>(10 * scale)) != colBG; };
      EXPECT_EQ(inked(0), c.centre) << c.filled << " at " << scale;
      EXPECT_EQ(inked(4), c.edge) << c.filled << " at " << scale;
      EXPECT_EQ(inked(6), c.past) << c.filled << " at " << scale;
    }
  }
  // uk is a global, so it is put back for the tests that run after this one.
  uk = 1;
}

TEST_F(dailyDocTest, TakeLeavesAnotherOwnersWidgets) {
  dailyEditor a, b;
  // Loaded first, while the form has no owner, so this editor takes it.
  load(a, {{"chains", nullptr}, {"away_days", 20}});
  ASSERT_EQ(dlOwner, &a);
  kit.setValue("dl.away", "21");  // an edit of a's, not read yet
  // The second editor takes its setup into its record and leaves the boxes alone. Filling them
  // would wipe the unread 21.
  load(b, {{"chains", nullptr}, {"away_days", 40}});
  EXPECT_EQ(dlOwner, &a);
  EXPECT_EQ(kit.value("dl.away"), "21");
  EXPECT_EQ(b.away, 40);
  b.read();
  // Reading must not pick up the other editor's 21: without ownership the call changes nothing in
  // the record.
  EXPECT_EQ(b.away, 40) << "an editor that does not own the widgets is read only once it draws";
}

}  // namespace
}  // namespace qm::desk
