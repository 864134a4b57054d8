// The market window without a link: its formatters and price rule, the
// checks of the order and take forms, the request numbers that keep late
// replies out, the Rates rule, the keys, and pictures of every tab.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"
#include "internal/desk/shell/timeshow.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
using testing::econTest;

// These helpers need no scene, so plain calls pin them down: minutes as words, one resource's
// worth in another, flag and price lists, names cleaned for display, and JSON numbers turned into
// int64.
TEST(marketText, FormattersAndThePriceRule) {
  for (auto [m, want] : std::vector<std::pair<int64_t, std::string>>{
           {0, "0 min"}, {59, "59 min"}, {60, "1 h"}, {61, "1 h 1 min"}, {120, "2 h"}, {150, "2 h 30 min"}})
    EXPECT_EQ(minsWords(m), want) << m;
  // Worths are relative: an amount converts as amount times its own worth divided by the other's,
  // and a fraction is taken up. "none" is listed at zero and "stone" is left out, to cover both
  // ways of having no price.
  const json worth = {{"food", 100}, {"iron", 120}, {"gold", 300}, {"wood", 100}, {"none", 0}};
  // 100 iron at 120 is 12000, and divided by food's 100 that makes 120 with nothing to round.
  EXPECT_EQ(mkAmountIn(worth, "iron", "food", 100), 120);
  EXPECT_EQ(mkAmountIn(worth, "food", "gold", 100), 34) << "33.3 taken up";
  // A worth of zero cannot be divided by, so the answer is 0, the same as for a resource that has
  // no entry.
  EXPECT_EQ(mkAmountIn(worth, "wood", "none", 100), 0);
  EXPECT_EQ(mkAmountIn(worth, "wood", "stone", 100), 0);
  // Selling 500 wood at these worths.
  EXPECT_EQ(mkAmountIn(worth, "wood", "food", 500), 500);
  // 500 times 100 divided by 120 is 416.67, taken up to 417.
  EXPECT_EQ(mkAmountIn(worth, "wood", "iron", 500), 417);
  EXPECT_EQ(mkAmountIn(worth, "wood", "gold", 500), 167);
  // "friends" is a flag the window has no words for, and it is skipped without leaving an empty
  // place between the commas.
  EXPECT_EQ(flagWords(json{"no_enemies", "friends", "empire_only"}), "no enemies, my empire only");
  EXPECT_EQ(resAmounts(json{{{"res", "gold"}, {"per", 120}}, {{"res", "iron"}, {"per", 80}}}), "120 gold or 80 iron");
  EXPECT_EQ(resAmounts(json::array()), "");
  EXPECT_EQ(orderLine({{"rem", 300}, {"total", 500}, {"res", "wood"}}), "Selling 300 of 500 wood");
  EXPECT_EQ(orderLine({{"buy", true}, {"rem", 1}, {"total", 2}, {"res", "iron"}}), "Buying 1 of 2 iron");
  // The bytes are U+E000 and U+E001, private use characters. Only these are dropped from the name
  // and the text between them stays, so a player's name cannot carry them into drawn text.
  EXPECT_EQ(mkName("\xee\x80\x80res:gold\xee\x80\x81rook"), "res:goldrook");
  // Whole numbers of the data: exact integers, fractions cut, the rest held within int64.
  EXPECT_EQ(mkWhole(json::parse("9007199254740993")), 9007199254740993);
  // The largest uint64 does not fit int64, and a plain cast would give -1; the value is held at
  // the top of the range instead.
  EXPECT_EQ(mkWhole(json::parse("18446744073709551615")), INT64_MAX) << "not wrapped to -1";
  // The cut goes towards zero, so -7.9 becomes -7 and not -8.
  EXPECT_EQ(mkWhole(json(-7.9)), -7);
  EXPECT_EQ(mkWhole(json(1e300)), INT64_MAX);
  EXPECT_EQ(mkWhole(json(-1e300)), INT64_MIN);
  // Text is not a number here even when it holds digits; it counts as 0.
  EXPECT_EQ(mkWhole(json("12")), 0);
}

// Several things can be wrong at once but one reason is shown, so the order matters: waiting for a
// reply first, then the amount's form, then the limit, then the payment. An empty reason is what
// enables the button.
TEST(marketText, TheFormsReasonsInTheirOrder) {
  struct orderCase {
    bool busy;
    const char* qty;
    int64_t step, cap;
    bool pay;
    const char* want;
  };
  // The first row fails on everything and still says to wait. A step of 0 must give a reason
  // rather than a division by zero, and " 500 " with its spaces passes as an amount, so the
  // missing payment is what it is refused for.
  for (const orderCase& c : std::vector<orderCase>{
           {true, "abc", 100, 1000, false, "Wait..."},
           {false, "150", 100, 1000, true, "The amount is a multiple of 100."},
           {false, "0", 100, 1000, true, "The amount is a multiple of 100."},
           {false, "1.5", 100, 1000, true, "The amount is a multiple of 100."},
           {false, "100", 0, 1000, true, "The amount is a multiple of 0."},
           {false, "1100", 100, 1000, true, "The market holds less than that."},
           {false, " 500 ", 100, 1000, false, "Tick at least one resource."},
           {false, "500", 100, 1000, true, ""},
       })
    EXPECT_EQ(orderReason(c.busy, c.qty, c.step, c.cap, c.pay), c.want) << c.qty;
  struct takeCase {
    bool busy, running;
    const char* qty;
    int64_t rem;
    const char* want;
  };
  // The step is 100 throughout. A running trade is named before the amount is looked at, and 600
  // is a proper multiple that fails only because the order has 500 left.
  for (const takeCase& c : std::vector<takeCase>{{true, true, "x", 100, "Wait..."},
                                                  {false, true, "100", 500, "You have a trade running."},
                                                  {false, false, "250", 500, "The amount is a multiple of 100."},
                                                  {false, false, "600", 500, "The order has less than that."},
                                                  {false, false, "200", 500, ""}})
    EXPECT_EQ(takeReason(c.busy, c.running, c.qty, 100, c.rem), c.want) << c.qty;
  // The reach of a longest trade, in whole trip lengths, at least one; none
  // without a trip length or a positive time.
  for (auto [n, per, want] : std::vector<std::tuple<int64_t, int64_t, int64_t>>{
           {45, 30, 30}, {10, 30, 30}, {90, 30, 90}, {0, 30, 0}, {-30, 30, 0}, {45, 0, 0}, {45, -30, 0}})
    EXPECT_EQ(reachMinutes(n, per), want) << n << " " << per;
  // A minus sign is read as part of the number, which lets the order form send a negative time on
  // to the server.
  EXPECT_EQ(wholeIn("-30"), -30);
  EXPECT_EQ(wholeIn("  "), std::nullopt);
  // Spaces around a number are trimmed, but one inside it makes the text unreadable rather than 30
  // or 3.
  EXPECT_EQ(wholeIn("3 0"), std::nullopt);
}

// A log row has five cells: time, what happened, the other player, what was given and what was
// received. The last two depend on which side the player was on.
TEST(marketText, LogRows) {
  const int64_t now = 1'765'000'000'000;
  auto row = [&](json ev) { return marketLogRow(ev, now); };
  // The goods are 500 wood and the payment 600 gold; with "selling" true the player gave the wood.
  const json sell = {{"kind", "completed"}, {"at_ms", now - 60000}, {"other", "rook"}, {"qty", 500},
                     {"res", "wood"},       {"pay_amt", 600},       {"pay", "gold"},    {"selling", true}};
  auto r = row(sell);
  EXPECT_EQ(r[0], socTime((now - 60000) / 1000, now));
  EXPECT_EQ(r[1], "Trade completed");
  EXPECT_EQ(r[2], "rook");
  EXPECT_EQ(r[3], "500 wood");
  EXPECT_EQ(r[4], "600 gold");
  json buy = sell;
  buy["selling"] = false;
  // For the buyer the same trade reads the other way round: the gold was given and the wood
  // received.
  EXPECT_EQ(row(buy)[3], "600 gold");
  EXPECT_EQ(row(buy)[4], "500 wood");
  json ended = sell;
  ended["kind"] = "ended";
  // An early end without "by" is put down to a lost market; with a name in "by" that player is
  // named instead.
  EXPECT_EQ(row(ended)[1], "Ended early (a market was lost)");
  ended["by"] = "tamsin";
  EXPECT_EQ(row(ended)[1], "Ended early by tamsin");
  json odd = sell;
  // An event kind without words of its own leaves its cell empty, and a missing time shows a dash;
  // the rest of the row is still filled in.
  odd["kind"] = "paused";
  odd.erase("at_ms");
  odd["qty"] = 1500;
  EXPECT_EQ(row(odd)[1], "");
  EXPECT_EQ(row(odd)[0], "-");
  EXPECT_EQ(row(odd)[3], "1,500 wood");
}

// Shared ground for the window tests: the clock is a field that the tests move, requests collect
// in out, and replies are fed back by request id. Frames are drawn into an image, so a press is a
// frame with a click at a position.
class marketTest : public econTest {
 protected:
  int64_t clock = 1'000'000;
  void SetUp() override {
    econTest::SetUp();
    // The hook is global and captures this fixture, so TearDown has to clear it; left in place, it
    // would read a destroyed object in a later test.
    marketClock = [this] { return clock; };
    // The size is fixed because many tests click at positions worked out from the window's
    // rectangle.
    g.w = 1600, g.h = 900;
  }
  void TearDown() override {
    marketClock = nullptr;
    econTest::TearDown();
  }
  // A market_info reply for a market with no order, no trades and an empty blacklist. Tests copy
  // it and change the fields they need; replies to orders use the same shape.
  static json data(int level = 3) {
    return {{"level", level},
            {"cap", 5000},
            {"step", 100},
            {"worth", {{"food", 100}, {"iron", 120}, {"gold", 300}, {"wood", 100}}},
            {"minutes_per_length", 30},
            {"order", json::object()},
            {"trades", json::array()},
            {"busy", false},
            {"black", json::array()},
            {"cancels", 0},
            {"suspect_hours", 24},
            {"suspect_after", 3},
            {"daily_cap", 20000},
            {"daily", 1200}};
  }
  // The last order sent with that op; null when none.
  json sentOf(const std::string& op) {
    // The search runs from the newest request back, so an earlier request with the same op does
    // not hide the latest one.
    for (auto it = out.rbegin(); it != out.rend(); ++it)
      if (it->op == op) return it->fields;
    return nullptr;
  }
  int64_t idOf(const std::string& op) {
    for (auto it = out.rbegin(); it != out.rend(); ++it)
      if (it->op == op) return it->id;
    return 0;
  }
  // Opens market id and answers its read with d.
  void openWith(int64_t id, const json& d) {
    // openMarket sends its read at once, which is why the id can be looked up on the next line
    // without drawing a frame.
    openMarket(*s, id);
    answer(idOf("market_info"), d);
  }
  // The default pointer lies far outside the window, so a plain draw neither hovers over nor
  // clicks anything.
  void draw(int x = -1000, int y = -1000, bool click = false) {
    frame(x, y, click, [&] { drawMarket(*s, g, img); });
  }
  // Presses the pane button of that label, drawn in the frame before.
  void press(const std::string& label) {
    // This first frame records where the labels lie, and the second one clicks the middle of the
    // recorded rectangle. Disabled buttons are recorded too, so pressing one gets past the
    // assertion, which on failure leaves only this helper and not the calling test.
    draw();
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    draw(int(r.x + r.w / 2), int(r.y + r.h / 2), true);
  }
  // Clicks down the column at x until a frame sends op: the y that did, or -1.
  int clickDown(int x, const std::string& op) {
    // The count is taken first because an earlier request may have had the same op; only a new one
    // ends the search.
    const size_t before = out.size();
    const rect R = marketRect(*s, g);
    // Steps of 6 pixels are small enough to land on a row's button. The scan begins below the
    // header and tab bar, and as it goes downwards the topmost matching button is the one hit.
    for (int y = int(R.y + 100); y < int(R.y + R.h - 40); y += 6) {
      draw(x, y, true);
      if (out.size() > before && out.back().op == op) return y;
    }
    return -1;
  }
  // Sets the tab without going through the tab bar. The tests that need the log or the staff data
  // call their load functions themselves.
  void tab(int t) { marketOf(*s).tab = t; }
  // A point inside a table's column that starts at frac of the body's width.
  int colX(double frac) {
    // The sums allow for the pane's margins, and 16 more pixels lead into the column. The fraction
    // is the sum of the widths before it: the trades table's last column starts at 0.22 + 0.17 +
    // 0.17 + 0.17 + 0.14 = 0.87.
    const rect R = marketRect(*s, g);
    return int(R.x + 8 + 14 + (R.w - 16 - 36) * frac + 16);
  }
};

TEST_F(marketTest, OpeningReadsTheDataAndAnotherMarketStartsAfresh) {
  // The castle menu and the social panel are open beforehand and the research hook counts its
  // calls, so that opening the market can be seen to close all three.
  s->nav.castleMenu = true;
  panelOf(*s).soc.open = true;
  int closedResearch = 0;
  playHook.closeResearch = [&](playScene&) { ++closedResearch; };
  openMarket(*s, 5304);
  EXPECT_TRUE(marketOpen(*s));
  EXPECT_FALSE(s->nav.castleMenu);
  EXPECT_FALSE(panelOf(*s).soc.open);
  EXPECT_EQ(closedResearch, 1);
  ASSERT_EQ(sentOf("market_info"), (json{{"entity", 5304}}));
  draw();
  shot(img, "market-reading");
  EXPECT_EQ(kit.noted.contains("mk.title"), true);
  const int64_t a = idOf("market_info");

  // Market B while A's read is pending: A's late reply changes nothing.
  marketOf(*s).win.ox = 40;
  openMarket(*s, 5333);
  const int64_t b = idOf("market_info");
  ASSERT_NE(a, b) << "B's read goes at once";
  // The two replies differ in level, 2 for A and 3 for B, so the level shown later tells whose
  // data was taken.
  answer(a, data(2));
  EXPECT_FALSE(marketOf(*s).loaded) << "A's data never shows for B";
  EXPECT_TRUE(marketOf(*s).busy) << "B's read still awaits its reply";
  answer(b, data(3));
  EXPECT_TRUE(marketOf(*s).loaded);
  EXPECT_EQ(marketOf(*s).info["level"], 3);
  EXPECT_EQ(marketOf(*s).win.ox, 40) << "the window keeps its place";
  draw();
  // The width of 1e9 leaves nothing to shorten, so the whole title is compared.
  EXPECT_EQ(fit(lang::T("market.title_d_d", 3, 5000), 20, 1e9), "Market (level 3, holds 5000 of each resource)");
  EXPECT_EQ(marketTabs(*s)[1].second, "Trades (0)");

  // Reopening the same market keeps its data and tab, and reads again.
  tab(3);
  closeMarket(*s);
  // Counted after closing, so that exactly one new read must come from the reopening.
  const size_t sent = out.size();
  openMarket(*s, 5333);
  EXPECT_EQ(marketOf(*s).tab, 3);
  EXPECT_TRUE(marketOf(*s).loaded);
  EXPECT_EQ(out.size(), sent + 1);
  // A refusal keeps the data and shows on the status line; rate_limited without a message has its own words.
  nlohmann::json r = {{"type", "result"}, {"id", idOf("market_info")}, {"ok", false}, {"error", "rate_limited"}};
  // The raw reply goes in here with an error code and no message, which is the case where the
  // window must supply its own sentence.
  s->onResult(r.dump());
  drain();
  EXPECT_EQ(marketOf(*s).msg, "Slow down: too many orders at once.");
  EXPECT_TRUE(marketOf(*s).loaded);
  tab(0);
  draw();
  shot(img, "market-status-bad");
}

TEST_F(marketTest, RefusedBeforeTheFirstReadAndTheRefresh) {
  openMarket(*s, 5304);
  // With no data to fall back on, a refused first read gets a pane of its own instead of tabs
  // drawn from nothing.
  answer(idOf("market_info"), {}, "not_ready");
  draw();
  EXPECT_TRUE(kit.noted.contains("mk.refused"));
  shot(img, "market-refused");
  // Loaded data is read again 10 s after the last read, and not twice.
  openMarket(*s, 5304);
  answer(idOf("market_info"), data());
  const size_t n = out.size();
  // Exactly 10000 ms is still too early. One millisecond more sends the read, and the second frame
  // after it sends none because a read is already under way.
  clock += 10000;
  draw();
  EXPECT_EQ(out.size(), n);
  clock += 1;
  draw();
  draw();
  EXPECT_EQ(out.size(), n + 1);
}

// Under a modal dialog the Close button shows disabled and a press on it
// keeps the window open.
TEST_F(marketTest, TheCloseButtonIsDisabledUnderAModal) {
  openWith(5304, data());
  const rect R = marketRect(*s, g);
  const rect closeR{R.x + R.w - 96, R.y + 10, 84, 32};
  // One sample point lies 6 pixels inside the button's corner and another on the header 20 pixels
  // to its left. Comparing the two tells a button that is dimmed from one that is not drawn at
  // all.
  const int cx = int(closeR.x + 6), cy = int(closeR.y + 6);
  // The pointer is kept away here so that the sampled colour is the button's resting look.
  draw(-1000, -1000);
  const RGBA enabled = img.at(cx, cy), header = img.at(int(closeR.x - 20), cy);
  kit.modal = std::make_unique<modalState>();
  draw(int(closeR.x + 40), int(closeR.y + 16), true);
  EXPECT_TRUE(marketOpen(*s));
  EXPECT_NE(img.at(cx, cy), header) << "still drawn";
  EXPECT_NE(img.at(cx, cy), enabled) << "in the disabled look";
  kit.modal.reset();
  // The same press without the dialog closes the window, which shows that the position was right
  // and the dialog was what held it back.
  draw(int(closeR.x + 40), int(closeR.y + 16), true);
  EXPECT_FALSE(marketOpen(*s));
}

TEST_F(marketTest, EscapeClearsTheFocusFirstThenCloses) {
  openWith(5304, data());
  // With a focused field, one Escape must only leave the field; closing at the same time would
  // take the window away from someone who was typing.
  kit.focusOn("mk.qty");
  bool esc = true;
  // The hook reports Escape as just pressed in every update, so what each update does with it
  // depends on the focus and the dialog alone.
  keyJustHook = [&](engine::Key k) { return esc && k == engine::Key::Escape; };
  EXPECT_TRUE(marketUpdate(*s));
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_TRUE(marketOpen(*s));
  // Cleared before the next update so that it counts as a new tick with its own key press.
  s->kitUpdated = false;
  kit.modal = std::make_unique<modalState>();
  EXPECT_TRUE(marketUpdate(*s));
  EXPECT_TRUE(marketOpen(*s)) << "a modal dialog keeps Escape";
  kit.modal.reset();
  // The next tick: the Escape the dialog answered was that tick's.
  kit.taken.clear();
  s->kitUpdated = false;
  EXPECT_TRUE(marketUpdate(*s));
  EXPECT_FALSE(marketOpen(*s));
  EXPECT_FALSE(marketUpdate(*s)) << "a closed window takes no input";
  // The world map closes it; it counts as a big window while open.
  openMarket(*s, 5304);
  // These hooks are how the rest of the play screen learns about the window, so they are called
  // through the hook table and not directly.
  EXPECT_TRUE(slot(playHook.bigWindowOpen, *s));
  EXPECT_TRUE(slot(playHook.eventsHidden, *s));
  EXPECT_FALSE(slot(playHook.gotoHidden, *s)) << "the go-to pane hides for it on the phone only";
  slot(playHook.closeForWorldMap, *s);
  EXPECT_FALSE(marketOpen(*s));
}

TEST_F(marketTest, TheRatesTabIsForTwoFactorStaffOfLevelTwo) {
  struct who {
    bool twoFactor, super;
    int level;
    bool rates;
  };
  // Two-factor is needed in every case: a super admin with level 3 is refused without it. With it,
  // level 1 is too low, level 2 is enough, and a super admin needs no level.
  for (const who& w : {who{false, true, 3, false}, who{true, false, 1, false}, who{true, false, 2, true},
                       who{true, true, 0, true}}) {
    g.me.TwoFactor = w.twoFactor;
    g.me.Roles.SuperAdmin = w.super;
    // The level is held per world, so it is entered under the world this scene is playing.
    g.me.Roles.Worlds = {{s->w.ID, w.level}};
    EXPECT_EQ(marketRates(*s), w.rates) << w.twoFactor << w.super << w.level;
    openWith(5304, data());
    EXPECT_EQ(marketTabs(*s).size(), w.rates ? 6u : 5u);
    // The functions check the rule too: nothing is sent without it.
    const size_t n = out.size();
    marketAdminLoad(*s);
    marketSaveRates(*s);
    // Two requests with the rule met, one from the load and one from the save; none otherwise.
    EXPECT_EQ(out.size(), n + (w.rates ? 2 : 0));
    // Each request is answered so that nothing stays pending into the next round, where a busy
    // window could hide the result.
    for (size_t i = n; i < out.size(); ++i) answer(out[i].id, {}, "forbidden");
  }
  // The tab bar's list lies over the body; picking Log reads the log.
  const rect R = marketRect(*s, g);
  // The click opens the list, and the next frame draws it and gives its rectangle.
  draw(int(R.x + 100), int(R.y + 75), true);
  draw(int(R.x + 100), int(R.y + 75));
  shot(img, "market-tabs-open");
  ASSERT_TRUE(dropList.h > 0) << "the list is open";
  // The last case above has the Rates tab, so the list holds six rows. Four and a half rows down
  // is the middle of the fifth, which is tab 4.
  const double rowH = dropList.h / 6;
  draw(int(dropList.x + 40), int(dropList.y + rowH * 4.5), true);
  EXPECT_EQ(marketOf(*s).tab, 4);
  EXPECT_FALSE(sentOf("market_log").is_null());
}

TEST_F(marketTest, TheOrderFormLabelsChecksAndSends) {
  openWith(5304, data(2));
  kit.setValue("mk.qty", "");
  draw();
  EXPECT_EQ(kit.value("mk.qty"), "100") << "an emptied amount gets the step back";
  kit.setValue("mk.qty", "500");
  // Gold is ticked before iron, yet the order below lists iron first: the sent list follows the
  // window's own resource order, not the order of ticking.
  kit.setCheck("mk.p.gold", true);
  kit.setCheck("mk.p.iron", true);
  draw();
  shot(img, "order-form");
  EXPECT_EQ(lang::T("market.s_s_worth", commas(double(mkAmountIn(data()["worth"], "wood", "iron", 500))), "Iron"),
            "(417) Iron");
  kit.setValue("mk.max", "-30");
  press("List the order");
  json f = sentOf("market_order");
  ASSERT_FALSE(f.is_null());
  // With no flag ticked, "flags" goes out as null. The time of -30 is sent as typed, since the
  // form has no reason against it and leaves the decision to the server.
  EXPECT_EQ(f, (json{{"entity", 5304},
                     {"market",
                      {{"buy", false},
                       {"res", "wood"},
                       {"qty", 500},
                       {"opts", {"iron", "gold"}},
                       {"flags", nullptr},
                       {"max_minutes", -30}}}}));
  draw();
  EXPECT_TRUE(marketOf(*s).busy);
  // A code without a sentence of its own is shown as the code with a capital and a full stop.
  answer(idOf("market_order"), {}, "bad_max_minutes");
  EXPECT_TRUE(marketOf(*s).bad) << "the peer's refusal of a negative time stands on the status line";
  EXPECT_EQ(marketOf(*s).msg, "Bad_max_minutes.");
  EXPECT_EQ(kit.value("mk.qty"), "500") << "the form keeps its inputs";

  // Gold as the resource: no gold box, and its old tick is not sent.
  kit.setChoice("mk.res", "gold");
  // The resource and kind are changed with the earlier ticks left in place, so gold is still
  // ticked although it is now the resource being bought.
  kit.setChoice("mk.kind", "buy");
  kit.setCheck("mk.fl.no_enemies", true);
  kit.setCheck("mk.fl.empire_only", true);
  kit.setValue("mk.max", "45");
  draw();
  shot(img, "order-reach");
  press("List the order");
  f = sentOf("market_order");
  // In braces a single string makes a JSON list of one element, so this expects a list and not the
  // bare word.
  EXPECT_EQ(f["market"]["opts"], json{"iron"});
  EXPECT_EQ(f["market"]["flags"], (json{"empire_only", "no_enemies"}));
  // The typed 45 is sent unchanged, even though with trips of 30 minutes its reach is only 30.
  EXPECT_EQ(f["market"]["max_minutes"], 45);
  EXPECT_EQ(f["market"]["buy"], true);
  // The reply ends the wait; otherwise the next reason shown would be to wait and not the one
  // about the amount.
  answer(idOf("market_order"), {}, "not_enough");

  // The reasons under a disabled button.
  kit.setValue("mk.qty", "150");
  draw();
  shot(img, "order-reasons");
  const size_t n = out.size();
  press("List the order");
  EXPECT_EQ(out.size(), n) << "a disabled button sends nothing";
}

TEST_F(marketTest, TheOrderViewAndTheStanding) {
  json d = data();
  // A half-filled buy order with two payments, a time limit and an expiry an hour ahead. The flag
  // "odd" has no words and must not upset the view.
  d["order"] = {{"buy", true},
                {"res", "iron"},
                {"total", 600},
                {"rem", 300},
                {"options", {{{"res", "gold"}, {"per", 40}, {"escrow", 150}}, {{"res", "wood"}, {"per", 120}, {"escrow", 120}}}},
                {"flags", {"no_suspicious", "odd"}},
                {"max_minutes", 90},
                {"expires_ms", nowMs + 3600000}};
  d["cancels"] = 1;
  d["cool_ms"] = 1;
  openWith(5333, d);
  draw();
  shot(img, "order-view");
  press("Cancel the order");
  // The cancel carries no order number: the market's entity is enough, and the inner object is
  // empty.
  EXPECT_EQ(sentOf("market_cancel"), (json{{"entity", 5333}, {"market", json::object()}}));
  // The reply to an order is a full set of market data that replaces the old one, so these changes
  // arrive with the answer to the cancel. 7200000 ms is a warning with two hours left.
  d["suspicious"] = true;
  d["flag_ms"] = 7200000;
  d["good_trades"] = 1;
  d["clear_trades"] = 5;
  d["order"] = json::object();
  answer(idOf("market_cancel"), d);
  EXPECT_EQ(marketOf(*s).msg, "The order was cancelled.");
  EXPECT_FALSE(marketOf(*s).bad);
  draw();
  shot(img, "order-warning");
  // Only the first 36 characters are compared, enough to see the singular "1 trade" while the rest
  // of the sentence may change.
  EXPECT_EQ(lang::N("market.backed_out", 1, 1, lang::N("time.hour", 24, 24), 3).substr(0, 36),
            "You backed out of 1 trade in the las");
}

TEST_F(marketTest, BrowsingTakingAndEndingTrades) {
  json d = data();
  openWith(5304, d);
  tab(2);
  draw();
  shot(img, "browse-empty");
  kit.setCheck("mk.f.friendly", true);
  press("Buy wood");
  // All three filter boxes are sent, the unticked ones as false.
  EXPECT_EQ(sentOf("market_browse")["market"],
            (json{{"res", "wood"}, {"buy", true}, {"filter", {{"empire", false}, {"friendly", true}, {"hide_enemies", false}}}}));
  EXPECT_TRUE(marketOf(*s).browse.busy);
  // An order may go while the browse is out.
  marketOrder(*s, "market_black", {{"player", "vex"}, {"add", true}}, "x");
  EXPECT_EQ(sentOf("market_black").is_null(), false);
  answer(idOf("market_black"), d);
  // This is 2^53 + 1, the first whole number a double cannot hold. Any trip through a double would
  // turn it into 9007199254740992.
  const json big = json::parse("9007199254740993");
  const json rows = {{{"market", 6101}, {"owner_name", "rook"}, {"relation", "none"}, {"allowed", true}, {"minutes", 30},
                      {"rem", 800}, {"buy", false}, {"res", "wood"}, {"options", {{{"res", "gold"}, {"per", 120}}}}},
                     {{"market", big}, {"owner_name", "pell"}, {"relation", "ally"}, {"suspicious", true},
                      {"allowed", false}, {"minutes", 90}, {"rem", 300}, {"buy", false}, {"res", "wood"},
                      {"options", {{{"res", "iron"}, {"per", 84}}}}},
                     "not an object"};
  answer(idOf("market_browse"), {{"orders", rows}});
  ASSERT_EQ(marketOf(*s).rows.size(), 3u);
  // An entry that is not an object becomes an empty one instead of being left out, so it still
  // takes up its row.
  EXPECT_TRUE(marketOf(*s).rows[2].empty());
  draw();
  shot(img, "browse-table");
  // Take on the first row: the amount gets the step, the form its estimate.
  marketOf(*s).pick = 0;
  kit.setValue("mk.tqty", "200");
  draw();
  shot(img, "take-form");
  press("Take it");
  // No payment was chosen, so the order's first option, gold, is sent.
  EXPECT_EQ(sentOf("market_take")["market"], (json{{"order", 6101}, {"qty", 200}, {"pay", "gold"}}));
  EXPECT_EQ(marketOf(*s).pick, -1);
  EXPECT_FALSE(marketOf(*s).browse.done) << "the list closes until the next browse";
  d["busy"] = true;
  // The first trade has the large id and half an hour left. The second ended five seconds ago, so
  // its time left would be negative if it were not held at zero.
  d["trades"] = {{{"id", big}, {"selling", false}, {"mine", true}, {"other", "rook"}, {"qty", 200}, {"res", "wood"},
                  {"pay_amt", 240}, {"pay", "gold"}, {"end_ms", nowMs + 1800000}},
                 {{"id", 770001}, {"selling", true}, {"mine", false}, {"other", "tamsin"}, {"qty", 100},
                  {"res", "iron"}, {"pay_amt", 40}, {"pay", "gold"}, {"end_ms", nowMs - 5000}}};
  answer(idOf("market_take"), d);
  EXPECT_EQ(marketOf(*s).msg, "The trade has begun: it is on hold until the time is up.");
  // With a trade running the take form warns and refuses.
  marketOf(*s).rows = {rows[0]};
  marketOf(*s).browse.done = true;
  marketOf(*s).pick = 0;
  draw();
  shot(img, "take-busy");
  EXPECT_EQ(takeReason(false, true, "200", 100, 800), "You have a trade running.");
  marketOf(*s).pick = -1;

  // Trades: End sends the id exactly as it came, above 2^53.
  tab(1);
  draw();
  shot(img, "trades-list");
  const int endY = clickDown(colX(0.87), "market_end");
  ASSERT_GE(endY, 0);
  const json end = sentOf("market_end");
  // Kept as an integer all the way from the reply to the order; comparing the digits on the next
  // line shows that nothing was rounded.
  EXPECT_TRUE(end["market"]["trade"].is_number_unsigned());
  EXPECT_EQ(end["market"]["trade"].dump(), "9007199254740993");
  // A second End while it is out is ignored.
  const size_t n = out.size();
  draw(colX(0.87), endY, true);
  EXPECT_EQ(out.size(), n);
  d["trades"] = json::array();
  d["busy"] = false;
  answer(idOf("market_end"), d);
  draw();
  shot(img, "trades-empty");
}

// The take form's estimate is the typed amount times the server's price: a
// price that would carry it past int64 is held at the limit, not overflowed.
TEST_F(marketTest, TheTakeEstimateOfAHugePriceHoldsAtTheLimit) {
  openWith(5304, data());
  tab(2);
  // At a step of 100, 99999900 is the largest proper amount within the 99999999 on offer. Times
  // this price it is far beyond int64, so the estimate drawn while pressing has to be held at the
  // limit.
  const json row = {{"market", 6101}, {"owner_name", "rook"}, {"relation", "none"}, {"allowed", true},
                    {"minutes", 30},   {"rem", 99999999},     {"buy", false},       {"res", "wood"},
                    {"options", {{{"res", "gold"}, {"per", 92233720368547758}}}}};
  marketOf(*s).rows = {row};
  marketOf(*s).browse.done = true;
  marketOf(*s).pick = 0;
  kit.setValue("mk.tqty", "99999900");
  press("Take it");
  // The limit touches only the estimate; the amount goes out as typed.
  EXPECT_EQ(sentOf("market_take")["market"], (json{{"order", 6101}, {"qty", 99999900}, {"pay", "gold"}}));
}

TEST_F(marketTest, TheBlacklistLogAndRates) {
  json d = data();
  openWith(5304, d);
  tab(3);
  draw();
  shot(img, "black-empty");
  // Enter in an empty field sends nothing; with a name it adds and empties.
  kit.setValue("mk.black", "   ");
  // Stands for Enter pressed in that field during the next frame.
  kit.enterID = "mk.black";
  draw();
  EXPECT_TRUE(sentOf("market_black").is_null());
  // The spaces around the name are trimmed before it is sent.
  kit.setValue("mk.black", "  vex ");
  kit.enterID = "mk.black";
  draw();
  // Cleared so that later frames do not act on the same Enter again.
  kit.enterID.clear();
  EXPECT_EQ(sentOf("market_black")["market"], (json{{"player", "vex"}, {"add", true}}));
  EXPECT_EQ(kit.value("mk.black"), "");
  d["black"] = {{{"name", "vex"}}, {{"name", "\xee\x80\x80rook"}}};
  answer(idOf("market_black"), d);
  draw();
  shot(img, "black-list");
  const int removeX = colX(0.8);
  // Adding and removing share one op, and the scan hits the topmost row, so the order below must
  // name vex with "add" false.
  const int removeY = clickDown(removeX, "market_black");
  ASSERT_GE(removeY, 0);
  EXPECT_EQ(sentOf("market_black")["market"], (json{{"player", "vex"}, {"add", false}}));
  const size_t n = out.size();
  draw(removeX, removeY, true);
  EXPECT_EQ(out.size(), n) << "Remove while an order is out does nothing";
  answer(idOf("market_black"), d);

  // The log: read when picked; only the newest read applies.
  tab(4);
  // Both requests are out at once and are answered in reverse, the newer first. The older one's
  // empty list would wipe the two rows if it were applied.
  marketLogLoad(*s);
  const int64_t first = idOf("market_log");
  marketLogLoad(*s);
  const int64_t second = idOf("market_log");
  answer(second, {{"log", {{{"kind", "started"}, {"at_ms", nowMs - 600000}, {"other", "rook"}, {"qty", 1500},
                            {"res", "wood"}, {"pay_amt", 510}, {"pay", "gold"}, {"selling", true}},
                           {{"kind", "ended"}, {"at_ms", nowMs - 60000}, {"other", "pell"}, {"qty", 300},
                            {"res", "iron"}, {"pay_amt", 120}, {"pay", "gold"}}}}});
  answer(first, {{"log", json::array()}});
  EXPECT_EQ(marketOf(*s).log["log"].size(), 2u) << "the older read came late and changed nothing";
  draw();
  shot(img, "log");

  // Rates for staff: the fields take the worths; a blank field is left out.
  g.me.TwoFactor = true;
  g.me.Roles.Worlds = {{s->w.ID, 2}};
  tab(5);
  draw();
  shot(img, "rates-reading");
  marketAdminLoad(*s);
  // The reply fills the form: each worth goes into its field and "adjust" into the tick box.
  answer(idOf("market_admin"), {{"orders", 7}, {"trades", 2}, {"sales", 12},
                                {"base", {{"food", 100}, {"iron", 120}, {"gold", 300}, {"wood", 100}}},
                                {"worth", {{"food", 100}, {"iron", 120}, {"gold", 300}, {"wood", 100}}},
                                {"adjust", true}});
  EXPECT_EQ(kit.value("mk.w.gold"), "300");
  EXPECT_TRUE(kit.checks["mk.adj"]);
  kit.setValue("mk.w.wood", "");
  draw();
  shot(img, "rates-form");
  press("Save the rates");
  // Wood is missing rather than sent as 0, and there is no entity, unlike in the market_order and
  // market_cancel requests.
  EXPECT_EQ(sentOf("market_worth"),
            (json{{"market", {{"worth", {{"food", 100}, {"iron", 120}, {"gold", 300}}}, {"adjust", true}}}}));
  answer(idOf("market_worth"), {}, "bad_worth");
  EXPECT_EQ(kit.value("mk.w.wood"), "") << "a refused save keeps what was typed";
  EXPECT_TRUE(marketOf(*s).bad);
}

}  // namespace
}  // namespace qm::desk
