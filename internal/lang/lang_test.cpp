/*
 * Exercises text lookup, fallback, plural forms, phone wording and the reverse lookup of English
 * sentences through the public functions of the lang module. The tables, the current language and
 * the phone switch are shared by the whole process, so the fixture resets them before and after
 * each of its tests. Most fixture tests swap in small JSON tables, pick a language with Set and
 * then compare results. The plural rules and the word replacement take their input as arguments
 * and are tested from case tables without the fixture. The last test runs lookups on several
 * threads while the language and the phone switch change.
 */
#include "internal/lang/lang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "internal/lang/lang_testing.h"

namespace qm::lang {
namespace {

// Each test starts from the embedded tables, in English, on the desktop, and
// leaves them so.
class Lang : public ::testing::Test {
 protected:
  void SetUp() override { restore(); }
  void TearDown() override { restore(); }

  static void load(const std::vector<std::pair<std::string, std::string>>& tables) {
    // A fatal assertion leaves only this helper, not the calling test, which would go on with the
    // tables loaded before.
    ASSERT_EQ(loadTablesForTest(tables), "");
  }

 private:
  static void restore() {
    ASSERT_EQ(loadEmbeddedTablesForTest(), "");
    // Loading keeps the current language when it still has a table, so a test that ended in "de"
    // would otherwise pass it on to the next one.
    Set("en");
    Mobile(false);
  }
};

TEST_F(Lang, EmbeddedEnglishTable) {
  EXPECT_EQ(Text("kit_modal.cancel"), "Cancel");
  EXPECT_EQ(Text("list.and"), " and ");
  const auto langs = Languages();
  // Fatal, because the lines below index the first entry.
  ASSERT_FALSE(langs.empty());
  EXPECT_EQ(langs[0].Code, "en");
  EXPECT_EQ(langs[0].Name, "English");
}

TEST_F(Lang, EnglishPluralsTakeTheAbsoluteCount) {
  struct {
    int64_t n;
    std::string_view want;
  } cases[] = {
      {1, "You have 1 idle farmer."},
      {0, "You have 0 idle farmers."},
      {2, "You have 2 idle farmers."},
      {-1, "You have -1 idle farmer."},
  };
  // The count is passed twice: the first picks the plural form, the second fills the %d. So -1
  // takes the "one" form through its absolute value but is still printed with its sign.
  for (const auto& c : cases) EXPECT_EQ(N("actions.idle.farmer", c.n, c.n), c.want) << c.n;
}

TEST_F(Lang, TextFallsBackFromCurrentToEnglishToKey) {
  // "b" is missing from the German table and "gap" from the English one, so each step of the
  // fallback has a key of its own.
  load({{"en", R"({"_name":"English","a":"A-en","b":"B-en","pct":"100%","fmt":"%d of %s"})"},
        {"de", R"({"_name":"Deutsch","a":"A-de","gap":""})"}});
  EXPECT_EQ(Set("de"), "de");
  EXPECT_EQ(Current(), "de");
  EXPECT_EQ(Text("a"), "A-de");
  EXPECT_EQ(Text("b"), "B-en");
  EXPECT_EQ(Text("gap"), "");  // present though empty: shown as it is
  EXPECT_EQ(Text("no.such.key"), "no.such.key");
  EXPECT_EQ(T("pct"), "100%");  // no arguments: not a format
  EXPECT_EQ(T("fmt", 3, "ten"), "3 of ten");
  // The key itself serves as the format here. It has no verb to use the 5, so the formatter
  // appends the leftover argument with its type.
  EXPECT_EQ(T("no.such.key", 5), "no.such.key%!(EXTRA int=5)");

  // An unknown code does not keep the language in force: "de" was current and the result is "en".
  EXPECT_EQ(Set("xx"), "en");
  EXPECT_EQ(Current(), "en");
  EXPECT_EQ(Text("a"), "A-en");
}

TEST_F(Lang, PluralsFallBackThroughOtherAndEnglish) {
  load({{"en", R"({"k.one":"en-one %d","k.other":"en-other %d","m.one":"m-en-one %d","m.other":"m-en-other %d",
                   "only.other":"only other %d","flat":"%d flat","nf.one":"","nf":"%d plain"})"},
        {"ru", R"({"k.one":"ru-one %d","k.few":"ru-few %d","k.other":"ru-other %d","m.few":"m-ru-few %d","m.other":""})"}});
  Set("ru");
  struct {
    std::string_view key;
    int64_t n;
    std::string_view want;
  } cases[] = {
      {"k", 21, "ru-one 21"},
      {"k", 3, "ru-few 3"},
      {"k", 5, "ru-other 5"},    // many is missing: the language's other form
      {"m", 3, "m-ru-few 3"},
      {"m", 5, "m-en-other 5"},  // other is empty too: English
      {"m", 1, "m-en-one 1"},
      {"only.other", 1, "only other 1"},
      {"flat", 2, "2 flat"},   // no plural forms: the key's text, formatted
      {"nf", 1, "1 plain"},    // an empty plural form is no form
      {"no.such.key", 1, "no.such.key"},  // bare, not formatted
  };
  // In Russian 21 is "one", 3 is "few" and 5 is "many". For "k" and 5 there is no k.many, so
  // k.other gives "ru-other 5"; for "m" and 5 the Russian m.other is empty, so the English m.other
  // is used.
  for (const auto& c : cases) EXPECT_EQ(N(c.key, c.n, c.n), c.want) << c.key << " " << c.n;
  EXPECT_EQ(pluralText("no.such.key", 1), (std::pair<std::string, bool>{"", false}));
  EXPECT_EQ(N("k", 3), "ru-few %d");  // no arguments: not a format
}

TEST_F(Lang, PhoneWording) {
  Mobile(true);
  EXPECT_TRUE(IsMobile());
  // An empty text is a valid result on the phone: the desktop sentence does not come back in its
  // place.
  EXPECT_EQ(Text("scene_play.esc_goes_back_to_the_worlds"), "");
  Mobile(false);
  EXPECT_EQ(Text("scene_play.esc_goes_back_to_the_worlds"), "Esc goes back to the worlds.");

  load({{"en", R"({"hint":"Right-click to open. Click on the map.","both":"en desktop","both.phone":"en phone",
                   "p.one":"Right-click %d","p.phone":"never"})"},
        {"de", R"({"both":"de desktop","hint":"Right-click, Click "})"}});
  Mobile(true);
  EXPECT_EQ(Text("hint"), "Press and hold to open. Tap the map.");
  EXPECT_EQ(Text("both"), "en phone");  // a phone wording in any table beats the desktop text
  // p.phone exists but is not consulted, and the mouse words in p.one stay as they are.
  EXPECT_EQ(N("p", 1, 1), "Right-click 1");  // plurals get no phone wording
  Set("de");
  EXPECT_EQ(Text("hint"), "Press and hold, Tap ");
  // German has its own desktop text for "both", yet the English phone text wins, because the phone
  // key is looked up in both tables before the plain key.
  EXPECT_EQ(Text("both"), "en phone");
}

TEST(MouseToFinger, ReplacesInOrderInOnePass) {
  // Longer phrases must win over the words inside them: "Right-click or" becomes "Press and hold
  // or", not "Right-tap or", and "Click on the flag" loses its "on" as well. "one-click" is
  // replaced even at the end of the text, where a bare "click" is left alone.
  struct {
    std::string_view in, want;
  } cases[] = {
      {"right-click a unit to brew a potion", "press Potion, then tap a unit to brew one"},
      {"Scroll the Build menu with the mouse wheel to find it", "Swipe the Build menu up and down to find it"},
      {"Zoom with the mouse wheel.", "Zoom with your finger."},
      {"Right-click or right click, Right click", "Press and hold or press and hold, Press and hold"},
      {"The mouse wheel zooms. Wheel zooms (wheel scrolls)", "Pinch to zoom. Pinch zooms (swipe to scroll)"},
      {"a list (scroll with the mouse wheel)", "a list (swipe to scroll)"},
      {"a click goes there, one-click", "a tap goes there, one-tap"},
      {"Click on the flag. Click on it. Click it.", "Tap the flag. Tap it. Tap it."},
      {"click on the flag, click on it, click it", "tap the flag, tap it, tap it"},
      {"clicks CLICK click", "clicks CLICK click"},  // case matters, and "click " needs its space
      {"Hover your mouse over each resource to view your stats.",
       "Tap a resource to see how much of it you make an hour."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mouseToFinger(c.in), c.want) << c.in;
}

TEST(Category, PluralRules) {
  // Many rows sit where the last two digits overrule the last one: in Russian 21 is "one" but 11
  // is "many", and 112 is "many" although 22 is "few". Polish keeps "one" for 1 itself, so 21 is
  // "many". The smallest int64_t is included because its absolute value does not fit the type.
  // Codes match whole and in lower case, so "RU" and "rus" do not get the Russian rules.
  struct {
    std::string_view code;
    int64_t n;
    std::string_view want;
  } cases[] = {
      {"en", 1, "one"},       {"en", -1, "one"},     {"en", 0, "other"},    {"de", 2, "other"},
      {"en", std::numeric_limits<int64_t>::min(), "other"},
      {"ja", 1, "other"},     {"zh_TW", 1, "other"}, {"fr", 0, "one"},      {"fr", 2, "other"},
      {"pt-BR", 0, "one"},    {"kab", 1, "one"},     {"he", 2, "two"},      {"he", 3, "other"},
      {"ar", 0, "zero"},      {"ar", 1, "one"},      {"ar", 2, "two"},      {"ar", 3, "few"},
      {"ar", 111, "many"},    {"ar", 102, "other"},  {"ru", 11, "many"},    {"ru", 21, "one"},
      {"ru", 22, "few"},      {"ru", 112, "many"},   {"uk", 5, "many"},     {"be", 0, "many"},
      {"pl", 1, "one"},       {"pl", 22, "few"},     {"pl", 12, "many"},    {"pl", 21, "many"},
      {"cs", 3, "few"},       {"sk", 5, "other"},    {"lt", 1, "one"},      {"lt", 11, "other"},
      {"lt", 2, "few"},       {"lt", 10, "other"},   {"lv", 10, "zero"},    {"lv", 0, "zero"},
      {"lv", 11, "zero"},     {"lv", 21, "one"},     {"lv", 2, "other"},    {"ro", 1, "one"},
      {"ro", 0, "few"},       {"ro", 19, "few"},     {"ro", 20, "other"},   {"ro", 101, "other"},
      {"sl", 101, "one"},     {"sl", 102, "two"},    {"sl", 104, "few"},    {"sl", 5, "other"},
      {"-ru", 5, "other"},    {"RU", 5, "other"},    {"rus", 5, "other"},   {"", 1, "one"},
  };
  for (const auto& c : cases) EXPECT_EQ(Category(c.code, c.n), c.want) << c.code << " " << c.n;
}

TEST_F(Lang, OfMapsEnglishBackByTheSmallestKey) {
  // Several keys share one text, the smallest in the middle of the list, so a
  // first-wins or last-wins build fails whatever the walk's order.
  load({{"en", R"({"_name":"English","m.dup":"Same","q.dup":"Same","b.dup":"Same","x.dup":"Same",
                   "c.dup":"Same","z.dup":"Same","k":"You have %d gold."})"},
        {"de", R"({"_name":"Deutsch","b.dup":"B","c.dup":"C","m.dup":"M","q.dup":"Q","x.dup":"X","z.dup":"Z",
                   "k":"Du hast %d Gold."})"}});
  Set("de");
  // Six keys carry "Same"; b.dup is the smallest in byte order, so its German text is the answer.
  EXPECT_EQ(Of("Same"), "B");
  // If "_name" were part of the reverse map, this would come back as "Deutsch".
  EXPECT_EQ(Of("English"), "English");  // "_name" is not a sentence
  EXPECT_EQ(Of("Not in the table"), "Not in the table");
  // The sentence is matched with its %d still in place, and the arguments are then put into the
  // translation.
  EXPECT_EQ(OfF("You have %d gold.", 3), "Du hast 3 Gold.");
  // With no match the English sentence itself is the format.
  EXPECT_EQ(OfF("Lost %d of %s.", 2, "3"), "Lost 2 of 3.");

  // New tables forget the old map.
  load({{"en", R"({"a.dup":"Same"})"}, {"de", R"({"a.dup":"Neu"})"}});
  // German stays current across the load because the new tables include it. A stale map would
  // still lead to b.dup, which the new tables lack.
  EXPECT_EQ(Of("Same"), "Neu");
}

TEST_F(Lang, GameDataNamesAndPick) {
  EXPECT_EQ(ObjNameKey(12), "obj.12.name");
  EXPECT_EQ(ObjDescKey(-3), "obj.-3.desc");
  EXPECT_EQ(ItemNameKey("relocation"), "item.relocation.name");
  EXPECT_EQ(ItemTextKey("relocation"), "item.relocation.text");

  load({{"en", R"({"obj.1.name":"Farmhouse","race.2":"Elves","item.x.name":"X"})"},
        {"de", R"({"obj.1.name":"Bauernhof","obj.1.desc":"","race.2":"Elfen"})"}});
  EXPECT_EQ(ObjName(1, "Farm"), "Farm");  // under English the caller's text, table or not
  // Not found under English even though the English table has the key.
  EXPECT_EQ(Translated("obj.1.name"), (std::pair<std::string, bool>{"", false}));
  Set("de");
  EXPECT_EQ(ObjName(1, "Farm"), "Bauernhof");
  // Unlike Text, which shows an empty entry as it is, the game data lookups skip it and use the
  // caller's text.
  EXPECT_EQ(ObjDesc(1, "A farm."), "A farm.");  // empty is not a translation
  EXPECT_EQ(RaceName(2, "Elves"), "Elfen");
  // The English table's "X" is not used: the fallback goes straight from the current language to
  // the caller's text.
  EXPECT_EQ(ItemName("x", "Ex"), "Ex");  // only English has it
  EXPECT_EQ(ItemText("x", "Ex text"), "Ex text");
  EXPECT_EQ(Pick("obj.1.name", "fallback"), "Bauernhof");
}

TEST_F(Lang, JoinAnd) {
  EXPECT_EQ(JoinAnd({}), "");
  EXPECT_EQ(JoinAnd({"a"}), "a");
  EXPECT_EQ(JoinAnd({"a", "b"}), "a and b");
  EXPECT_EQ(JoinAnd({"a", "b", "c"}), "a, b and c");
  load({{"en", R"({"list.and":" and "})"}, {"de", R"({"list.and":" und "})"}});
  Set("de");
  // "list.and" brings its own spaces and joins the last two parts; the earlier ones are joined
  // with a comma and a space.
  EXPECT_EQ(JoinAnd({"a", "b", "c", "d"}), "a, b, c und d");
}

TEST_F(Lang, LanguagesListEnglishFirstThenByCode) {
  // German is given before Czech, so the expected order can't come from the order of loading.
  load({{"en", R"({"_name":"English"})"}, {"de", R"({"_name":"Deutsch"})"}, {"cs", R"({"_name":"Čeština"})"}});
  const auto langs = Languages();
  ASSERT_EQ(langs.size(), 3u);
  EXPECT_EQ(langs[0].Code, "en");
  EXPECT_EQ(langs[0].Name, "English");
  EXPECT_EQ(langs[1].Code, "cs");
  EXPECT_EQ(langs[1].Name, "Čeština");
  EXPECT_EQ(langs[2].Code, "de");
}

TEST_F(Lang, BadTablesAreRefusedAndChangeNothing) {
  load({{"en", R"({"a":"A"})"}, {"de", R"({"a":"A-de"})"}});
  Set("de");
  // Roots that are not objects, values that are not strings, and JSON that is cut short, empty or
  // followed by more text.
  const std::pair<std::string, std::string> bad[] = {
      {"de", "[1]"},          {"de", R"("text")"},     {"de", R"({"a":1})"},
      {"de", R"({"a":null})"}, {"de", R"({"a":{}})"},  {"de", R"({"a":["x"]})"},
      {"de", R"({"a":"x")"},  {"de", ""},              {"de", R"({"a":"x"} tail)"},
  };
  for (const auto& b : bad) {
    // The valid English table comes first, so a load that applied tables one by one would already
    // have replaced something before the failure.
    const std::string err = loadTablesForTest({{"en", R"({"a":"A"})"}, b});
    EXPECT_TRUE(err.starts_with("lang: de.json: ")) << b.second << " → " << err;
  }
  EXPECT_EQ(loadTablesForTest({{"de", R"({"a":"x"})"}}), "lang: the default language file is missing");
  // Checked after all the refused loads: the German table and the choice of language have both
  // survived.
  EXPECT_EQ(Text("a"), "A-de");
  EXPECT_EQ(Current(), "de");
}

// Lookups from several threads while another changes the language and the
// phone switch: no deadlock between byEnglishMu and mu, no torn state.
TEST_F(Lang, LookupsRaceWithSet) {
  load({{"en", R"({"_name":"English","a":"A-en","n.one":"one","n.other":"other","a.phone":"Right-click"})"},
        {"de", R"({"_name":"Deutsch","a":"A-de","n.other":"viele"})"}});
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    // The threads use stop by reference, so they must be joined before this function returns. The
    // checks inside are non-fatal for that reason too: they leave the loop running until stop is
    // set.
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string a = Text("a");
        // The phone text is expected word for word, since a ".phone" entry does not go through the
        // mouse word replacement.
        EXPECT_TRUE(a == "A-en" || a == "A-de" || a == "Right-click") << a;
        const std::string of = Of("A-en");
        // Of finds the key "a" from its English text and then looks that key up, so the same three
        // results are possible as above.
        EXPECT_TRUE(of == "A-en" || of == "A-de" || of == "Right-click") << of;
        (void)N("n", 2);
        (void)Languages();
      }
    });
  }
  // The remainders by 2 and 3 bring up all four pairs of language and phone switch within six
  // steps. The two calls are separate, so readers can also run between them.
  for (int i = 0; i < 2000; ++i) {
    Set(i % 2 == 0 ? "de" : "en");
    Mobile(i % 3 == 0);
  }
  // Must come before the joins, or the readers would loop forever.
  stop = true;
  for (auto& r : readers) r.join();
}

}  // namespace
}  // namespace qm::lang
