/*
 * Shows the store pop-up and carries a purchase from the offer list to the arrival of what was
 * paid for. openStore puts a new storePop into st and loads the catalog, then the prices; each
 * drawing builds its rows afresh from these. A click on a row goes through storeBuy, which obtains
 * a payment page, notes the membership end and balance from before the payment, and opens the
 * page. From then on storeUpdate must keep running, since it drives storePoll, which rereads the
 * summary until one of those figures has risen or the deadline has passed.
 */
#include "internal/desk/store/premium_store.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/auth/client.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/store/readers.h"
#include "internal/desk/store/storecurrency.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using inv::c;

// The plans in use, by plan and by "account:" + offer, and whether the
// subscription renews.
struct inUse {
  std::set<std::string> keys;
  bool runs = false;
  bool renews = false;
};

// Without a summary or a subscription the result is empty, and the rows then offer a plain
// purchase.
inUse plansInUse(const auth::PremiumSummary* sum) {
  inUse u;
  if (!sum || !sum->Subscription) return u;
  const auth::Subscription& s = *sum->Subscription;
  for (const auto& p : s.InUse) {
    u.keys.insert(p.Plan);
    if (!p.Offer.empty()) u.keys.insert("account:" + p.Offer);
  }
  // The single plan name is a fallback, used only when the list of plans in use gave no key.
  if (u.keys.empty() && !s.Plan.empty()) u.keys.insert(s.Plan);
  u.runs = !u.keys.empty();
  u.renews = u.runs && s.Renewing;
  return u;
}

// An empty second line makes the row draw as one centred line. The product's prefix, "account:" or
// "pack:", is what storeBuy later cuts off to know which figure to watch.
struct storeRow {
  std::string label, second, price, product;
  bool plan = false;
};

// Gives no rows until the catalog is there. Price keys and product keys differ for packs: a pack
// with id "p1" is priced under "p1" but bought as "pack:p1", while a membership uses "account:"
// plus its id for both.
std::vector<storeRow> storeRows(const membershipScene& m) {
  std::vector<storeRow> out;
  if (!m.st || !m.st->cat) return out;
  if (m.st->mode == "premium") {
    for (const auto& p : m.st->cat->Accounts)
      out.push_back({p.Name, monthsText(p.Months), storePriceText(m, "account:" + p.ID, p.Cents), "account:" + p.ID,
                     true});
  } else {
    for (const auto& p : m.st->cat->Packs)
      out.push_back({lang::T("scene_premium_store.s_qmc", c(p.QMC)), "", storePriceText(m, p.ID, p.Cents),
                     "pack:" + p.ID, false});
  }
  return out;
}

// The status area's explanation when payments cannot be made here.
std::string notReadyText(const auth::Catalog& cat) {
  // Tested first, so this text wins when the catalog also says the offers are not sold here.
  if (cat.Method == "google_play") return lang::T("scene_premium_store.google_play_s", storeWebAddress);
  if (cat.NotSoldHere) return lang::T("scene_premium_store.not_sold_here_s", storeWebAddress);
  return lang::T("scene_premium_store.payments_not_ready");
}

}  // namespace

std::string monthsText(int n) {
  if (n <= 0) return {};
  return lang::N("scene_premium_store.d_months", n, n);
}

// Packs can be bought whatever the subscription. A plan in use can be extended even if it doesn't
// renew; another plan needs a renewing subscription to switch from. With "account:a" running but
// not renewing, row "account:a" says extend and row "account:b" is disabled until the subscription
// is resumed. The label is compared too, because the keys also hold plain plan names.
storeRowButton storeRowButtonOf(const auth::PremiumSummary* sum, bool plan, const std::string& product,
                                const std::string& label) {
  const inUse u = plansInUse(sum);
  if (!plan) return {lang::T("scene_premium_store.buy"), true};
  if (u.keys.contains(product) || u.keys.contains(label)) return {lang::T("scene_premium_store.extend"), true};
  if (u.runs) {
    if (u.renews) return {lang::T("scene_premium_store.switch_plan"), true};
    return {lang::T("scene_premium_store.resume_first"), false};
  }
  return {lang::T("scene_premium_store.buy"), true};
}

std::string storeNote(const auth::PremiumSummary* sum, std::string_view mode) {
  std::string out = mode == "premium" ? lang::T("scene_premium_store.note_premium")
                                      : lang::T("scene_premium_store.note_qmc");
  out += " " + lang::T("scene_premium_store.note_usd");
  // The renewal sentence needs both a subscription and a known membership end.
  if (mode == "premium" && sum && sum->Subscription && sum->MembershipUntil > 0) {
    out += " ";
    out += sum->Subscription->Renewing
               ? lang::T("scene_premium_store.note_renewing_s", dateText(sum->MembershipUntil))
               : lang::T("scene_premium_store.note_not_renewing");
  }
  return out;
}

void membershipScene::openStore(Game& g, std::string_view mode) {
  // Drops a click still pending, so that it doesn't carry over to a button of the new pop-up.
  pendingClick.ok = false;
  auto p = std::make_shared<storePop>();
  p->mode = std::string(mode);
  p->loading = true;
  st = p;
  const std::string login = g.sess.LoginURL, token = g.sess.Token;
  auto call = stCatalog;
  membershipScene* self = this;
  whileAlive(
      g, life,
      [call, login, token](std::stop_token stop) -> loginResult<auth::Catalog> {
        if (call) return call(login, token);
        return auth::Client{login, clientVersion}.Catalog(auth::Ctx::withTimeout(storeWait, stop), token);
      },
      [self, p](Game& g, loginResult<auth::Catalog> r) {
        // The pop-up may have been closed or opened again in the meantime. The capture keeps the
        // old one alive, so a new one can't share its address and the comparison is reliable.
        if (self->st != p) return;
        p->loading = false;
        if (!r) {
          p->err = lang::T("scene_premium_store.offers_unreadable_s", friendly(r.error()));
          return;
        }
        p->cat = std::make_shared<auth::Catalog>(std::move(*r));
        // Prices are asked for only after the catalog has arrived; the rows can already be drawn
        // by then.
        storeFetchPrices(*self, g);
      });
}

void membershipScene::storeUpdate(Game& g) {
  if (!st) return;
  // Escape closes one layer at a time: first the currency list, then the pop-up. During a checkout
  // request or under a modal it closes nothing further and polling goes on.
  if (keyJust(engine::Key::Escape)) {
    if (st->pickOpen) {
      st->pickOpen = false;
      return;
    }
    if (!st->busy && !kit.modalOn()) {
      st.reset();
      return;
    }
  }
  storePoll(g);
}

void membershipScene::storePoll(Game& g) {
  // One poll at a time, and only after a payment page was opened.
  if (!st || !st->waiting || st->polling) return;
  const auto now = storeClockNow();
  if (now < st->next) return;
  // Ends the wait but not the pop-up, and not as an error, since the payment may still arrive. The
  // interval is tested first, so the wait can end somewhat after the deadline.
  if (now > st->deadline) {
    st->waiting = false;
    st->msg = lang::T("scene_premium_store.not_seen_yet");
    st->msgBad = false;
    return;
  }
  std::shared_ptr<storePop> p = st;
  p->polling = true;
  const std::string login = g.sess.LoginURL, token = g.sess.Token;
  auto call = stPoll;
  membershipScene* self = this;
  whileAlive(
      g, life,
      [call, login, token](std::stop_token stop) -> loginResult<auth::PremiumSummary> {
        if (call) return call(login, token);
        return auth::Client{login, clientVersion}.Premium(auth::Ctx::withTimeout(storeWait, stop), token);
      },
      [self, p](Game& g, loginResult<auth::PremiumSummary> r) {
        p->polling = false;
        // Counted from the answer, not from the request, so slow answers don't crowd the polls. It
        // is set after a failure too, which makes a failed poll simply wait for the next turn.
        p->next = storeClockNow() + storePollEvery;
        if (!r || self->st != p) return;
        self->sum = std::make_shared<auth::PremiumSummary>(std::move(*r));
        std::string arrived;
        // Only the figure that belongs to the purchase counts, and it must have risen. For a pack
        // bought at a balance of 200, reading 200 again keeps waiting, while 700 counts as
        // arrived.
        if (p->kind == "account" && self->sum->MembershipUntil > p->baseUntil)
          arrived = lang::T("scene_premium_store.membership_active_until_s", dateText(self->sum->MembershipUntil));
        else if (p->kind == "pack" && self->sum->QMC > p->baseQMC)
          arrived = lang::T("scene_premium_store.qmc_arrived");
        if (arrived.empty()) return;
        // The message goes to the panel's note because the pop-up is closed next.
        self->note = arrived;
        self->noteBad = false;
        self->st.reset();
        self->fetch(g, false);
      });
}

void membershipScene::storeBuy(Game& g, const std::string& product) {
  // Also refused while waiting: a second checkout would overwrite the figures that the first is
  // compared with.
  if (!st || st->busy || st->waiting) return;
  std::shared_ptr<storePop> p = st;
  // The part before the colon, so "pack:p1" gives "pack"; storePoll compares against exactly these
  // words.
  const std::string kind = product.substr(0, product.find(':'));
  p->busy = true;
  p->msg.clear();
  p->msgBad = false;
  const std::string login = g.sess.LoginURL, token = g.sess.Token;
  auto call = stCheckout;
  // A host without a summary (the play scene's) reads one before the
  // checkout: the wait needs the balance and the membership end from
  // before the payment, or any balance would count as an arrival.
  auto poll = sum ? nullptr : stPoll;
  const bool needBase = !sum;
  membershipScene* self = this;
  struct answer {
    loginResult<std::string> url;
    std::optional<auth::PremiumSummary> base;
  };
  whileAlive(
      g, life,
      [call, poll, needBase, login, token, product](std::stop_token stop) -> answer {
        const auth::Client cl{login, clientVersion};
        answer a{std::unexpected(auth::Error(std::string("store: no checkout"))), std::nullopt};
        if (needBase) {
          auto b = poll ? poll(login, token) : cl.Premium(auth::Ctx::withTimeout(storeWait, stop), token);
          if (!b) {
            // Without the figures from before the payment no checkout is started; the failed read
            // is reported as the checkout's own error.
            a.url = std::unexpected(b.error());
            return a;
          }
          a.base = std::move(*b);
        }
        a.url = call ? call(login, token, product) : cl.Checkout(auth::Ctx::withTimeout(storeWait, stop), token, product);
        return a;
      },
      [self, p, kind](Game&, answer ans) {
        p->busy = false;
        // A summary that came in by another way during the request is kept.
        if (ans.base && !self->sum) self->sum = std::make_shared<auth::PremiumSummary>(std::move(*ans.base));
        auto& r = ans.url;
        if (!r) {
          p->msg = apiMessage(r.error(), lang::T("scene_premium_store.could_not_start_prefix"));
          p->msgBad = true;
          return;
        }
        // Only a secure payment page is opened, even for a closed store.
        if (!r->starts_with("https://")) {
          p->msg = lang::T("scene_premium_store.not_secure");
          p->msgBad = true;
          return;
        }
        p->kind = kind;
        p->waiting = true;
        if (self->sum) {
          p->baseUntil = self->sum->MembershipUntil;
          p->baseQMC = self->sum->QMC;
        }
        const auto now = storeClockNow();
        p->deadline = now + storeDeadline;
        p->next = now + storePollEvery;
        p->msg = lang::T("scene_premium_store.page_open");
        p->msgBad = false;
        openURL(*r);
      });
}

void membershipScene::drawStore(Game& g, Image& dst) {
  drawStoreBody(g, dst);
  // Drawn last so that the list lies over the rows. st is tested again because the close button in
  // the body may just have reset it.
  if (st && st->mode == "qmc" && st->pickOpen) {
    const double W = std::min(640.0, g.w - 32.0);
    drawCurrencyList(*this, g, dst, {std::floor((g.w - W) / 2), 8, W, g.h - 16.0});
  }
}

void membershipScene::drawStoreBody(Game& g, Image& dst) {
  if (!st) return;
  std::shared_ptr<storePop> p = st;
  const double W = std::min(640.0, g.w - 32.0);
  const double tw = W - 44;
  const std::vector<storeRow> rows = storeRows(*this);
  const std::string note = storeNote(sum.get(), p->mode);
  const bool ready = p->cat && p->cat->PaymentsReady;
  // Purchase messages show only where payments are ready; elsewhere the explanation takes their
  // place.
  const std::string statusText = !p->cat ? "" : ready ? p->msg : notReadyText(*p->cat);
  double H = 184;
  if (!p->loading && p->err.empty()) {
    const auto& nl = wrapCached(note, 12, tw);
    const auto& sl = wrapCached(statusText, 14, tw);
    // Must match the steps y takes further down. Three membership rows, two note lines and one
    // status line give 152 + 132 + 32 + 19 = 335. No rows still count as one, for the line saying
    // that nothing is for sale, and the qmc mode adds 38 for the currency picker.
    H = 152 + 44.0 * std::max<std::size_t>(rows.size(), 1) + 16.0 * nl.size() +
        19.0 * std::max<std::size_t>(sl.size(), 1) + (p->mode == "qmc" ? 38 : 0);
  }
  const double X = std::floor((g.w - W) / 2), Y = std::max(8.0, std::floor((g.h - H) / 2));
  fillRect(dst, 0, 0, g.w, g.h, RGBA{0, 0, 0, 153});
  fillRect(dst, X, Y, W, H, colPanel);
  fillRect(dst, X, Y, W, 50, colPanel2);
  strokeRect(dst, X, Y, W, H, 2, colGold);
  drawText(dst,
           p->mode == "premium" ? lang::T("scene_premium_store.buy_premium") : lang::T("scene_premium_store.get_more_qmc"),
           X + 16, Y + 12, 22, colGold);
  const rect close{X + W - 106, Y + 9, 92, 32};
  drawn.emplace_back("store_close", close);
  if (buttonColored(dst, close, lang::T("scene_premium_store.close"), !p->busy && !kit.modalOn(), colButton,
                    colButtonH)) {
    st.reset();
    return;
  }
  const rect content{X, Y, W, H};
  double y = Y + 64;
  const double x = X + 22;
  if (p->loading) {
    drawText(dst, lang::T("scene_premium_store.reading"), x, y + 10, 15, colDim);
    return;
  }
  if (!p->err.empty()) {
    drawText(dst, fit(p->err, 15, tw), x, y, 15, colBad);
    return;
  }
  if (p->mode == "qmc") y = drawCurrencyPicker(*this, g, dst, content, y, 22);
  y += 12;
  drawText(dst, p->mode == "premium" ? lang::T("scene_premium_store.account_membership")
                                     : lang::T("scene_premium_store.qmc"),
           x, y, 16, colGold);
  fillRect(dst, x, y + 24, tw, 1, colLine);
  y += 30;
  // The open currency list also blocks buying, or a click on it could press a row beneath.
  const bool canBuy = ready && !p->busy && !p->waiting && !kit.modalOn() && !p->pickOpen;
  for (const storeRow& r : rows) {
    // The bytes are a middle dot in UTF-8; a price text containing one gets more room. In a 640 px
    // window the label is then cut at 216 px instead of 336.
    const bool local = r.price.find("\xC2\xB7") != std::string::npos;
    const std::string label = fit(r.label, 15, tw - (local ? 380 : 260));
    if (r.second.empty()) {
      drawText(dst, label, x, y + 10, 15, colText);
    } else {
      drawText(dst, label, x, y + 2, 15, colText);
      drawText(dst, r.second, x, y + 23, 12, colDim);
    }
    const rect b{X + W - 22 - 130, y, 130, 34};
    drawText(dst, r.price, b.x - 14 - textWidth(r.price, 16), y + 10, 16, colGold);
    const storeRowButton rb = storeRowButtonOf(sum.get(), r.plan, r.product, r.label);
    drawn.emplace_back("buy:" + r.product, b);
    if (greenButton(dst, b, rb.label, canBuy && rb.enabled) && canBuy && rb.enabled) {
      storeBuy(g, r.product);
      return;
    }
    y += 44;
  }
  if (rows.empty()) {
    drawText(dst, p->mode == "premium" ? lang::T("scene_premium_store.no_membership_for_sale")
                                       : lang::T("scene_premium_store.no_qmc_for_sale"),
             x, y + 8, 14, colDim);
    y += 44;
  }
  y += 8;
  for (const auto& l : wrapCached(note, 12, tw)) {
    drawText(dst, l, x, y, 12, colDim);
    y += 16;
  }
  y += 8;
  // The explanation for missing payments is shown in the bad colour even though msgBad is not set
  // for it.
  const RGBA sc = !ready || p->msgBad ? colBad : colGood;
  for (const auto& l : wrapCached(statusText, 14, tw)) {
    drawText(dst, l, x, y, 14, sc);
    y += 19;
  }
}

}  // namespace qm::desk
