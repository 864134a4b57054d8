/*
 * Shows how loyal another player's castle is, without making a frame wait for the world server.
 * loyaltyPanel sends the order, its completion stores what parseLoyalty read in the scene's
 * loyaltyBook under the castle id, and later frames turn that into text through loyaltyViewOf. Two
 * clocks stay apart: the local steady clock decides when to ask again, the server's time drives
 * the countdowns.
 */
#include "internal/desk/economy/loyalty.h"

#include <cmath>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr auto loyaltyAskEvery = std::chrono::seconds(15);
constexpr RGBA loyaltyGreen{74, 122, 58, 255};

// Whole seconds, rounded down: 90,999 ms left count as 90 s. Callers check now < at first, so the
// difference is positive.
std::string loyaltyLeft(int64_t at, int64_t now) { return fmtDur((at - now) / 1000); }

}  // namespace

std::optional<loyaltyInfo> parseLoyalty(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  loyaltyInfo i;
  i.holder = loose::flag(j, "holder");
  i.loyalty = loose::exactWhole(j, "loyalty");
  i.max = loose::exactWhole(j, "max");
  i.regrowAt = loose::exactWhole(j, "regrow_at");
  i.fullAt = loose::exactWhole(j, "full_at");
  if (auto it = j.find("per_hour"); it != j.end()) {
    const double d = jn(*it);
    // An infinite or NaN rate becomes 0, so it never reaches the text.
    i.perHour = std::isfinite(d) ? d : 0;
  }
  i.openAt = loose::exactWhole(j, "open_at");
  i.reservedUntil = loose::exactWhole(j, "reserved_until");
  i.reservedByOther = loose::flag(j, "reserved_by_other");
  return i;
}

// Creates the book on first use, so after this call econOf(s).loyal is set.
loyaltyBook& loyaltyOf(playScene& s) {
  econState& e = econOf(s);
  if (!e.loyal) e.loyal = std::make_shared<loyaltyBook>();
  return *e.loyal;
}

std::string trimFloat(double v) {
  // The bound keeps the cast inside int64_t, whose largest value is about 9.22e18; larger whole
  // numbers take the decimal form.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18) return game::Num(int64_t(v));
  return lang::T("loyalty.one_decimal", v);
}

loyaltyView loyaltyViewOf(const loyaltyInfo& i, int64_t now) {
  loyaltyView v;
  if (i.holder) {
    v.heading = v.bar = true;
    // A max of 0 or less counts as 1, which keeps the division for frac defined.
    const int64_t max = i.max <= 0 ? 1 : i.max;
    v.barLabel = lang::T("loyalty.d_of_d", i.loyalty, max);
    v.frac = double(i.loyalty) / double(max);
    if (now < i.regrowAt)
      v.lines.push_back({lang::T("loyalty.starts_to_grow_back_in_s", loyaltyLeft(i.regrowAt, now)), 0});
    else if (now < i.fullAt)
      v.lines.push_back({lang::T("loyalty.growing_back_s_an_hour_full_in_s", trimFloat(i.perHour), loyaltyLeft(i.fullAt, now)), 0});
    else
      v.lines.push_back({lang::T("loyalty.full"), 1});
    // The rest period wins over the reservation: with both times ahead, only the wait for the king
    // is told.
    if (now < i.openAt)
      v.lines.push_back({lang::T("loyalty.your_king_can_hit_again_in_s", loyaltyLeft(i.openAt, now)), 3});
    else if (now < i.reservedUntil)
      v.lines.push_back({lang::T("loyalty.yours_alone_for_s_more", loyaltyLeft(i.reservedUntil, now)), 2});
    else
      v.lines.push_back({lang::T("loyalty.open_to_every_king"), 1});
    return v;
  }
  // For anyone but the holder there is at most one line and no bar; with neither case true the
  // heading stays off and the panel draws nothing.
  if (now < i.openAt) {
    v.heading = true;
    v.lines.push_back({lang::T("loyalty.a_king_can_hit_again_in_s", loyaltyLeft(i.openAt, now)), 3});
  } else if (i.reservedByOther && now < i.reservedUntil) {
    v.heading = true;
    v.lines.push_back({lang::T("loyalty.reserved_for_another_s", loyaltyLeft(i.reservedUntil, now)), 3});
  }
  return v;
}

void loyaltyPanel(playScene& s, panel& p, const game::CatObject& obj, const game::Entity& e) {
  if (obj.Role != "castle" || e.Class != "building" || !p.me || e.Owner == p.me->ID) return;
  const int64_t id = e.ID;
  loyaltyState& st = loyaltyOf(s).loyalties[id];
  const loyaltyClock::time_point now = loyaltyNow();
  // A zero time means never asked, so the first draw asks at once. The time is taken at sending,
  // so a refused order also waits out the 15 seconds.
  if (!st.busy && (st.at == loyaltyClock::time_point{} || now - st.at > loyaltyAskEvery)) {
    st.busy = true;
    st.at = now;
    // The book lives as long as the scene, which outlives every completion.
    std::weak_ptr<loyaltyBook> book = econOf(s).loyal;
    s.command("loyalty_info", {{"entity", id}}, [book, id](const game::Result& r) {
      auto b = book.lock();
      if (!b) return;
      // Looked up again by id, since the completion holds only the weak book and no reference into
      // it.
      loyaltyState& to = b->loyalties[id];
      to.busy = false;
      // A refusal or unreadable data keeps the earlier info, and the section goes on counting down
      // from it.
      if (!r.OK) return;
      if (auto info = parseLoyalty(r.Data)) to.info = std::move(info);
    });
  }
  if (!st.info) return;
  const int64_t serverNow = s.m ? s.m->ServerNow() : 0;
  const loyaltyView v = loyaltyViewOf(*st.info, serverNow);
  if (!v.heading) return;
  p.heading(lang::T("loyalty.heading"));
  if (v.bar) p.barTint(v.barLabel, loyaltyGreen, v.frac);
  // Indexed by loyaltyLine::colour, so the order here must match the numbers 0 to 3 used in
  // loyaltyViewOf.
  static constexpr RGBA colours[4] = {colText, colDim, colGood, colOrange};
  for (const loyaltyLine& l : v.lines) p.note(l.text, colours[l.colour]);
}

}  // namespace qm::desk
