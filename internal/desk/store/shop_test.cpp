/*
 * Tests the shop from its small readers up to whole purchases, with buyFn and qmcFetch set to
 * local functions in place of the login server. The window tests draw frames, find controls by
 * their recorded labels and click them; the purchase tests call buy directly. Answers come from
 * another task, so a test drains the UI queue until buying falls before it checks the toast, the
 * balance and the poll times. Setting at and qmcAt to the present keeps the polls quiet while
 * drawing, and lets a later check for the zero time prove that the purchase cleared them.
 */
#include "internal/desk/store/shop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/auth/client.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/store/inventory_window.h"
#include "internal/desk/store/store_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::storeFixture;

TEST(shopReaders, CountsFromOneToAThousand) {
  // The refused texts fail at different steps: "2.5" leaves characters unread, "+5" has a sign
  // from_chars does not take, and "-3" and "1001" parse but lie outside the range. 99999999999
  // still fits 64 bits, so it too falls at the range check and not as an overflow.
  struct {
    const char* text;
    int want;
  } cases[] = {{"1", 1},    {"1000", 1000}, {" 25 ", 25}, {"\t7\n", 7}, {"0", 0},  {"-3", 0},   {"1001", 0},
               {"", 0},     {"   ", 0},     {"abc", 0},   {"12a", 0},   {"+5", 0}, {"2.5", 0},  {"99999999999", 0}};
  for (const auto& k : cases) EXPECT_EQ(shopCountOf(k.text), k.want) << '"' << k.text << '"';
}

TEST(shopReaders, LimitSentences) {
  // The rows 1 with 7 and 1200 with 1 vary the two plurals against each other, and the second also
  // shows the thousands separator. For -1 and 0 the period does not appear in the sentence.
  struct {
    int limit, period;
    const char* want;
  } cases[] = {
      {-1, 30, "There is no limit on how often you can use it."},
      {0, 30, "With your current membership you cannot use it in this world."},
      {1, 7, "You are limited to 1 use every 7 days."},
      {3, 30, "You are limited to 3 uses every 30 days."},
      {1200, 1, "You are limited to 1,200 uses every 1 day."},
  };
  for (const auto& k : cases) EXPECT_EQ(shopLimitLine(k.limit, k.period), k.want);
}

// The buy button: the first matching reason wins.
TEST(shopReaders, BuyButtonStates) {
  // The two items differ only in being allowed and in the reason given, so a different label can
  // come from nothing else.
  const auth::ShopItem ok{"speedup_1h", "Speed-up, 1 hour", 20, false, false, true, ""};
  const auth::ShopItem no{"speedup_1h", "Speed-up, 1 hour", 20, false, false, false, "Needs a membership."};
  // The first row also has no count and no balance, which proves the order of the reasons. The
  // last costs 3 x 20 = 60 with 1,000 at hand, so only the running purchase can turn its button
  // off.
  struct {
    const char* name;
    const auth::ShopItem& it;
    int n;
    int64_t balance;
    bool buying;
    const char* label;
    bool enabled;
  } cases[] = {
      {"not allowed wins over everything", no, 0, 0, false, "Needs a membership.", false},
      {"no count", ok, 0, 100000, false, "Type a number from 1 to 1,000", false},
      {"exactly enough", ok, 50, 1000, false, "Buy for 1,000 QMC", true},
      {"one short", ok, 50, 999, false, "You have 999 of 1,000 QMC", false},
      {"a thousand", ok, 1000, 20000, false, "Buy for 20,000 QMC", true},
      {"while buying", ok, 3, 1000, true, "Buy for 60 QMC", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const buyButton b = buyButtonOf(k.it, k.n, k.balance, k.buying);
    EXPECT_EQ(b.label, k.label);
    EXPECT_EQ(b.enabled, k.enabled);
  }
}

// Each test starts with an inventory and a shop loaded, the balance being 12,345 QMC; the sums in
// the tests below count from there.
class shopTest : public testing::storeTest {
 protected:
  void SetUp() override {
    storeTest::SetUp();
    loadFixture();
    loadShop();
  }
  // The pop-up as the player sees it, with the dialog on top.
  void draw(int x = -1000, int y = -1000, bool click = false) {
    // The default position lies far outside the picture, so a plain draw neither hovers over nor
    // presses anything.
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] {
      s->drawPlayPop(g, img);
      s->drawDialog(g, img);
    });
    // A click takes two frames, the press and then the release, so that the next draw starts with
    // the button up.
    if (click) step(x, y, false, [&] { s->drawPlayPop(g, img); });
  }
  // Draws one frame with recording on and returns where the label was drawn. A label that did not
  // appear gives an empty rect, so callers should check the width before they click.
  rect noted(const std::string& label) {
    kit.recording = true;
    draw();
    kit.recording = false;
    auto it = kit.noted.find(label);
    return it == kit.noted.end() ? rect{} : it->second;
  }
};

TEST_F(shopTest, HiddenItemsAndWhatTheShopSells) {
  EXPECT_TRUE(shopHidden(*s, "relocation")) << "blocked in this world";
  EXPECT_EQ(shopItem(*s, "relocation"), nullptr);
  EXPECT_FALSE(shopHidden(*s, "move_building"));
  // The hook reads this variable by reference, so it has to live as long as the hook is asked.
  bool assault = true;
  playHook.assaultOn = [&](playScene&) { return assault; };
  EXPECT_TRUE(shopHidden(*s, "move_building"));
  EXPECT_TRUE(shopHidden(*s, "terraform_tool"));
  EXPECT_FALSE(shopHidden(*s, "vision_orb"));
  ASSERT_NE(shopItem(*s, "vision_orb"), nullptr);
  EXPECT_EQ(shopItem(*s, "vision_orb")->Price, 150);
  EXPECT_EQ(shopItem(*s, "move_building"), nullptr) << "not sold";
  invOf(*s).shop.reset();
  EXPECT_EQ(shopItem(*s, "vision_orb"), nullptr) << "no shop loaded";
  // Limits and days come from the inventory and not from the shop, so they can still be read after
  // the reset above. "terraform_tool" is not in the inventory, hence 0 and false.
  EXPECT_EQ(inventoryLimit(*s, "move_building"), std::make_pair(2, true));
  EXPECT_EQ(inventoryLimit(*s, "terraform_tool"), std::make_pair(0, false));
  // The first item brings its own 7 days; the second has no value above 0 and takes the fallback.
  EXPECT_EQ(inventoryDays(*s, "move_building", 30), 7);
  EXPECT_EQ(inventoryDays(*s, "vision_orb", 30), 30);
}

// The footer lists the first 10 purchases; a shop without items shows no
// footer at all; an unreachable shop says so.
TEST_F(shopTest, FooterPurchasesAndAnUnreachableShop) {
  // The lines below are compared word for word, times included, so the time display is set back to
  // its default first.
  shownTime = {};
  const auto lines = shopPurchaseLines(*invOf(*s).shop);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "3 Feb 09:05: 1 x Speed-up, 1 hour for 20 QMC");
  EXPECT_EQ(lines[9], "3 Feb 00:05: 10 x Speed-up, 1 hour for 200 QMC");
  openInventory(*s);
  invOf(*s).at = invOf(*s).qmcAt = storeNow();
  draw();
  kit.scroll("soc.pop.inventory").y = 10000;  // scrolled down to the footer
  draw();
  shot(img, "shop-footer");
  // Measures the footer as the distance the pane's cursor moves on a tall canvas of its own. The
  // closing nl counts a line still open, and 0 means that nothing was drawn.
  auto footerHeight = [&] {
    Image probe = canvas(600, 2000);
    pane p = beginPane(probe, "probe", {0, 0, 600, 2000});
    const double start = p.cy;
    drawShop(*s, p);
    p.nl();
    return p.cy - start;
  };
  EXPECT_GT(footerHeight(), 100);
  invOf(*s).shop->Items.clear();
  EXPECT_EQ(footerHeight(), 0) << "no items: no footer, not even the purchases";
  invOf(*s).shop.reset();
  EXPECT_EQ(footerHeight(), 0) << "not read yet";
  invOf(*s).qmcFail = true;
  // drawShop puts a gap of 10 before the sentence, so only a height above 10 shows that the text
  // itself was drawn.
  EXPECT_GT(footerHeight(), 10);
  invOf(*s).qmcAt = storeNow();
  draw();
  shot(img, "shop-unreachable");
}

// Clicking a sold item opens its buy window with the count 1; the button
// follows the count and the balance; Buy asks first, then buys once.
TEST_F(shopTest, BuyWindowCountButtonAndConfirmation) {
  openInventory(*s);
  invOf(*s).at = invOf(*s).qmcAt = storeNow();
  kit.recording = true;
  draw();
  kit.recording = false;
  // The rects are kept from this one frame and used for later clicks, so the grid must not move or
  // scroll in between.
  const rect gem = kit.noted["Item Golden banner"], orb = kit.noted["Item Vision Orb"];
  ASSERT_GT(orb.w, 0);
  draw(int(gem.x + 20), int(gem.y + 20), true);
  EXPECT_EQ(invOf(*s).buyFor, "golden_banner") << "a sold item opens, even one the player may not buy";
  draw();
  shot(img, "buy-not-allowed");
  // Closed by hand, so that the check after the next click cannot pass or fail because of this
  // window.
  invOf(*s).buyFor.clear();
  const rect move = kit.noted["Item Move building"];
  draw(int(move.x + 20), int(move.y + 20), true);
  EXPECT_TRUE(invOf(*s).buyFor.empty()) << "not sold: nothing opens";

  std::vector<std::pair<std::string, int>> calls;
  // Runs on the spawned task, so calls is read only after buying has fallen. For 3 pieces it
  // returns 12345 - 450 = 11895.
  invOf(*s).buyFn = [&](const std::string&, const std::string&, const std::string& world, const std::string& item,
                        int n) -> std::expected<int64_t, auth::Error> {
    calls.push_back({world + "/" + item, n});
    return 12345 - 150 * n;
  };
  // buy hands the address and token to buyFn, which ignores them, so nothing is sent to this host.
  g.sess = {"http://login.invalid", "tok", "ada"};
  draw(int(orb.x + 20), int(orb.y + 20), true);
  ASSERT_EQ(invOf(*s).buyFor, "vision_orb");
  draw();
  EXPECT_EQ(kit.value("shop.n.vision_orb"), "1");
  shot(img, "buy-window");
  const auto [w, h] = buyWindowSize(1280, 720);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 330);
  // On a small screen the margins decide: 500 - 80 = 420 and 400 - 100 = 300, both below the
  // largest size.
  EXPECT_EQ(buyWindowSize(500, 400), std::make_pair(420.0, 300.0));

  // 90 x 150 = 13,500 is more than the 12,345 at hand, so the button names the shortage; the 3 set
  // next cost 450.
  kit.setValue("shop.n.vision_orb", "90");
  draw();
  shot(img, "buy-short");
  kit.setValue("shop.n.vision_orb", "3");
  kit.recording = true;
  draw();
  kit.recording = false;
  const rect buyBtn = kit.noted["Buy button"];
  ASSERT_GT(buyBtn.w, 0) << "the buy button is recorded";
  draw(int(buyBtn.x + 5), int(buyBtn.y + 5), true);
  ASSERT_TRUE(s->dlg) << "Buy asks first";
  EXPECT_EQ(s->dlg->title, "Buy Vision Orb");
  EXPECT_EQ(s->dlg->lines, (std::vector<std::string>{"Buy 3 x Vision Orb for 450 QMC?", "You will have 11,895 QMC left.",
                                                       "You are limited to 5 uses every 30 days.",
                                                       "Items belong to your account: they are yours in every world."}));
  draw();
  shot(img, "buy-confirm");
  ASSERT_EQ(s->dlg->buttons.size(), 2u);
  // The function is copied out before the dialog is dropped, as it would be destroyed along with
  // it.
  auto press = s->dlg->buttons[0].fn;
  s->dlg.reset();
  // buy sets buying before it starts the task, and the flag falls only when the answer is drained.
  // The second press therefore meets the guard however fast the first call returns.
  press();
  press();  // a second press while the first purchase runs sends nothing
  // Waits at most 300 x 10 ms, about 3 seconds, so a lost answer fails the checks below instead of
  // hanging the test.
  for (int i = 0; i < 300 && invOf(*s).buying; ++i) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(std::string("w1/vision_orb"), 3));
  EXPECT_EQ(invOf(*s).shop->QMC, 11895) << "the balance changes at once";
  EXPECT_EQ(s->toast.text, "Bought 3 x Vision Orb.");
  EXPECT_EQ(invOf(*s).at, playClock::time_point{}) << "both polls read again at once";
  EXPECT_EQ(invOf(*s).qmcAt, playClock::time_point{});
  EXPECT_EQ(invOf(*s).buyFor, "vision_orb") << "the window stays open";
  EXPECT_EQ(kit.value("shop.n.vision_orb"), "3");
}

TEST_F(shopTest, RefusedAndFailedPurchases) {
  g.sess = {"http://login.invalid", "tok", "ada"};
  const auth::ShopItem it = *shopItem(*s, "speedup_1h");
  // One row for each way to the failure toast: a server message shown as it is, a server error
  // without a message, and an error that is no server answer at all.
  struct {
    const char* name;
    auth::Error err;
    const char* toast;
  } cases[] = {
      {"the server's sentence", auth::APIError{402, "not_enough_qmc", "You do not have enough QMC for that.", ""},
       "You do not have enough QMC for that."},
      {"a refusal without a message", auth::APIError{500, "oops", "", ""}, "The purchase could not be made: "},
      {"a local failure", auth::Error(std::string("auth: the login server could not be reached")),
       "The purchase could not be made: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Stamped anew for each case; otherwise the zero time left by the case before would satisfy
    // the last check.
    invOf(*s).at = invOf(*s).qmcAt = storeNow();
    invOf(*s).buyFn = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                          int) -> std::expected<int64_t, auth::Error> { return std::unexpected(k.err); };
    buy(*s, 2, it);
    for (int i = 0; i < 300 && invOf(*s).buying; ++i) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(invOf(*s).buying);
    EXPECT_TRUE(s->toast.bad);
    // rfind from position 0 tests the beginning only, so the detail that follows the general
    // sentence is left open.
    EXPECT_EQ(s->toast.text.rfind(k.toast, 0), 0u) << s->toast.text;
    EXPECT_EQ(invOf(*s).shop->QMC, 12345) << "the balance is not changed locally";
    EXPECT_EQ(invOf(*s).at, playClock::time_point{});
  }
  // An open window closes by itself once the item is no longer for sale:
  // while the final assault runs, a map item.
  json d = storeFixture();
  // Entry 4 must be "relocation", which the fixture blocks; unless it is freed here, the window
  // would close at the first draw already.
  d["items"][4]["blocked"] = false;
  invOf(*s).data = d;
  openInventory(*s);
  invOf(*s).at = invOf(*s).qmcAt = storeNow();
  invOf(*s).buyFor = "relocation";
  draw();
  EXPECT_EQ(invOf(*s).buyFor, "relocation");
  playHook.assaultOn = [](playScene&) { return true; };
  draw();
  EXPECT_TRUE(invOf(*s).buyFor.empty()) << "the window closes";
}

// A purchase that went out but whose outcome is unknown is not a failure to
// try again: the toast says so, both polls read at once, and no buy goes
// until a shop read started after it has brought the balance back.
TEST_F(shopTest, AnUnknownOutcomeReadsTheBalanceBeforeAnotherBuy) {
  g.sess = {"http://login.invalid", "tok", "ada"};
  const auth::ShopItem it = *shopItem(*s, "speedup_1h");
  const std::string unknown =
      "The login server's answer did not come, so the purchase may or may not have been made. Your balance is read "
      "again before you can buy more.";
  struct {
    const char* name;
    auth::Error err;
  } cases[] = {
      {"no answer in time", auth::Error(auth::ErrDeadline)},
      {"the connection lost", auth::Error(auth::ErrNetwork, "auth: recv failure")},
      {"a success answer that is no JSON", auth::Error(auth::ErrDecode)},
      {"a success answer that is no object", auth::Error(auth::ErrReplyShape)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(buyOutcomeUnknown(k.err));
    // Loads the shop again because the case before left it with a balance of 12,305.
    loadShop();
    invOf(*s).at = invOf(*s).qmcAt = storeNow();
    int calls = 0;
    invOf(*s).buyFn = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                          int) -> std::expected<int64_t, auth::Error> {
      ++calls;
      return std::unexpected(k.err);
    };
    buy(*s, 2, it);
    for (int i = 0; i < 300 && invOf(*s).buying; ++i) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(invOf(*s).buying);
    EXPECT_EQ(s->toast.text, unknown);
    EXPECT_FALSE(s->toast.bad) << "not shown as a failure";
    EXPECT_TRUE(invOf(*s).unsure);
    EXPECT_EQ(invOf(*s).qmcAt, playClock::time_point{}) << "the balance is read again at once";
    EXPECT_EQ(invOf(*s).at, playClock::time_point{}) << "and the inventory";
    // Joins the two flags just as drawBuyWindow does, so this is the state the player would see.
    EXPECT_FALSE(buyButtonOf(it, 1, invOf(*s).shop->QMC, invOf(*s).buying || invOf(*s).unsure).enabled);
    // Returns at the guard without starting a task, so buying and calls can be checked at once,
    // with no waiting.
    buy(*s, 2, it);
    EXPECT_FALSE(invOf(*s).buying);
    EXPECT_EQ(calls, 1) << "no second purchase before the balance is known";

    // The read that follows brings the balance, as charged, and buying is free again.
    invOf(*s).qmcFetch = [](const std::string&, const std::string&, const std::string&) {
      auth::Shop sh = testing::storeShop();
      // The balance after a purchase that did go through: 12,345 - 2 x 20 = 12,305.
      sh.QMC = 12305;
      return std::expected<auth::Shop, auth::Error>(sh);
    };
    // Starts a read at once because the unknown outcome cleared qmcAt.
    tickQMC(*s);
    waitShop();
    EXPECT_FALSE(invOf(*s).unsure);
    EXPECT_EQ(invOf(*s).shop->QMC, 12305);
    invOf(*s).qmcFetch = nullptr;
  }
  // Refusals and failures before anything was sent stay plain failures.
  for (const auth::Error& e : {auth::Error(auth::APIError{402, "not_enough_qmc", "No.", ""}),
                               auth::Error(auth::ErrGaveUp), auth::Error(auth::ErrBadURL),
                               auth::Error(std::string("auth: something"))})
    EXPECT_FALSE(buyOutcomeUnknown(e)) << e.text();
}

// A shop read already on its way when the outcome became unknown may predate
// the purchase: it does not settle it.
TEST_F(shopTest, AReadStartedBeforeTheUnknownOutcomeDoesNotSettleIt) {
  g.sess = {"http://login.invalid", "tok", "ada"};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // Opens the gate at the latest when the test is left, so a failed ASSERT does not leave the read
  // waiting for ever. The flag keeps set_value from running twice, which would throw.
  struct opener {
    std::promise<void>& p;
    bool done = false;
    void go() {
      if (!done) p.set_value(), done = true;
    }
    ~opener() { go(); }
  } release{gate};
  // Both reads use this function: the first waits at the gate, the second finds it open and
  // returns directly.
  invOf(*s).qmcFetch = [open](const std::string&, const std::string&, const std::string&) {
    open.wait();
    return std::expected<auth::Shop, auth::Error>(testing::storeShop());
  };
  invOf(*s).qmcAt = {};
  tickQMC(*s);
  // The read must be on its way before unsure is set, or the test would not cover the order it is
  // about.
  ASSERT_TRUE(invOf(*s).qmcBusy);
  invOf(*s).unsure = true;  // as an unknown outcome arriving now sets it
  release.go();
  waitShop();
  EXPECT_TRUE(invOf(*s).unsure);
  // Cleared by hand, as buy does when an answer arrives, so that tickQMC starts the second read
  // now.
  invOf(*s).qmcAt = {};
  tickQMC(*s);
  waitShop();
  EXPECT_FALSE(invOf(*s).unsure) << "the read started after it does";
  invOf(*s).qmcFetch = nullptr;
}

}  // namespace
}  // namespace qm::desk
