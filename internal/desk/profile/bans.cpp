/*
 * Shows server bans in a player's profile and in the staff's Bans tab, and sends the commands that
 * make, undo or finalise them. Both places draw a ban with the same body and button functions and
 * pass in what to reload after a decision. Each command is sent from a confirmation dialog, and
 * its reply reports the result and triggers that reload. The tab's list lives in the profile
 * state, is fetched by one request at a time and is copied in part to the social window's state.
 */
#include "internal/desk/profile/bans.h"

#include <chrono>
#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/profile/banrecord.h"
#include "internal/desk/profile/moderation.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/report.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Counted from the start of the last fetch, and checked only while the tab is being drawn.
constexpr auto bansReloadEvery = std::chrono::seconds(30);

// A state that is neither of the two decisions, such as "waiting", gives an empty string.
std::string decisionWords(std::string_view state) {
  if (state == "undone") return lang::T("moderation.undone");
  if (state == "permanent") return lang::T("moderation.made_permanent");
  return {};
}

// The tab's own state and the flags the social window reads for its label.
void mirror(playScene& s) {
  const bansTab& b = profOf(s).bans;
  auto& f = socialOf(s).bans;
  f.loaded = b.loaded, f.busy = b.busy, f.denied = b.denied;
  panelOf(s).soc.bans.waiting = wholeOf<int>(loose::numberOnly(b.data, "waiting"));
}

}  // namespace

std::string banStateWords(std::string_view st) {
  if (st == "waiting") return lang::T("moderation.waiting_for_a_decision");
  if (st == "permanent") return lang::T("moderation.permanently_banned_from_the_world");
  if (st == "undone") return "undone";
  return std::string(st);
}

// The units change at 60 seconds, one hour and 48 hours: 7500 seconds read as 2 h 5 min, and
// 172800 as 2 days. A negative span, from a time ahead of this clock, falls under the first case.
std::string sinceWords(int64_t sec) {
  if (sec < 60) return lang::T("moderation.under_a_minute");
  if (sec < 3600) return lang::T("moderation.d_min", sec / 60);
  const int64_t h = sec / 3600;
  if (h < 48) return lang::T("moderation.d_h_d_min", h, (sec % 3600) / 60);
  return lang::N("moderation.d_days", h / 24, h / 24);
}

std::string banWhen(int64_t ms, int64_t now) {
  // Zero is what readBan leaves for a missing time, so it gives no text instead of a date in 1970.
  if (ms <= 0) return {};
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, hence the two additions.
  const std::string at = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                     tm.tm_hour, tm.tm_min);
  return lang::T("moderation.s_utc_s_ago", at, sinceWords((now - ms) / 1000));
}

void drawBanBody(playScene& s, pane& p, const json& raw, const std::string& where) {
  (void)s;
  (void)where;
  const banRecord ban = readBan(raw);
  p.textBlock(lang::T("moderation.banned_s", banWhen(ban.at, profileNowMs())), 14, colOrange);
  p.dim(lang::T("moderation.by_s_s_2", stripControls(ban.byName), banStateWords(ban.state)));
  p.textBlock(lang::T("moderation.public_s", stripControls(ban.publicText)), 14, colText);
  if (const std::string priv = stripControls(ban.privateText); !priv.empty())
    p.textBlock(lang::T("moderation.private_s", priv), 14, colDim);
  // Without a name there is no decision line, even when a reason was sent; with one, the reason
  // follows after a colon.
  if (const std::string by = stripControls(ban.decidedByName); !by.empty()) {
    std::string line = lang::T("moderation.s_by_s", decisionWords(ban.state), by);
    if (const std::string why = stripControls(ban.reason); !why.empty()) line += ": " + why;
    p.dim(line);
  }
}

void drawBanButtons(playScene& s, pane& p, const json& raw, const std::string& where, std::function<void()> done) {
  const banRecord ban = readBan(raw);
  // A ban that is already undone or permanent gets no buttons.
  if (ban.state != "waiting" || !staffMay(s, 2)) return;
  const uint64_t id = ban.id;
  // The place and the ban's id are part of the field's name, as in "ban.undo.tab.17", so that each
  // ban in the list keeps a draft of its own.
  const std::string field = "ban.undo." + where + "." + std::to_string(id);
  p.input(field, lang::T("moderation.reason_for_undoing_the_ban_staff"), fieldW(p.w), 2000);
  const std::string reason = prof::trimmed(kit.value(field));
  p.nl();
  // The reason is tested again after the button, so the dialog cannot open without one whatever
  // the button returns.
  if (p.button(lang::T("moderation.undo_the_ban"), !reason.empty(), "good") && !reason.empty()) {
    auto d = std::make_shared<dialog>();
    d->title = lang::T("moderation.undo_the_ban");
    d->lines = dialogLines({lang::T("moderation.undo_this_ban"), lang::T("moderation.the_player_can_play_again_and")});
    d->buttons = {{lang::T("moderation.undo_the_ban"),
                   [&s, id, reason, field, done] {
                     s.command("ban_undo", {{"ban_id", id}, {"text", reason}}, [&s, field, done](const game::Result& r) {
                       if (!r.OK) return s.sayBad(game::Sentence(r));
                       // Cleared only after this check, so a refused undo leaves the typed reason
                       // in place for another try.
                       kit.setValue(field, "");
                       s.say(lang::T("moderation.the_ban_was_undone"));
                       if (done) done();
                     });
                   }},
                  {lang::T("moderation.cancel"), nullptr}};
    s.dlg = std::move(d);
  }
  // Needs a super admin on top of the check above, but no reason: the command carries only the
  // ban's id.
  if (isSuperAdmin(s) && p.button(lang::T("moderation.permanently_banned_from_world"), true, "danger")) {
    auto d = std::make_shared<dialog>();
    d->title = lang::T("moderation.permanently_banned_from_world");
    d->lines = dialogLines({lang::T("moderation.ban_this_player_from_the_world"),
                            lang::T("moderation.their_villages_become_nature_villages_their")});
    d->buttons = {{lang::T("moderation.permanently_ban"),
                   [&s, id, done] {
                     s.command("ban_permanent", {{"ban_id", id}}, [&s, done](const game::Result& r) {
                       if (!r.OK) return s.sayBad(game::Sentence(r));
                       s.say(lang::T("moderation.the_player_is_permanently_banned_from"));
                       if (done) done();
                     });
                   }},
                  {lang::T("moderation.cancel"), nullptr}};
    s.dlg = std::move(d);
  }
  if (reason.empty()) p.dim(lang::T("moderation.write_the_reason_above_to_undo"));
  p.nl();
}

void drawServerBan(playScene& s, pane& p, const json& prof, int64_t id, const std::string& name) {
  p.h3(lang::T("moderation.server_ban_2"));
  const json& raw = loose::at(prof, "ban");
  // A "ban" member that is missing or of the wrong kind becomes an empty object, and an empty
  // object means that the player is not banned, so the form for a new ban is shown.
  const json ban = raw.is_object() ? raw : json::object();
  if (!ban.empty()) {
    drawBanBody(s, p, ban, "profile");
    drawBanButtons(s, p, ban, "profile", [&s, id, name] { refreshProfile(s, id, name); });
    return;
  }
  p.dim(lang::T("moderation.a_banned_player_can_do_nothing"));
  p.input("ban.public", lang::T("moderation.public_information_the_player_is_told"), fieldW(p.w), 2000);
  p.input("ban.private", lang::T("moderation.private_information_staff_only_required"), fieldW(p.w), 2000);
  const std::string pub = prof::trimmed(kit.value("ban.public")), priv = prof::trimmed(kit.value("ban.private"));
  p.nl();
  // The button stays enabled with empty fields, so that pressing it can say that both texts are
  // needed.
  if (p.button(lang::T("moderation.server_ban_s_2", name), true, "danger")) {
    if (pub.empty() || priv.empty()) {
      s.sayBad(lang::T("moderation.write_both_the_public_and_the"));
    } else {
      auto d = std::make_shared<dialog>();
      d->title = lang::T("moderation.server_ban_2");
      d->lines = dialogLines({lang::T("moderation.ban_s_from_this_world", name), lang::T("moderation.they_cannot_do_anything_here_they")});
      d->buttons = {{lang::T("moderation.ban"),
                     [&s, id, name, pub, priv] {
                       // The private information travels as "text" and the public one as "public".
                       s.command("ban", {{"to_id", id}, {"public", pub}, {"text", priv}},
                                 [&s, id, name](const game::Result& r) {
                                   if (!r.OK) return s.sayBad(game::Sentence(r));
                                   s.say(lang::T("moderation.s_is_banned_from_this_world", name));
                                   kit.setValue("ban.public", "");
                                   kit.setValue("ban.private", "");
                                   refreshProfile(s, id, name);
                                 });
                     }},
                    {lang::T("moderation.cancel"), nullptr}};
      s.dlg = std::move(d);
    }
  }
  p.nl();
}

// A quiet fetch reports no failure but remembers it in denied, which stops later quiet fetches.
// One that is not quiet goes ahead despite denied and shows its error.
void bansFetch(playScene& s, bool quiet) {
  bansTab& b = profOf(s).bans;
  if (b.busy || (quiet && b.denied)) return;
  b.busy = true;
  // Set at the start and not on success, so that after a failed reload drawBans waits the full
  // interval before it tries again.
  b.loadedAt = panelOf(s).clock();
  mirror(s);
  s.command("bans", json::object(), [&s, quiet](const game::Result& r) {
    // Looked up anew through the scene, so that the reply does not depend on a reference held
    // since the request.
    bansTab& b = profOf(s).bans;
    b.busy = false;
    if (!r.OK) {
      if (quiet) b.denied = true;
      else reportSay(s, game::Sentence(r), true);
    } else if (const json d = jsontext::Parse(r.Data); d.is_object()) {
      b.data = d;
      b.loaded = true;
    }
    mirror(s);
  });
}

void drawBans(playScene& s, Game& g, Image& dst, rect body) {
  (void)g;
  bansTab& b = profOf(s).bans;
  // Only renews a list that has already arrived; the first fetch is not started here.
  if (b.loaded && panelOf(s).clock() - b.loadedAt > bansReloadEvery) bansFetch(s, false);
  pane p = beginPane(dst, "soc.bans", body);
  // Ends the pane on each way out of the function, including the early returns while loading and
  // for a list that is no array.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  p.h3(lang::T("moderation.bans"));
  if (staffViewOnly(s)) p.dim(lang::T("staffview.read_only"));
  p.dim(lang::T("moderation.d_waiting_for_a_decision_a", wholeOf(loose::numberOnly(b.data, "waiting"))));
  if (!b.loaded) return p.dim(lang::T("moderation.loading"));
  // A copy: a decision's answer may replace the list while it is drawn.
  const json list = loose::at(b.data, "bans");
  if (!list.is_array() || list.empty()) p.textBlock(lang::T("moderation.no_bans"), 14, colText);
  if (!list.is_array()) return;
  for (const json& raw : list) {
    // An entry that is no object is drawn as an empty ban, so one bad entry does not stop the rest
    // of the list.
    const json ban = raw.is_object() ? raw : json::object();
    p.nl();
    p.gap(10);
    const rect sep = p.abs(0, 0, p.w - p.ind, 1);
    // The line is painted directly and not through a pane call, so it needs its own visibility
    // check.
    if (paneShowAll || p.vis(sep)) fillRect(p.dst, sep.x, sep.y, sep.w, 1, colLine);
    p.gap(4);
    std::string who = stripControls(loose::stringOnly(ban, "handle"));
    if (who.empty()) who = lang::T("moderation.account_d", loose::integer(ban, "account"));
    const rect head = p.textBlock(who, 15, colGold);
    if (readBan(ban).state == "waiting") markNew(p, head);
    drawBanBody(s, p, ban, "tab");
    // An id of 0, also the outcome when the member is missing, means there is no profile to open.
    if (const int64_t player = loose::integer(ban, "player"); player > 0) {
      p.nl();
      if (p.button(lang::T("moderation.profile_of_s", who))) openProfile(s, player, who);
    }
    p.nl();
    // Not quiet, so that a reload that fails after a decision is reported.
    drawBanButtons(s, p, ban, "tab", [&s] { bansFetch(s, false); });
    p.nl();
  }
}

}  // namespace qm::desk
