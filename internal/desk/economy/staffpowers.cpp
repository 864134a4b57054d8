/*
 * Sends the staff orders that finish timers, fill energy and add resources, and draws the rows and
 * the dialog that lead to them. The rows stay hidden without the right, and the right is tested
 * again through staffMayAct before an order goes out. Answers arrive in callbacks that show the
 * server's sentence on a refusal and a success toast otherwise. Typed and quick amounts both end
 * in sendGrant.
 */
#include "internal/desk/economy/staffpowers.h"

#include <charconv>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/energy.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr int64_t grantQuickAmounts[4] = {100, 500, 1000, 10000};

// Whether the account may use the staff powers; a red toast when not.
bool staffMayAct(playScene& s) {
  if (staffSuperAdmin(s)) return true;
  s.sayBad(lang::T("superpowers.only_staff"));
  return false;
}

int64_t staffClockNow(const playScene& s) { return s.m ? s.m->ServerNow() : 0; }

// Whole seconds from now to at, rounded up.
int64_t staffSecondsTo(int64_t at, int64_t now) {
  // Adding 999 before the division rounds up: 1 ms left shows as 1 s and 1001 ms as 2 s, so a
  // running timer never reads 0.
  const int64_t ms = at - now;
  return ms <= 0 ? 0 : (ms + 999) / 1000;
}

}  // namespace

void staffFinish(playScene& s, std::string_view kind, int n, const game::Entity& e) {
  if (!staffMayAct(s)) return;
  // The id and kind are copied because the answer may come after this call has returned, when e
  // and the text behind kind may be gone.
  const int64_t id = e.ID;
  const std::string k(kind);
  s.command("admin_finish", {{"entity", id}, {"text", k}, {"n", n}}, [&s, id, k](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    if (k == "move") {
      // Every moving unit is expected now, so the resynchronisation after
      // the arrival comes at once.
      const int64_t now = staffClockNow(s);
      // Both times are on the server's clock in milliseconds, so the watch lasts 20 seconds from
      // the answer, not from the press.
      s.adminArriveUntil = now + 20'000;
      s.arriveNowSince = now;
      for (auto& [unit, at] : s.sawMoving) at = now;
    }
    // The queue kept for this entity may still list the finished job, so it is forgotten whatever
    // the kind was.
    if (s.orders) s.orders->queues.erase(id);
    s.say(lang::T("superpowers.finished"));
    s.refreshMe();
  });
}

void adminTimers(playScene& s, panel& p, const game::Entity& e) {
  if (!staffSuperAdmin(s) || e.Class != "building") return;
  const int64_t now = staffClockNow(s);
  const int64_t build = staffSecondsTo(e.ReadyAt, now);
  // A construction ending within the second shows no row of its own (its
  // other timers do); the seconds shown are rounded up.
  if (e.ReadyAt >= 1 && e.ReadyAt - now >= 1000) {
    p.heading(lang::T("superpowers.being_built"));
    if (noteBtn(p, lang::T("superpowers.ready_in_s", fmtDur(build)), colText, lang::T("superpowers.finish_now")))
      staffFinish(s, "build", 0, e);
    return;
  }
  // Without a catalogue o is null: the bunker row is left out, but a queue is still shown because
  // the armory test then passes.
  const game::CatObject* o = s.cat ? s.cat->Object(e.Type) : nullptr;
  if (o && o->Role == "bunker") slot(playHook.bunkerRow, s, p, true, e);
  if (e.Queue > 0 && (!o || o->Role != "armory")) queueActions(s, p, e, false, game::Entity{});
  if (e.Research != 0) {
    p.heading(lang::T("superpowers.research"));
    const std::string text =
        lang::T("superpowers.s_s_left", techName(s, e.Research), fmtDur(staffSecondsTo(e.ResearchAt, now)));
    if (noteBtn(p, text, colText, lang::T("superpowers.finish_now"))) staffFinish(s, "research", 0, e);
  }
}

void fillEnergyRow(playScene& s, panel& p, const game::Entity& e) {
  if (!staffSuperAdmin(s) || e.MaxEnergy <= 0) return;
  const std::string text = lang::T("superpowers.energy_d_d", energyNow(e, staffClockNow(s)), e.MaxEnergy);
  // The right is tested last, so its red toast can follow only a press and not the mere drawing of
  // the row.
  if (!noteBtn(p, text, colText, lang::T("superpowers.fill_energy")) || !staffMayAct(s)) return;
  s.command("admin_finish", {{"entity", e.ID}, {"text", "energy"}}, [&s](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    s.say(lang::T("superpowers.energy_filled"));
  });
}

std::optional<int64_t> grantAmount(std::string_view typed) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
  // Nine digits reach at most 999,999,999, far inside int64_t, so the conversion below cannot
  // overflow and its result needs no check.
  if (typed.empty() || typed.size() > 9) return std::nullopt;
  // Signs and points are refused here too, so "+7", "-5" and "2.5" give no amount.
  for (char c : typed)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t n = 0;
  std::from_chars(typed.data(), typed.data() + typed.size(), n);
  // Digits alone can still make zero, as in "000".
  if (n < 1) return std::nullopt;
  return n;
}

void sendGrant(playScene& s, const std::string& res, int64_t n) {
  if (!staffMayAct(s)) return;
  s.command("admin_grant", {{"resources", {{res, n}}}}, [&s, res, n](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    s.say(lang::T("superpowers.added_s_s", fmtNum(n), res));
    s.refreshMe();
  });
}

void grantDialog(playScene& s, const std::string& res) {
  if (!staffMayAct(s)) return;
  // Another resource name opens nothing and shows no message.
  if (res != "gold" && res != "iron" && res != "food" && res != "wood") return;
  auto d = std::make_shared<dialog>();
  d->title = lang::T("superpowers.add_s", res);
  d->lines = {lang::T("superpowers.adds_to_your_own_store_the"), lang::T("superpowers.type_an_amount_or_add_a")};
  d->input.emplace();
  d->input->id = "grant";
  d->input->label = lang::T("superpowers.amount");
  d->input->max = 9;
  d->input->focused = true;
  d->hideCount = true;
  // An empty string means the text is accepted; anything else is the message to show.
  d->validate = [](const std::string& typed) {
    return grantAmount(typed) ? std::string() : lang::T("superpowers.type_a_whole_number_1_or");
  };
  // The button's function is stored inside the dialog, so a shared pointer captured there would
  // make the dialog own itself and never be freed.
  std::weak_ptr<dialog> self = d;
  d->buttons.push_back({lang::T("superpowers.add_2"), [&s, self, res] {
                          // Closed by now; the record still holds the text the validation passed.
                          auto dl = self.lock();
                          if (!dl || !dl->input) return;
                          // The raw text is parsed again, since validation keeps no number: " 250
                          // " sends 250.
                          if (auto n = grantAmount(dl->input->value)) sendGrant(s, res, *n);
                        }});
  d->buttons.push_back({lang::T("superpowers.cancel"), nullptr});
  // Quick amounts skip the input and its validation, and each press is an order of its own.
  for (int64_t n : grantQuickAmounts)
    d->quick.push_back({"+" + fmtNum(n), [&s, res, n] { sendGrant(s, res, n); }});
  d->quickStay = true;
  s.dlg = std::move(d);
}

}  // namespace qm::desk
