// The empire's heroes: the hero's section of the side panel and its strike,
// the hall of heroes on the Buildings page (the hero in the field, one kept
// in storage, the training under way, a new training), and the gift of a
// troop's experience to the empire with its pop-up and confirmation.
#include <array>
#include <charconv>
#include <expected>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/army/storedtroops.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

using restResult = std::expected<json, game::Failure>;

// Draws the hero's orders in the side panel, the hall of heroes and the pop-up for giving XP, and
// sends the requests behind them. The hall shows one state, tested in a fixed order: a hero in the
// field, one in storage, a training under way, or else the choice of a new one. A gift passes from
// donateOffer through the pop-up and a confirming dialog to sendDonation. Answers arrive in
// callbacks that hold the tab weakly and do nothing once it is gone. The types 327 to 330 here
// must match those in heroKinds.
std::string auraText(int64_t type) {
  switch (type) {
    case 327: return lang::Text("empirehero.raises_the_attack_of_the_empire");
    case 328: return lang::Text("empirehero.heals_the_empire_s_troops_within");
    case 329: return lang::Text("empirehero.restores_energy_to_the_empire_s");
    case 330: return lang::Text("empirehero.the_empire_s_troops_within_8");
    default: return "";
  }
}

// The flag is accepted at the top of the answer or inside its data object, so both shapes give the
// same message.
bool killedIn(const json& r) {
  if (loose::flag(r, "killed")) return true;
  return loose::flag(loose::at(r, "data"), "killed");
}

void sendDonation(playScene& s, int64_t unit, int64_t n) {
  empireTab& t = empireOf(s);
  // The confirmation can be answered again while the gift is on its way:
  // one gift at a time, so the troop's XP is never given twice.
  if (t.donating) return;
  t.donating = true;
  playScene* sc = &s;
  std::weak_ptr<empireTab> keep = s.empTab;
  const json body = {{"unit", unit}, {"n", n}};
  rest(s, "POST", "/api/empire/donate_xp", &body, [sc, keep, n](const restResult& r) {
    auto st = keep.lock();
    if (!st) return;
    // Cleared before the result is looked at, so a refused gift can be tried again.
    st->donating = false;
    if (!r) return sc->sayBad(restMsg(r.error()));
    sc->say(lang::T("empirehero.you_gave_d_xp_to_the", n));
    // The key is compared because another pop-up may have been opened while the request ran, and
    // that one must stay.
    if (sc->pop && sc->pop->key == "donatexp") sc->pop.reset();
    sc->refreshMe();
  });
}

// A dim line of the pop-up, noted under its text for tests and the tour.
void dimLine(pane& p, const std::string& text) {
  kit.note(text, p.abs(0, 0, p.w, 18));
  p.dim(text);
}

// troop is the copy made when the pop-up opened, so its XP doesn't follow later changes. free
// decides between a typed amount and the whole XP.
void drawDonatePop(playScene& s, pane& p, const game::Entity& troop, bool free) {
  p.textBlockW(lang::T("empirehero.the_troop_holds_d_xp", troop.XP), 14, colText, p.w);
  p.nl();
  int64_t amount = troop.XP;
  if (free) {
    field& f = p.input("xp.n", lang::Text("empirehero.how_much_to_give"), 120, 6);
    p.nl();
    amount = donateAmount(f.value, troop.XP);
    // Returning here leaves the button undrawn, so an unusable amount can't reach the dialog. With
    // 310 XP, typing 50 goes on, while 400 shows the hint from 1 to 310.
    if (amount <= 0) {
      dimLine(p, lang::T("empirehero.a_number_from_1_to_d", troop.XP));
      return;
    }
  } else {
    dimLine(p, lang::Text("empirehero.a_troop_of_the_lower_tiers"));
  }
  dimLine(p, lang::Text("empirehero.the_xp_goes_to_the_empire"));
  p.nl();
  const std::string label = lang::T("empirehero.give_d_xp", amount);
  // Off while a gift is on its way, which matches the guard in sendDonation.
  if (!empButton(p, label, !empireOf(s).donating, "good")) return;
  playScene* sc = &s;
  const int64_t unit = troop.ID;
  auto d = std::make_shared<dialog>();
  d->title = lang::Text("empirehero.give_xp_to_the_empire_2");
  d->lines = dialogLines({lang::T("empirehero.give_d_xp_of_this_troop", amount), lang::Text("empirehero.this_cannot_be_undone")});
  // amount is captured by value, so the gift is the number the dialog names even if the field is
  // edited afterwards.
  d->buttons = {{lang::Text("empirehero.give_it"), [sc, unit, amount] { sendDonation(*sc, unit, amount); }},
                {lang::Text("empirehero.cancel"), nullptr}};
  s.dlg = std::move(d);
}

}  // namespace

// The order here is the order of the training list. kind is the word sent to the world and found
// in its replies, so it must not be translated; name is passed through lang::Of when shown. The
// array is static, so the returned reference stays valid.
const std::array<heroKind, 4>& heroKinds() {
  static const std::array<heroKind, 4> kinds = {{
      {327, "attack", "Hero of War"},
      {328, "healer", "Hero of Mercy"},
      {329, "support", "Hero of Vigor"},
      {330, "neutralizer", "Hero of Balance"},
  }};
  return kinds;
}

std::string heroName(std::string_view kind) {
  for (const heroKind& k : heroKinds())
    if (k.kind == kind) return lang::Of(k.name);
  // A kind that isn't in the table is shown as it came, so the line still names something.
  return std::string(kind);
}

// Returns 0 for whatever can't be given, which callers treat as "no amount". Of 310 XP, "50" gives
// 50, while an empty text, "0", "-5" and "311" all give 0.
int64_t donateAmount(std::string_view typed, int64_t xp) {
  const std::string t = empTrim(typed);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // std::from_chars stops without an error at the first character that isn't a digit, so the test
  // of end is what rejects "12a".
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n <= 0 || n > xp) return 0;
  return n;
}

// There are three answers: nothing means no offer, false means the whole XP or nothing, true means
// a free amount. For an xpMax of 100 below heroFreeXPMax, 40 XP gives no offer and 100 XP gives
// false. From heroFreeXPMax upwards, 1 XP is enough for true.
std::optional<bool> donateOffer(int64_t xp, int64_t xpMax) {
  if (xpMax <= 0 || xp <= 0) return std::nullopt;
  if (xpMax < heroFreeXPMax) {
    if (xp < xpMax) return std::nullopt;
    return false;
  }
  return true;
}

// Only explains the orders; the strike itself is sent by heroStrike. A type without an aura text
// simply gets one line fewer.
void heroPanel(playScene& s, panel& p, const game::Entity& hero) {
  (void)s;
  p.heading(lang::Text("empirehero.orders"));
  p.note(lang::Text("empirehero.a_hero_of_your_empire_right"), colDim);
  p.note(lang::Text("empirehero.right_click_an_enemy_troop_next"), colDim);
  if (const std::string aura = auraText(hero.Type); !aura.empty()) p.note(aura, colDim);
  p.note(lang::Text("empirehero.after_it_strikes_its_bonus_is"), colDim);
}

void heroStrike(playScene& s, const game::Entity& hero, const game::Entity& target) {
  // Refused here without a request, so this message appears at once.
  if (target.Class == "building") return s.sayBad(lang::Text("empirehero.a_hero_never_attacks_a_building"));
  playScene* sc = &s;
  // empireOf comes first so that empTab is filled before it is copied; from an empty one the
  // answer would find no tab.
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  const json body = {{"unit", hero.ID}, {"target", target.ID}};
  rest(s, "POST", "/api/empire/hero_attack", &body, [sc, keep](const restResult& r) {
    if (!keep.lock()) return;
    if (!r) return sc->sayBad(restMsg(r.error()));
    sc->say(lang::Text(killedIn(*r) ? "empirehero.the_hero_struck_the_troop_down" : "empirehero.the_hero_struck_the_troop_half"));
    sc->refreshMe();
  });
}

void donateXPSection(playScene& s, panel& p, const game::Entity& troop) {
  if (!p.me || p.me->Empire.empty()) return;
  const std::optional<bool> free = donateOffer(troop.XP, troop.XPMax);
  // Tests whether there is an offer at all, not its value: an offer of false still goes on to the
  // button.
  if (!free) return;
  // buttons gives the index of the pressed one, and 0 is the only button in this row.
  if (p.buttons({lang::Text("empirehero.give_xp_to_the_empire_3")}, {true}) == 0) openDonateXP(s, *free, troop);
}

void openDonateXP(playScene& s, bool free, const game::Entity& troop) {
  // The pop-up shows the troop as it was when opened.
  const game::Entity copy = troop;
  // Fills the field that drawDonatePop reads under the same key, so the pop-up starts with the
  // whole XP as a valid amount.
  kit.setValue("xp.n", std::to_string(copy.XP));
  auto pop = std::make_shared<playPop>();
  pop->key = "donatexp";
  pop->title = lang::Text("empirehero.give_xp_to_the_empire");
  pop->wide = 520, pop->tall = 320;
  playScene* sc = &s;
  // The pop-up is drawn on later frames, when the caller's reference may be gone, so the copy is
  // stored inside the function.
  pop->draw = [sc, copy, free](pane& p) { drawDonatePop(*sc, p, copy, free); };
  s.pop = std::move(pop);
}

// The order of the tests decides what is shown: a hero in the field hides one in storage, and
// either hides a training. Members without military power see nothing of the hall here.
void drawHall(playScene& s, pane& p, const json& hall, bool military) {
  if (!military) return;
  const int64_t id = chatInt(loose::at(hall, "id"));
  const json& hero = loose::at(hall, "hero");
  // An empty object counts as no hero, the same as a missing one, and falls through to the storage
  // test.
  if (hero.is_object() && !hero.empty()) {
    const int64_t x = empWhole(loose::at(hero, "x")), y = empWhole(loose::at(hero, "y"));
    std::string line = lang::T("empirehero.hero_s_at_d_d_d", heroName(loose::text(hero, "kind")), x, y,
                               empWhole(loose::at(hero, "hp")), empWhole(loose::at(hero, "max_hp")));
    if (const int64_t off = empWhole(loose::at(hero, "off_at")); off > 0)
      line += lang::T("empirehero.its_bonus_is_off_for_s", fmtDur(empSecondsLeft(s, off)));
    p.nl();
    kit.note(line, p.textBlockW(line, 14, colText, p.w));
    const std::string go = lang::Text("empirehero.go_to_the_hero");
    const bool hit = p.link(go);
    kit.note(go, p.abs(0, 0, 0, 0));
    if (hit) goToCoord(s, x, y);
    p.nl();
    return;
  }
  // Kept in a local so that stored[0] stays valid during the call below. Only the first stored
  // hero is drawn.
  const json stored = empList(hall, "hero_stored");
  if (!stored.empty()) return drawStoredHero(s, p, id, stored[0]);
  if (const std::string training = loose::text(hall, "training"); !training.empty()) {
    const int64_t at = empWhole(loose::at(hall, "train_at"));
    const std::string name = heroName(training);
    p.nl();
    const std::string line = lang::T("empirehero.training_a_s_ready_in_s", name, fmtDur(empSecondsLeft(s, at)));
    // Noted before the line is drawn, because the rectangle is taken from the pane's position at
    // this moment.
    kit.note(line, p.abs(0, 0, p.w, 30));
    // A click on the timer line asks about removing this training, which is passed on by the
    // hall's id and its finish time.
    if (timerLineX(p, s, line, 14, colText, id, at)) askRemoveNamed(s, id, at, name, false);
    return;
  }
  std::vector<opt> opts;
  for (const heroKind& k : heroKinds()) opts.push_back({std::string(k.kind), lang::Of(k.name)});
  p.nl();
  // The hall's id is part of the key, so two halls on one page keep separate choices.
  const dropResult d = p.dropdownIcons("emp.hero." + std::to_string(id), lang::Text("empirehero.train_a_hero"), opts,
                                       "attack", nullptr);
  p.nl();
  if (!empButton(p, lang::Text("empirehero.train_the_hero"), true, "good", "Train the hero " + std::to_string(id))) return;
  playScene* sc = &s;
  // The choice is copied out because the confirmation is answered later, after the dropdown's
  // result is gone.
  const std::string kind = d.value;
  confirm(lang::Text("empirehero.train_a_hero_it_costs_250"), lang::Text("empirehero.train"), "good", [sc, id, kind] {
    empPost(*sc, "train_hero", {{"structure", id}, {"kind", kind}}, lang::Text("empirehero.the_hero_is_in_training"));
  });
}

// Draws the stored hero and sends the respawn itself, using the hall's id and not the hero's. The
// time left is worked out from expires_at on each draw.
void drawStoredHero(playScene& s, pane& p, int64_t hallID, const json& hero) {
  p.nl();
  const std::string line = lang::T("empirehero.hero_in_storage_d_of_d", empWhole(loose::at(hero, "hp")),
                                   empWhole(loose::at(hero, "max_hp")),
                                   storedLeft(empSecondsLeft(s, empWhole(loose::at(hero, "expires_at")))));
  kit.note(line, p.textBlockW(line, 14, colText, p.w));
  p.nl();
  p.textBlockW(lang::Text("empirehero.it_was_in_the_way_when"), 13, colDim, p.w);
  p.nl();
  // On frames without a click the function ends here, so the request below goes out only from the
  // frame of the click.
  if (!empButton(p, lang::Text("empirehero.respawn_the_hero"), true, "good")) return;
  playScene* sc = &s;
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  const json body = {{"structure", hallID}};
  rest(s, "POST", "/api/empire/spawn_hero", &body, [sc, keep](const restResult& r) {
    if (!keep.lock()) return;
    if (!r) return sc->sayBad(restMsg(r.error()));
    // A request can succeed without putting the hero on the map: spawned is then 0 and the message
    // about missing room is shown.
    if (empWhole(loose::at(*r, "spawned")) != 0) return sc->say(lang::Text("empirehero.the_hero_is_back_on_the"));
    sc->sayBad(lang::Text("empirehero.there_is_no_room_around_the"));
  });
}

}  // namespace qm::desk
