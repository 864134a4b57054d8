/*
 * Marks the places where a world member would get more and leads a non-member to two pop-up pages,
 * one for world membership and one for the account plans. A click on a crown goes to
 * openMemberPage, and the premium button on that page goes on to openPremiumPage. Both open the
 * pop-up first, then read prices on a worker and hand the answer back through postUI into the
 * offerState kept in the scene's membership state. The draw functions work from that state alone,
 * so a busy flag must be cleared by the answer, a missing session or a failed start, or the page
 * would go on saying that it is reading.
 */
#include "internal/desk/store/memberoffer.h"

#include <fmt/format.h>

#include "core/auth/client.h"
#include "core/game/player.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/login.h"
#include "internal/desk/store/inventory_membership.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/store/premium_world.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using inv::c;

// The crown chip of panes and headings: the face, the hover tip, the gold
// frame and the crown; true when clicked.
bool crownChip(Image& dst, rect r, std::string_view tip, bool hover, bool hit) {
  fillRect(dst, r.x, r.y, r.w, r.h, hover ? colButtonH : colButton);
  if (hover) iconTip(r, tip);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
  drawCrownIcon(dst, colGold, r);
  return hit;
}

// Both rectangles must hold the pointer, so the part of a crown that is scrolled out of its pane
// does not react to hovering.
bool pointerIn(rect r, rect clip) {
  const auto [mx, my] = pointer();
  return r.has(mx, my) && clip.has(mx, my);
}

// A pop-up of the offers that hosts the Premium scene's pages.
void openOfferPop(playScene& s, const char* key, std::string title, void (*draw)(playScene&, pane&)) {
  auto p = std::make_shared<playPop>();
  p->key = key;
  p->title = std::move(title);
  playScene* sp = &s;
  p->draw = [sp, draw](pane& pn) { draw(*sp, pn); };
  s.pop = std::move(p);
  resetMembership(s);
  hostMembership(s);
  membHost(s);
}

}  // namespace

// Made on first use and then shared by both pages. It lives in the membership state, so it goes
// when that state goes.
offerState& offerOf(playScene& s) {
  membState& m = membOf(s);
  if (!m.offer) m.offer = std::make_shared<offerState>();
  return *m.offer;
}

// An unknown player gives false as well, so no crown shows until the player's record has arrived.
bool nonMember(playScene& s) {
  auto me = s.player();
  return me && !me->WorldMember;
}

// The result tells whether a crown was drawn, not whether it was clicked: a click is handled here
// by opening the member page.
bool crownButton(playScene& s, Image& dst, std::string_view tip, rect r) {
  if (!nonMember(s)) return false;
  if (iconButton(dst, tip, &s, [](Image& d, RGBA col, rect b) { drawCrownIcon(d, col, b); }, r)) openMemberPage(s);
  return true;
}

void paneCrown(playScene& s, pane& p, std::string_view tip) {
  if (!nonMember(s)) return;
  // The place is taken before the visibility test, so the pane's layout stays the same when the
  // crown is scrolled out of view.
  const rect r = p.place(26, 24);
  if (!p.vis(r)) return;
  if (crownChip(p.dst, r, tip, pointerIn(r, p.r), p.hit(r))) openMemberPage(s);
}

void headingCrown(playScene& s, panel& p, const std::string& text, const std::string& tip) {
  // The heading moves p.y down as it is drawn, so the top is saved first: p.y - top is then the
  // heading's height for the visibility test, and the crown is set against the top.
  const double top = p.y;
  p.heading(text);
  if (!nonMember(s) || !p.shows(top, p.y - top)) return;
  const rect r{p.x + p.w - 28, top + 6, 26, 22};
  if (crownChip(p.dst, r, tip, pointerIn(r, p.clip), clickedIn(r, p.clip))) openMemberPage(s);
}

// For a non-member, other_limit is what members may have. One item with a lower own limit is
// enough: limit 2 against other_limit 5 gives true. Items marked member are passed over, and so is
// an item without an other_limit field, since it has nothing to compare.
bool invMemberHasMore(playScene& s, const nlohmann::json& items) {
  if (!nonMember(s) || !items.is_array()) return false;
  for (const auto& it : items) {
    if (!it.is_object() || inv::yes(it, "member")) continue;
    if (inv::has(it, "other_limit") && inv::num(it, "limit") < inv::num(it, "other_limit")) return true;
    if (inv::has(it, "other_limit_minutes") && inv::num(it, "limit_minutes") < inv::num(it, "other_limit_minutes"))
      return true;
  }
  return false;
}

std::vector<std::string> memberBenefits(playScene& s) {
  std::vector<std::string> out;
  int most = 0, places = 0;
  // Both numbers come from the one queue with the most member places, so the line compares like
  // with like: queues of 2 against 4 and 3 against 6 give 6 and 3. On a tie the first one met
  // stays.
  for (const auto& [id, q] : ordersOf(s).queues)
    if (q.q.MemberSlots > most) {
      most = q.q.MemberSlots;
      places = q.q.Slots;
    }
  out.push_back(most > 0 ? lang::T("memberoffer.more_queue_places_d_d", most, places)
                         : lang::T("memberoffer.more_queue_places"));
  out.push_back(lang::T("memberoffer.higher_item_limits"));
  const int64_t max = s.nav.pl.view.limit, memberMax = s.nav.pl.view.memberMax;
  // The numbers are named only when both are known and members really get more. With 20 against 20
  // the line falls back to the wording without figures.
  out.push_back(memberMax > 0 && max > 0 && max < memberMax
                    ? lang::T("memberoffer.more_saved_places_d_d", memberMax, max)
                    : lang::T("memberoffer.more_saved_places"));
  out.push_back(lang::T("memberoffer.land_research"));
  out.push_back(lang::T("memberoffer.members_only"));
  return out;
}

void strikeText(pane& p, std::string_view text, RGBA col, double size) {
  const rect b = p.textBlock(text, size, col);
  if (!p.vis(b)) return;
  // The block may be wider than its text, so the stroke gets the measured text width, capped at
  // the block for text that wraps. It runs 0.62 of the size below the top, which is 9.3 for size
  // 15.
  const double w = std::min(textWidth(text, size), b.w);
  vecStrokeLine(p.dst, float(b.x), float(b.y + 0.62 * size), float(b.x + w), float(b.y + 0.62 * size), 1.5f, col,
                true);
}

// The price stays in whole cents, so nothing is rounded: 499 splits into 4 and 99, and the
// two-digit padding turns 4005 into 40.05 rather than 40.5.
std::string planLine(const auth::CatalogAccount& a) {
  return lang::T("memberoffer.plan_s_s_s", a.Name, lang::N("memberoffer.months", a.Months, a.Months),
                 fmt::format("${}.{:02}", a.Cents / 100, a.Cents % 100));
}

void openMemberPage(playScene& s) {
  offerState& o = offerOf(s);
  // The old price is dropped before the page opens, so a price read earlier is not shown while the
  // new one is on its way.
  o.wp.reset();
  o.wpBusy = true;
  openOfferPop(s, "memberoffer", lang::T("memberoffer.become_a_member"), drawMemberPage);
  if (!s.g) {
    o.wpBusy = false;
    return;
  }
  // The worker gets its own copies of the session's strings and the world's id, so it does not
  // read the scene while the interface may be changing it.
  const std::string login = s.g->sess.LoginURL, token = s.g->sess.Token, world = s.w.ID;
  auto call = membHost(s).wpFetch;
  // A weak reference, so a slow answer does not keep the membership state alive. If that state is
  // gone when the answer comes, the answer is dropped.
  std::weak_ptr<membState> held = s.memb;
  playScene* sp = &s;
  const bool started = s.spawn([sp, held, call, login, token, world](std::stop_token stop) {
    auto got = call ? call(login, token, world)
                    : auth::Client{login, clientVersion}.WorldPremium(auth::Ctx::withTimeout(offerWait, stop), token,
                                                                      world);
    sp->postUI([held, got = std::move(got)]() mutable {
      auto m = held.lock();
      if (!m || !m->offer) return;
      m->offer->wpBusy = false;
      // A failed read leaves wp empty and stores no error, so the page then simply shows no price.
      if (got) m->offer->wp = std::make_shared<auth::WorldPremium>(std::move(*got));
    });
  });
  if (!started) o.wpBusy = false;
}

void openPremiumPage(playScene& s) {
  offerState& o = offerOf(s);
  // Everything is reset, the world's price included, so the member page has to read its price
  // again when it is next opened.
  o = offerState{};
  o.loading = true;
  openOfferPop(s, "premiumoffer", lang::T("memberoffer.become_a_premium_member"), drawPremiumPage);
  if (!s.g) {
    o.loading = false;
    return;
  }
  const std::string login = s.g->sess.LoginURL, token = s.g->sess.Token;
  auto call = membHost(s).stCatalog;
  std::weak_ptr<membState> held = s.memb;
  playScene* sp = &s;
  const bool started = s.spawn([sp, held, call, login, token](std::stop_token stop) {
    auto got = call ? call(login, token)
                    : auth::Client{login, clientVersion}.Catalog(auth::Ctx::withTimeout(offerWait, stop), token);
    sp->postUI([held, got = std::move(got)]() mutable {
      auto m = held.lock();
      if (!m || !m->offer) return;
      m->offer->loading = false;
      if (!got) {
        // Unlike the world price, a failed read of the plans is kept as text, and drawPremiumPage
        // shows it in place of the list.
        m->offer->err = lang::T("memberoffer.could_not_read_s", friendly(got.error()));
        return;
      }
      m->offer->cat = std::make_shared<auth::Catalog>(std::move(*got));
    });
  });
  if (!started) o.loading = false;
}

void drawMemberPrice(playScene& s, pane& p) {
  offerState& o = offerOf(s);
  if (!o.wp) {
    if (o.wpBusy) p.dim(lang::T("memberoffer.reading_price"));
    return;
  }
  const auth::WorldPremium& d = *o.wp;
  if (!d.Sold) {
    p.dim(lang::T("scene_premium_world.not_on_sale"));
    return;
  }
  p.h3(lang::T("memberoffer.price"));
  // Without a regular price the current price stands in for it. A member price counts as a
  // reduction only if it is above zero and below the regular one; otherwise a single price is
  // shown.
  const int64_t regular = d.RegularPrice > 0 ? d.RegularPrice : d.Price, reduced = d.MemberPrice;
  auto bonus = [&](std::string_view text, double size) {
    const rect b = p.textBlockW(text, size, colGold, p.w - 76);
    if (!p.vis(b)) return;
    attnWashRect(p.dst, b);
    attnTagText(p.dst, lang::T("memberoffer.bonus"), {b.x + b.w - 56, b.y, 56, b.h});
  };
  if (reduced <= 0 || reduced >= regular) {
    p.textBlock(lang::T("memberoffer.s_qmc_a_month", c(d.Price)), 17, colGold);
    return;
  }
  // With 500 regular and 400 reduced, a premium account member sees 500 struck through and 400 as
  // their own price. Others see 500 as the price and 400 as what premium would bring, with a
  // button to get it.
  if (d.AccountMember) {
    strikeText(p, lang::T("memberoffer.s_qmc_a_month", c(regular)), colDim, 15);
    bonus(lang::T("memberoffer.your_price_s", c(reduced)), 17);
    return;
  }
  p.textBlock(lang::T("memberoffer.s_qmc_a_month", c(regular)), 17, colGold);
  bonus(lang::T("memberoffer.with_premium_s", c(reduced)), 15);
  // Opening the premium page replaces the offer state and drops the price that d refers to, so
  // neither may be read after this call.
  if (p.button(lang::T("memberoffer.become_a_premium_member"), !s.dlg) && !s.dlg) openPremiumPage(s);
  p.nl();
}

void drawMemberPage(playScene& s, pane& p) {
  tickMembership(s);
  p.dim(lang::T("memberoffer.members_get_more"));
  p.nl();
  for (const auto& line : memberBenefits(s)) p.textBlock("- " + line, 15, colText);
  p.nl();
  p.gap(10);
  drawMemberPrice(s, p);
  // The price block may just have opened the premium page. The rest of this page is then left out,
  // so its button cannot act in the same frame.
  if (s.pop && s.pop->key != "memberoffer") return;
  p.nl();
  p.dim(lang::T("memberoffer.paid_with_qmc"));
  p.nl();
  auto me = s.player();
  if (me && me->WorldMember) {
    p.textBlock(lang::T("memberoffer.you_are_a_member"), 14, colGood);
  } else {
    if (kit.recording) kit.note("become member", p.lastBtn);
    // An open dialog greys the button and also blocks its click. The session is tested because the
    // call below dereferences it.
    if (p.button(lang::T("memberoffer.become_a_member_button"), !s.dlg, "good") && !s.dlg && s.g)
      membHost(s).openWorldPremium(*s.g, {membWorldName(s), false, s.w.ID});
  }
  p.nl();
}

void drawPremiumPage(playScene& s, pane& p) {
  // Runs the payment wait of a store opened from here too.
  tickMembership(s);
  offerState& o = offerOf(s);
  p.dim(lang::T("memberoffer.premium_gives"));
  p.nl();
  p.gap(6);
  for (const char* k : {"memberoffer.perk_daily", "memberoffer.perk_early", "memberoffer.perk_speed",
                        "memberoffer.perk_custom", "memberoffer.perk_free", "memberoffer.perk_price",
                        "memberoffer.perk_level"})
    p.textBlock("- " + lang::T(k), 15, colText);
  p.nl();
  p.gap(10);
  // The order matters: reading comes before an error, and an error before the list. An empty
  // catalogue, or none at all because there is no session, ends in the last branch with a disabled
  // button.
  if (o.loading) {
    p.dim(lang::T("memberoffer.reading_memberships"));
  } else if (!o.err.empty()) {
    p.textBlock(o.err, 14, colBad);
  } else if (o.cat && !o.cat->Accounts.empty()) {
    p.h3(lang::T("memberoffer.memberships"));
    std::string lines;
    // The plans are joined with line breaks into one text block, with no break before the first.
    for (const auto& a : o.cat->Accounts) lines += (lines.empty() ? "" : "\n") + planLine(a);
    p.textBlock(lines, 15, colText);
    p.nl();
    p.gap(6);
    if (p.button(lang::T("memberoffer.choose_a_membership"), !s.dlg, "good") && !s.dlg && s.g)
      membHost(s).openStore(*s.g, "premium");
  } else {
    p.h3(lang::T("memberoffer.memberships"));
    p.dim(lang::T("memberoffer.coming_soon"));
    p.button(lang::T("memberoffer.choose_a_membership"), false, "good");
  }
  p.nl();
}

}  // namespace qm::desk
