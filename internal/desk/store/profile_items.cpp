/*
 * Lists the items of a profile record and lets staff change a count after a confirmation.
 * drawProfileItems rebuilds the rows and the form from the record on each call and reads the typed
 * count through grantCountOf. A click on give or take puts a dialog in the scene, and its first
 * button sends the command. On success it calls the refresh hook for the profile.
 */
#include "internal/desk/store/profile_items.h"

#include <charconv>

#include "core/game/result.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Zero doubles as the sign of an invalid count, so callers need only test for a value above 0.
int grantCountOf(std::string_view text) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The number must use up the whole text: "2.5" stops at the point and gives 0. A plus sign is
  // not accepted by from_chars, and a value too large for 64 bits sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  // The range is checked while n is still 64 bits wide, so the cast to int cannot cut it.
  return n >= 1 && n <= grantMaxCount ? static_cast<int>(n) : 0;
}

void drawProfileItems(playScene& s, pane& p, const nlohmann::json& profile) {
  const nlohmann::json& block = inv::key(profile, "items");
  const nlohmann::json& list = inv::key(block, "items");
  if (!list.is_array() || list.empty()) return;
  // Shown as a convenience only: the world refuses the grant to anybody else.
  if (!s.g || !s.g->me.TwoFactor || !s.g->me.Roles.SuperAdmin) return;
  p.h3(lang::T("profile_items.items"));
  std::vector<opt> opts;
  for (const auto& it : list) {
    const std::string id = inv::str(it, "id");
    const std::string name = lang::ItemName(id, inv::str(it, "name"));
    const int64_t limit = inv::num(it, "limit");
    std::string value = inv::c(inv::num(it, "count"));
    // A limit of 0 bars the item here and a positive one shows the uses left, such as 2 of 5. A
    // negative limit adds nothing to the count.
    if (limit == 0) value += lang::T("profile_items.cannot_be_used_here");
    else if (limit > 0) value += lang::T("profile_items.s_of_s_uses_left", inv::c(inv::num(it, "left")), inv::c(limit));
    p.kv(name, value);
    opts.push_back({id, name});
  }
  p.kv(lang::T("profile_items.inventory"), lang::T("profile_items.s_carried", inv::c(inv::num(block, "total"))));
  // front is valid because an empty list has already returned, and it makes the first item the
  // default.
  const std::string item = p.dropdown("pi.item", lang::T("profile_items.item"), opts, opts.front().v).value;
  p.input("pi.count", lang::T("profile_items.how_many"), 120, 6);
  const int n = grantCountOf(kit.value("pi.count"));
  // Falls back to the id if no option matches the chosen value.
  std::string itemName = item;
  for (const auto& o : opts)
    if (o.v == item) itemName = o.t;
  const int64_t to = inv::num(profile, "id");
  const std::string handle = inv::str(profile, "handle");
  // Captures by reference because it runs only within this call. The button callbacks inside run
  // in later frames, so they copy what they need.
  auto ask = [&](bool give) {
    const std::string verb = give ? lang::T("profile_items.give") : lang::T("profile_items.take");
    const char* word = give ? "to" : "from";
    dialog d;
    d.title = lang::T("profile_items.s_items", verb);
    d.lines.push_back(lang::T("profile_items.confirm_s_s_s_s_s", verb, inv::c(n), itemName, word, handle));
    d.lines.push_back(lang::T("profile_items.recorded"));
    playScene* sp = &s;
    // The sign carries the direction: giving 3 sends 3 and taking 3 sends -3. The success message
    // turns it positive again.
    const int64_t signedN = give ? n : -static_cast<int64_t>(n);
    d.buttons.push_back({verb, [sp, to, item, signedN, give, itemName, word, handle] {
                           nlohmann::json f{{"to_id", to}, {"item", item}, {"n", signedN}};
                           sp->command("admin_item", f, [sp, to, give, itemName, word, handle,
                                                         signedN](const game::Result& r) {
                             if (!r.OK) {
                               sp->sayBad(game::Sentence(r));
                               return;
                             }
                             sp->say(lang::T("profile_items.done_s_s_s_s_s",
                                             give ? lang::T("profile_items.gave") : lang::T("profile_items.took"),
                                             inv::c(give ? signedN : -signedN), itemName, word, handle));
                             slot(playHook.refreshProfile, *sp, to, handle);
                           });
                         }});
    d.buttons.push_back({lang::T("profile_items.cancel"), nullptr});
    s.dlg = std::make_shared<dialog>(std::move(d));
  };
  if (p.button(lang::T("profile_items.give"), n > 0, "good") && n > 0) ask(true);
  // Noted straight after its button, before the next one replaces lastBtn.
  if (kit.recording) kit.note("grant give", p.lastBtn);
  if (p.button(lang::T("profile_items.take"), n > 0, "danger") && n > 0) ask(false);
  if (kit.recording) kit.note("grant take", p.lastBtn);
  p.nl();
}

}  // namespace qm::desk
