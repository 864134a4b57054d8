/*
 * Fetches a player's profile, keeps the newest answer in the rank tab's state and draws it with
 * its actions. openProfile brings the profile on show, while refreshProfile quietly replaces one
 * that is still being viewed; both number their orders from one counter, so late answers can be
 * told apart. drawProfile lays out the page from a copy of the stored answer and hands parts to
 * the helpers. Buttons send orders whose callbacks find the profile again through rankOf and do
 * not rely on what was drawn.
 */
#include "internal/desk/profile/profile.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/empire/marks.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/moderation.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/namestyle_picker.h"
#include "internal/desk/profile/rank.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/report.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/profile/streamer_ui.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/social/social.h"
#include "internal/desk/store/profile_items.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

// The wall clock behind the times shown here and on the Online tab; a replaceable function, so
// those times can be fixed.
std::function<std::chrono::system_clock::time_point()> profileNow = [] { return std::chrono::system_clock::now(); };

int64_t profileNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(profileNow().time_since_epoch()).count();
}

namespace {

// A positive id wins over the name; callers have already turned away the case where both are
// missing.
json profileFields(int64_t id, const std::string& name) {
  return id > 0 ? json{{"to_id", id}} : json{{"to", name}};
}

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(profileNow().time_since_epoch()).count();
}

// The answer of "profile" is shown only when no newer order's answer is on
// show already: the orders may come back in any order.
void showProfile(playScene& s, uint64_t seq, const json& reply) {
  rankTab& t = rankOf(s);
  // If orders 5 and 6 are under way and 6 is answered first, profShown is 6 and the answer to 5 is
  // dropped here.
  if (seq < t.profShown) return;
  t.profShown = seq;
  // Only a list is remembered as the way back; opening one profile from another keeps the list the
  // player came from.
  if (rankIsList(t.view)) t.back = t.view;
  // Already on the tab (a reload after a mark or an action), the window
  // keeps its status line.
  if (!socialIsOpen(s) || panelOf(s).soc.tab != 3) openSocial(s, 3);
  if (t.back.empty() || !rankIsList(t.back)) t.back = "players";
  // Another player: the typed reasons and durations are cleared, so a sanction drafted for one is
  // not sent for the next. The ids must be compared before the stored profile is replaced.
  if (loose::integer(reply, "id") != loose::integer(t.prof, "id")) {
    for (const char* f : {"mod.reason", "mod.mins", "ban.public", "ban.private"}) kit.setValue(f, "");
    t.san = modDraft{};
  }
  t.prof = reply;
  rankSetView(s, "player");
}

std::string handleOf(const json& prof) { return stripControls(loose::stringOnly(prof, "handle")); }

// The four mute and block orders change the profile on show in place.
void socialOrder(playScene& s, const char* op, int64_t id) {
  s.command(op, {{"to_id", id}}, [&s, id](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    const json d = jsontext::Parse(r.Data);
    if (!d.is_object()) return;
    json& prof = rankOf(s).prof;
    // Another profile may have been opened while the order ran; its flags must not take this
    // answer.
    if (loose::integer(prof, "id") != id) return;
    // Only booleans present in the answer are copied, so a missing key leaves the former flag as
    // it was.
    for (const char* k : {"muted", "blocked"})
      if (auto it = d.find(k); it != d.end() && it->is_boolean()) prof[k] = *it;
  });
}

// Asks before a mute or block. op is kept as a bare pointer until the button is pressed, so it
// must point to text that lives on, such as a literal.
void confirmOrder(playScene& s, std::string title, std::string line, std::string okLabel, const char* op,
                  int64_t id) {
  auto d = std::make_shared<dialog>();
  d->title = std::move(title);
  d->lines = dialogLines({std::move(line)});
  d->buttons = {{std::move(okLabel), [&s, op, id] { socialOrder(s, op, id); }}, {lang::T("profile.cancel"), nullptr}};
  s.dlg = std::move(d);
}

void openChatWith(playScene& s, const std::string& name) {
  // The hook runs first; then the chat is set up and unfolded, the conversation reopened and
  // noted, and finally shown under a key built with lowerHandle, while the other calls take the
  // name as displayed.
  slot(playHook.openChat, s);
  chatTab& c = s.nav.chat;
  c.init();
  c.collapsed = false;
  dmReopen(s, name);
  c.noteDM(name, false);
  chatShow(s, "dm:" + lowerHandle(name));
}

}  // namespace

void openProfile(playScene& s, int64_t id, const std::string& name) {
  if (id <= 0 && name.empty()) return;
  // The number is taken when asking, not when answered: it records which request is the newest.
  const uint64_t seq = ++rankOf(s).profAsked;
  s.command("profile", profileFields(id, name), [&s, seq](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    const json reply = jsontext::Parse(r.Data);
    if (!reply.is_object()) return;
    showProfile(s, seq, reply);
  });
}

// Reloads the profile after an action without disturbing the player: a failure is silent, no
// window is opened, and typed drafts stay.
void refreshProfile(playScene& s, int64_t id, const std::string& name) {
  if (id <= 0 && name.empty()) return;
  const uint64_t seq = ++rankOf(s).profAsked;
  s.command("profile", profileFields(id, name), [&s, id, seq](const game::Result& r) {
    if (!r.OK) return;
    const json reply = jsontext::Parse(r.Data);
    rankTab& t = rankOf(s);
    // Dropped unless the same player is still on view and no newer answer has been shown;
    // otherwise the page would jump back to somebody already left.
    if (!reply.is_object() || t.view != "player" || loose::integer(t.prof, "id") != id || seq < t.profShown) return;
    t.profShown = seq;
    t.prof = reply;
  });
}

// Both times are in seconds. A month counts as 30 days and starts at 60: 59 days are shown as
// days, 60 as 2 months, 100 as 3.
std::string memberFor(double joined, int64_t now) {
  // Written as a negation so that NaN also counts as unknown.
  if (!(joined > 0)) return "unknown";
  const int64_t hours = wholeOf(std::floor((static_cast<double>(now) - joined) / 3600));
  const int64_t days = hours / 24;
  // A join time slightly ahead of the local clock gives zero or negative days and lands here too.
  if (days <= 0) return lang::T("profile.joined_today");
  if (days >= 60) return lang::N("profile.d_months", days / 30, days / 30);
  return lang::N("profile.d_days", days, days);
}

// m is in minutes, and 0 or less means without end. Parts of a unit are cut off: 90 gives 1 hour,
// 1439 gives 23 hours, 2000 gives 1 day.
std::string sanctionLength(int64_t m) {
  if (m <= 0) return "permanently";
  if (m < 60) return lang::N("profile.for_d_minutes", m, m);
  if (m >= 1440) return lang::N("profile.for_d_day_s", m / 1440, m / 1440);
  return lang::N("profile.for_d_hour_s", m / 60, m / 60);
}

std::string sanctionUntil(int64_t endMs, int64_t nowMs) {
  if (endMs == 0) return lang::T("profile.until_lifted");
  // Seconds left; negative once the end has passed, which then reads as under a minute.
  const int64_t left = (endMs - nowMs) / 1000;
  if (left < 60) return lang::T("profile.under_a_minute_left");
  if (left < 3600) return lang::T("profile.d_min_left", left / 60);
  const int64_t hours = left / 3600;
  // Hours are kept up to 47, so 25 hours left do not shrink to one day; from 48 on whole days are
  // shown.
  if (hours < 48) return lang::T("profile.d_h_left", hours);
  return lang::N("profile.d_days_left", hours / 24, hours / 24);
}

// The area of a name drawn after a prefix in the same line, for nameLinkMark. It is 2 px wider
// than the text.
rect nameRect(std::string_view prefix, std::string_view name, double x, double y, double size) {
  return {x + textWidth(prefix, size), y, textWidth(name, size) + 2, size + 5};
}

bool nameLinkMark(Image& dst, rect name, rect clip) {
  if (!hoveringIn(name, clip)) return false;
  // The underline takes the 2 px of nameRect off again, so it ends with the text; at size 15 it
  // lies 17 px below the top.
  fillRect(dst, name.x, name.y + name.h - 3, name.w - 2, 1, colGold);
  return clickedIn(name, clip);
}

// Draws a plain bust, head and shoulders, out of one-pixel rows.
void drawProfilePicture(pane& p) {
  p.nl();
  const rect r = p.place(96, 96);
  p.nl();
  // Returns only after the room has been placed, so the layout below does not shift when the
  // picture is scrolled out of view.
  if (!paneShowAll && !p.vis(r)) return;
  Image& d = p.dst;
  fillRect(d, r.x, r.y, r.w, r.h, colBG);
  strokeRect(d, r.x, r.y, r.w, r.h, 1, colLine);
  const RGBA sil{74, 58, 40, 255};
  const double cx = r.x + r.w / 2, cy = r.y + 38;
  for (int dy = -17; dy <= 17; ++dy) {
    // Half the width of a circle of radius 17 (289 is 17 squared): 17 at the middle row, 0 at the
    // top and bottom.
    const double half = std::sqrt(289.0 - dy * dy);
    fillRect(d, cx - half, cy + dy, 2 * half, 1, sil);
  }
  for (int row = 0; row < 34; ++row) {
    // Half an ellipse, 72 wide at the base and 34 high (1156 is 34 squared). The last row, 33, is
    // about 17 wide; stopping there keeps the root above zero.
    const double w = 72 * std::sqrt(1 - (row * row) / 1156.0);
    fillRect(d, cx - w / 2, r.y + r.h - 1 - row, w, 1, sil);
  }
}

void drawProfileStock(playScene& s, pane& p, const json& prof) {
  const json& stock = loose::at(prof, "stock");
  if (!stock.is_object() || stock.empty()) return;
  // Shown as a convenience only: the world refuses the grant to anybody else.
  if (!s.g || !s.g->me.TwoFactor || !s.g->me.Roles.SuperAdmin) return;
  static constexpr std::pair<const char*, const char*> res[] = {
      {"food", "profile.food"}, {"iron", "profile.iron"}, {"gold", "profile.gold"}, {"wood", "profile.wood"}};
  const std::string limit = commas(loose::numberOnly(stock, "limit"));
  for (auto [k, label] : res) p.kv(lang::T(label), commas(loose::numberOnly(stock, k)) + " / " + limit);
  p.nl();
  // Id and name are taken out as values because the callback runs later, when the profile passed
  // in may be gone.
  const int64_t id = loose::integer(prof, "id");
  const std::string name = handleOf(prof);
  for (auto [k, label] : res) {
    const std::string word = lang::T(label);
    // The button is drawn in every pass; the rest of the loop body runs only for the one pressed.
    if (!p.button("+1000 " + word)) continue;
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s.command("admin_grant", {{"to_id", id}, {"resources", {{k, 1000}}}},
              [&s, id, name, lower](const game::Result& r) {
                if (!r.OK) return s.sayBad(game::Sentence(r));
                s.say(lang::T("profile.gave_1_000_s_to_s", lower, name));
                refreshProfile(s, id, name);
              });
  }
  p.nl();
}

void drawProfileSocial(playScene& s, pane& p, const json& prof) {
  const int64_t id = loose::integer(prof, "id");
  // Nothing to mute, block or moderate on oneself, on a protected player or without a valid id.
  // The moderation part at the end depends on this return as well.
  if (loose::stringOnly(prof, "relation") == "self" || loose::flag(prof, "protected") || id <= 0) return;
  const std::string name = handleOf(prof);
  p.gap(6);
  p.dim(lang::T("profile.mute_hides_their_chat_lines_from"));
  p.nl();
  // Lifting a mute or block is sent at once; setting one goes through a dialog. The button changes
  // when socialOrder has written the answered flag into the profile.
  if (loose::flag(prof, "muted")) {
    if (p.button(lang::T("profile.unmute"))) socialOrder(s, "unmute", id);
  } else if (p.button(lang::T("profile.mute_in_chat"))) {
    confirmOrder(s, lang::T("profile.mute_s", name), lang::T("profile.hide_the_chat_lines_of_s_from", name),
                 lang::T("profile.mute"), "mute", id);
  }
  if (loose::flag(prof, "blocked")) {
    if (p.button(lang::T("profile.unblock"))) socialOrder(s, "unblock", id);
  } else if (p.button(lang::T("profile.block"), true, "danger")) {
    confirmOrder(s, lang::T("profile.block_s", name), lang::T("profile.block_s_their_chat_lines_are_hidden", name),
                 lang::T("profile.block"), "block", id);
  }
  p.nl();
  if (loose::flag(prof, "moderator")) drawModeration(s, p, prof, id, name);
}

void drawProfileCastles(playScene& s, pane& p, const json& prof) {
  // Without the flag not even the heading appears; a visible but empty list says so instead.
  if (!loose::flag(prof, "castles_visible")) return;
  p.h3(lang::T("profile.castles"));
  const json& list = loose::at(prof, "castles");
  if (!list.is_array() || list.empty()) return p.dim(lang::T("profile.none"));
  for (const json& c : list) {
    const int64_t x = wholeOf(loose::numberOnly(c, "x"));
    const int64_t y = wholeOf(loose::numberOnly(c, "y"));
    const std::string name = stripControls(loose::stringOnly(c, "name"));
    // A castle at 3, 4 reads "3, 4" without a name and "Keep  (3, 4)" with one.
    std::string label = name.empty() ? fmt::format("{}, {}", x, y) : fmt::format("{}  ({}, {})", name, x, y);
    if (const int64_t z = wholeOf(loose::numberOnly(c, "zone")); z > 0) label += lang::T("profile.zone_d", z);
    p.nl();
    if (p.link(label)) {
      // Moves the map position to the castle and closes the window that would cover it.
      s.cx = static_cast<double>(x);
      s.cy = static_cast<double>(y);
      panelOf(s).soc.open = false;
    }
  }
  p.nl();
}

void drawProfile(playScene& s, pane& p) {
  rankTab& t = rankOf(s);
  // Leaves at once: the view has changed, so the rest of the profile is not drawn in this frame.
  if (p.link(lang::T("social_rank.back"))) return rankShow(s, t.back);
  // A copy: the buttons below may replace the profile on show.
  const json prof = t.prof;
  const std::string name = handleOf(prof);
  const std::string rel = loose::stringOnly(prof, "relation");
  const bool self = rel == "self";
  p.nl();
  // Noted before the heading moves the cursor down; the report mark uses it to get back up to the
  // heading's line. The 26 px kept free on the right of the heading leave it room.
  const double headTop = p.cy;
  h3Styled(p, name, styleFromJSON(loose::at(prof, "style")), p.w - 26);
  if (!self) {
    const rect head = p.abs(0, headTop - p.cy, p.w - p.ind, 30);
    if (reportMark(s, p.dst, head, p.r))
      askReport(s, lang::T("social_rank.player_name_s", name), {{"kind", "player_name"}, {"ref", name}});
  }
  p.gap(4);
  drawProfilePicture(p);
  p.kv(lang::T("profile.level"), wholeText(loose::numberOnly(prof, "level")));
  p.kv(lang::T("profile.in_this_world"), memberFor(loose::numberOnly(prof, "joined"), nowSeconds()));
  const int race = wholeOf<int>(loose::numberOnly(prof, "race"));
  p.kv(lang::T("profile.race"), s.g && s.g->assets ? s.g->assets->RaceName(race) : std::string("?"));
  p.kv(lang::T("profile.development"), wholeText(loose::numberOnly(prof, "score")));
  if (loose::numberOnly(prof, "event") > 0) p.kv(lang::T("profile.event_score"), wholeText(loose::numberOnly(prof, "event")));
  p.kv(lang::T("profile.power"), fmt::format("{:.0f}", loose::numberOnly(prof, "power")));
  p.kv(lang::T("profile.attack_tier"), wholeText(loose::numberOnly(prof, "tier")));
  drawProfileStock(s, p, prof);
  drawProfileItems(s, p, prof);
  const std::string tag = stripControls(loose::stringOnly(prof, "empire"));
  if (!tag.empty()) {
    p.kv(lang::T("profile.empire"), "[" + tag + "]");
    p.nl();
    // The hook leads to the empire, so drawing stops here as with the way back.
    if (p.link(lang::T("social_rank.open_the_empire_s", tag))) return slot(playHook.rankEmpire, s, tag);
  } else {
    p.kv(lang::T("profile.empire"), "none");
  }
  drawProfileStreamer(s, p, prof);
  const int64_t id = loose::integer(prof, "id");
  if (!self) {
    p.kv(lang::T("profile.to_you"), relationWords(rel));
    const std::string mark = loose::stringOnly(prof, "mark");
    // A missing mark and the word "none" mean the same; this also decides whether removal is
    // offered.
    const bool marked = !mark.empty() && mark != "none";
    if (marked) {
      std::string words = mark;
      // The mark is a key, not display text: "do_not_attack" becomes "do not attack".
      for (char& c : words)
        if (c == '_') c = ' ';
      p.kv(lang::T("profile.your_empire_s_mark"), words);
    }
    p.nl();
    if (p.button(lang::T("profile.write_a_message"))) {
      // The tab is changed before the letter is begun, so that the new draft is opened on the tab
      // being shown.
      setSocialTab(s, 1);
      mailWrite(s, name, "", 0);
    }
    if (p.button(lang::T("profile.chat"))) openChatWith(s, name);
    p.nl();
    const std::shared_ptr<game::Player> me = s.player();
    // Marks belong to an empire, so a player without one gets no buttons, nor does anyone when the
    // answer says the mark is locked.
    if (me && !me->Empire.empty() && !loose::flag(prof, "mark_locked")) {
      p.dim(lang::T("social_rank.marks_are_seen_by_your_whole"));
      p.nl();
      // One mark button: the key sent with the order, a long and a short label for markLabel to
      // choose from, and the button's style.
      struct choice {
        const char *mark, *longKey, *shortKey, *kind;
      };
      static constexpr choice marks[] = {
          {"friendly", "social_rank.mark_friendly", "social_rank.mark_short_friendly", "good"},
          {"do_not_attack", "social_rank.mark_do_not_attack", "social_rank.mark_short_do_not_attack", ""},
          {"hostile", "social_rank.mark_hostile", "social_rank.mark_short_hostile", "danger"},
          {"none", "social_rank.remove_mark", "social_rank.mark_short_remove", ""}};
      for (const choice& c : marks) {
        // Removal is enabled only when a mark is set; the other three stay enabled, even the one
        // already in force.
        const bool on = std::string_view(c.mark) != "none" || marked;
        if (p.button(markLabel(s, c.longKey, c.shortKey), on, c.kind) && on) rankMark(s, id, name, c.mark);
      }
      p.nl();
    }
  } else {
    p.gap(6);
    drawStreamerSection(s, p, prof);
    // Gets the stored profile itself, since it takes a reference that is not const and prof here
    // is a const copy.
    drawMembersSection(s, p, t.prof);
  }
  // Drawn for the own profile too, but returns at once there because of the relation "self".
  drawProfileSocial(s, p, prof);
  drawProfileCastles(s, p, prof);
}

}  // namespace qm::desk
