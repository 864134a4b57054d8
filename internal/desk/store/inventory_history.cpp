/*
 * Runs the three account books through one set of templates: a constant per book names its state,
 * read function, texts and pop-up key, and load, open and drawBook work from that. Opening a book
 * clears its state, raises its opening counter and asks for the newest page; a background task
 * reads it and posts the answer to the UI thread, where it becomes the page that drawBook shows.
 * The states live in the scene's invState, so they outlast the pop-up.
 */
#include "internal/desk/store/inventory_history.h"

#include "core/auth/client.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/start/login.h"
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// What tells the three books apart: their state, call, pop-up and texts
// (each book has its own translation keys under its prefix).
template <class Page>
struct book {
  // A pointer to member, so one constant serves the books of whichever scene is passed in.
  historyState<Page> historyBooks::*state;
  std::expected<Page, auth::Error> (*read)(const std::string&, const std::string&, uint64_t);
  const char* key;     // the pop-up's key
  const char* prefix;  // of its translation keys
  void (*draw)(playScene&, pane&);
  void (*load)(playScene&, uint64_t);
};

const book<auth::QMCHistory> kQMC{&historyBooks::qmcHist, readQMCHistory, "qmchistory", "inventory_qmc",
                                  drawQMCHistory, loadQMCHistory};
const book<auth::ItemHistory> kItems{&historyBooks::itemHist, readItemHistory, "itemhistory", "inventory_itemlog",
                                     drawItemHistory, loadItemHistory};
const book<auth::BillingHistory> kBills{&historyBooks::billHist, readBillingHistory, "billinghistory",
                                        "inventory_billinghist", drawBillingHistory, loadBillingHistory};

std::string text(const char* prefix, const char* k) { return lang::T(std::string(prefix) + "." + k); }

// Starts one read unless the book is already busy. A before of 0 asks for the newest page; another
// value is the Next of the page held and asks for the one after it.
template <class Page>
void load(playScene& s, const book<Page>& b, uint64_t before) {
  auto& st = historiesOf(s).*(b.state);
  if (st.busy || !s.g) return;
  // A fetch set on the state needs no address, so only the built-in read stops here with an error
  // text.
  if (!st.fetch && s.g->sess.LoginURL.empty()) {
    st.err = text(b.prefix, "unreachable");
    return;
  }
  st.busy = true;
  const std::string login = s.g->sess.LoginURL, token = s.g->sess.Token;
  auto fetch = st.fetch ? st.fetch : decltype(st.fetch)(b.read);
  // Captured now and compared when the answer arrives, which shows whether the book was opened
  // again in between.
  const uint64_t opening = st.opening;
  std::weak_ptr<invState> held = s.inv;
  playScene* sp = &s;
  // Points at one of the namespace constants above, so it stays valid for as long as the task
  // runs.
  const book<Page>* bp = &b;
  const bool started = s.spawn([sp, held, fetch, login, token, before, opening, bp](std::stop_token) {
    auto got = fetch(login, token, before);
    sp->postUI([sp, held, got = std::move(got), before, opening, bp]() mutable {
      if (!held.lock()) return;
      auto& st = historiesOf(*sp).*(bp->state);
      // Cleared before the opening check, because the reload below would return at once while the
      // flag is set.
      st.busy = false;
      // The page was opened again meanwhile: this answer belongs to the old
      // opening, and the new one still needs its newest page.
      if (opening != st.opening) {
        // The reopening's own load found the book busy and sent nothing, so its read has to start
        // here.
        if (!st.h) bp->load(*sp, 0);
        return;
      }
      if (!got) {
        // The held page is kept, so after a failed older read the entries stay visible under the
        // error text.
        st.err = lang::T(std::string(bp->prefix) + ".could_not_read_s", friendly(got.error()));
        return;
      }
      st.err.clear();
      // The held entries go in front of the older ones: 25 held and 5 read give 30, the newest
      // still first. Next and the other fields come from the new answer.
      if (before != 0 && st.h) got->Entries.insert(got->Entries.begin(), st.h->Entries.begin(), st.h->Entries.end());
      st.h = std::make_shared<Page>(std::move(*got));
    });
  });
  if (!started) st.busy = false;
}

template <class Page>
void open(playScene& s, const book<Page>& b) {
  auto& st = historiesOf(s).*(b.state);
  st.h.reset();
  st.err.clear();
  // Must come before load, which captures the counter for its answer; a read still under way holds
  // the lower number and is dropped.
  ++st.opening;
  auto p = std::make_shared<playPop>();
  p->key = b.key;
  p->title = text(b.prefix, "title");
  playScene* sp = &s;
  auto draw = b.draw;
  p->draw = [sp, draw](pane& pn) { draw(*sp, pn); };
  s.pop = std::move(p);
  load(s, b, 0);
}

// The page around its rows; row draws one entry.
template <class Page, class Row>
void drawBook(playScene& s, pane& p, const book<Page>& b, Row row, bool balance) {
  auto& st = historiesOf(s).*(b.state);
  if (p.button(text(b.prefix, "back"))) {
    // This replaces the scene's pop-up, so the rest of the old page is not drawn.
    openInventory(s);
    return;
  }
  p.nl();
  if (!st.err.empty()) p.textBlock(st.err, 14, colBad);
  if (!st.h) {
    // Without a page there is either an error, shown above, or a read still to be answered.
    if (st.err.empty()) p.dim(text(b.prefix, "reading"));
    return;
  }
  const Page& h = *st.h;
  // Decided at compile time: a page type without a QMC field skips the balance line, and the flag
  // settles it for the others.
  if constexpr (requires { h.QMC; })
    if (balance) p.textBlock(lang::T(std::string(b.prefix) + ".you_have_s_qmc", inv::c(h.QMC)), 17, colGold);
  p.dim(text(b.prefix, "intro"));
  p.nl();
  p.gap(6);
  if (h.Entries.empty()) p.dim(text(b.prefix, "nothing_yet"));
  for (const auto& e : h.Entries) {
    p.label(fmtMs(static_cast<double>(e.At)), colDim);
    p.label(e.Text, colText);
    row(p, e);
    p.nl();
  }
  // A Next of 0 marks the last page and leaves out the button. While a read runs the button is
  // drawn disabled and a press is ignored.
  if (h.Next != 0) {
    const uint64_t next = h.Next;
    if (p.button(text(b.prefix, "older"), !st.busy) && !st.busy) b.load(s, next);
    p.nl();
  }
}

}  // namespace

// Made on first use and held by the inventory state, so the reference is good while that state
// lives.
historyBooks& historiesOf(playScene& s) {
  invState& st = invOf(s);
  if (!st.hist) st.hist = std::make_shared<historyBooks>();
  return *st.hist;
}

std::expected<auth::QMCHistory, auth::Error> readQMCHistory(const std::string& login, const std::string& token,
                                                            uint64_t before) {
  return auth::Client{login, clientVersion}.QMCHistory(auth::Ctx::withTimeout(historyWait), token, before);
}
std::expected<auth::ItemHistory, auth::Error> readItemHistory(const std::string& login, const std::string& token,
                                                              uint64_t before) {
  return auth::Client{login, clientVersion}.ItemHistory(auth::Ctx::withTimeout(historyWait), token, before);
}
std::expected<auth::BillingHistory, auth::Error> readBillingHistory(const std::string& login,
                                                                    const std::string& token, uint64_t before) {
  return auth::Client{login, clientVersion}.BillingHistory(auth::Ctx::withTimeout(historyWait), token, before);
}

std::pair<std::string, RGBA> qmcAmountText(const auth::QMCHistoryEntry& e) {
  // The sign comes from Kind alone; every kind other than a debit gets a plus.
  if (e.Kind == "debit") return {"-" + inv::c(e.Amount), colBad};
  return {"+" + inv::c(e.Amount), colText};
}

void openQMCHistory(playScene& s) { open(s, kQMC); }
void openItemHistory(playScene& s) { open(s, kItems); }
void openBillingHistory(playScene& s) { open(s, kBills); }
void loadQMCHistory(playScene& s, uint64_t before) { load(s, kQMC, before); }
void loadItemHistory(playScene& s, uint64_t before) { load(s, kItems, before); }
void loadBillingHistory(playScene& s, uint64_t before) { load(s, kBills, before); }

void drawQMCHistory(playScene& s, pane& p) {
  drawBook(
      s, p, kQMC,
      [](pane& p, const auth::QMCHistoryEntry& e) {
        auto [amount, col] = qmcAmountText(e);
        p.label(amount, col);
        p.label(lang::T("inventory_qmc.balance_s", inv::c(e.Balance)), colDim);
      },
      true);
}
void drawItemHistory(playScene& s, pane& p) {
  // The empty row function leaves each entry with just its time and text.
  drawBook(s, p, kItems, [](pane&, const auth::ItemHistoryEntry&) {}, false);
}
void drawBillingHistory(playScene& s, pane& p) {
  drawBook(s, p, kBills, [](pane&, const auth::BillingHistoryEntry&) {}, false);
}

}  // namespace qm::desk
