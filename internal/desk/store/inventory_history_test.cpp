// The account books: a page and "Older" appending, the debit's sign and
// colour, one read at a time, a reopening that drops the old answer, and
// the page without a login address.
#include "internal/desk/store/inventory_history.h"

#include <gtest/gtest.h>

#include <future>

#include "internal/desk/play/playpop.h"
#include "internal/desk/store/store_testing.h"

namespace qm::desk {
namespace {

TEST(historyTexts, DebitsAreRedAndNegative) {
  auth::QMCHistoryEntry debit{"q1", 0, "debit", "2 x Speed-up", 50, 100};
  auth::QMCHistoryEntry credit{"q2", 0, "purchase", "Bought 1200 QMC", 1200, 1300};
  EXPECT_EQ(qmcAmountText(debit), (std::pair<std::string, RGBA>{"-50", colBad}));
  EXPECT_EQ(qmcAmountText(credit), (std::pair<std::string, RGBA>{"+1,200", colText}));
}

class historyPages : public testing::storeTest {
 protected:
  void SetUp() override {
    storeTest::SetUp();
    g.sess.LoginURL = "http://127.0.0.1:1";
    historiesOf(*s).qmcHist.fetch = [this](const std::string&, const std::string&, uint64_t before)
        -> std::expected<auth::QMCHistory, auth::Error> {
      asked.push_back(before);
      if (hold.valid()) hold.wait();
      auth::QMCHistory h;
      h.QMC = 900;
      h.Total = 30;
      const int first = before == 0 ? 0 : 25;
      const int n = before == 0 ? 25 : 5;
      for (int i = first; i < first + n; ++i)
        h.Entries.push_back({"q" + std::to_string(i), 1738573507000 - i * 60000LL, i % 2 ? "debit" : "purchase",
                             "entry " + std::to_string(i), 10, 900 - i});
      h.Next = before == 0 ? 77 : 0;
      return h;
    };
  }
  void draw() {
    kit.recording = true;
    step(-1000, -1000, std::nullopt, [&] { s->drawPlayPop(g, img); });
  }
  std::vector<uint64_t> asked;
  std::shared_future<void> hold;  // set before a read starts, never while one runs
};

TEST_F(historyPages, OlderAppendsAndTheLastPageHasNoButton) {
  openQMCHistory(*s);
  ASSERT_EQ(s->pop->key, "qmchistory");
  drain(true);
  qmcHistState& st = historiesOf(*s).qmcHist;
  ASSERT_TRUE(st.h);
  EXPECT_EQ(st.h->Entries.size(), 25u);
  draw();
  shot(img, "histories");
  loadQMCHistory(*s, st.h->Next);
  loadQMCHistory(*s, st.h->Next);  // a second press while the first runs sends nothing
  drain(true);
  EXPECT_EQ(asked, (std::vector<uint64_t>{0, 77}));
  ASSERT_EQ(st.h->Entries.size(), 30u);
  EXPECT_EQ(st.h->Entries[0].ID, "q0") << "the first page stays on top";
  EXPECT_EQ(st.h->Entries[29].ID, "q29");
  EXPECT_EQ(st.h->Next, 0u);
}

// The entry's time is the short numeric form, "-" for a time of 0: the
// dim ink of the page shrinks to a dash when every time is 0.
TEST_F(historyPages, TimesReadAsDateAndClockOrADashForNone) {
  auto dimInk = [&](int64_t at) {
    auto& st = historiesOf(*s).itemHist;
    st.fetch = [at](const std::string&, const std::string&, uint64_t) -> std::expected<auth::ItemHistory, auth::Error> {
      auth::ItemHistory h;
      for (int i = 0; i < 4; ++i) h.Entries.push_back({"i" + std::to_string(i), at, "use", "entry", "vision_orb", 1});
      return h;
    };
    openItemHistory(*s);
    for (int i = 0; i < 100 && (st.busy || !st.h); ++i) drain(true);
    draw();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += testing::near(img.at(x, y), colDim, 8);
    return n;
  };
  const int none = dimInk(0), dated = dimInk(1738573507000);
  shot(img, "histories-items");
  EXPECT_GT(dated - none, 4 * 40) << "four dates against four dashes";
}

TEST_F(historyPages, AReopeningDropsTheOldAnswerAndReadsTheNewest) {
  std::promise<void> go;
  hold = go.get_future().share();
  openQMCHistory(*s);
  openQMCHistory(*s);  // again while the first read runs
  go.set_value();
  for (int i = 0; i < 100 && (historiesOf(*s).qmcHist.busy || !historiesOf(*s).qmcHist.h); ++i) drain(true);
  qmcHistState& st = historiesOf(*s).qmcHist;
  ASSERT_TRUE(st.h);
  EXPECT_EQ(st.h->Entries.size(), 25u) << "the newest page, once";
  EXPECT_EQ(asked, (std::vector<uint64_t>{0, 0}));
}

TEST_F(historyPages, WithoutALoginAddressNothingIsSent) {
  g.sess.LoginURL.clear();
  historiesOf(*s).billHist.fetch = nullptr;
  openBillingHistory(*s);
  EXPECT_EQ(historiesOf(*s).billHist.err, "The history could not be reached.");
  EXPECT_FALSE(historiesOf(*s).billHist.busy);
}

}  // namespace
}  // namespace qm::desk
