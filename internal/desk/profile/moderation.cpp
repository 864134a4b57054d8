/*
 * Draws the moderation block of a profile and the form behind it, and sends the orders that
 * follow. The block opens a pop-up, the pop-up redraws the form from the current profile, and a
 * button there puts up a dialog whose first button sends the command. Choices live in
 * rankOf(s).san and typed text in kit under "mod.reason" and "mod.mins", so both outlast a single
 * draw. A successful answer clears the reason and refreshes the profile; a refused one leaves the
 * form as it was for another try.
 */
#include "internal/desk/profile/moderation.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/bans.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Works byte by byte. The cast to unsigned char is needed because tolower on a negative char is
// undefined, and UTF-8 bytes from 0x80 up are negative where char is signed.
std::string lowerText(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// A pop-up over the profile of one player: it closes itself once the
// profile on show is another player's.
void openFor(playScene& s, const std::string& key, std::string title, int64_t id, const std::string& name,
             void (*body)(playScene&, pane&, const json&, int64_t, const std::string&)) {
  auto pop = std::make_shared<playPop>();
  pop->key = key;
  pop->title = std::move(title);
  playScene* sp = &s;
  pop->draw = [sp, id, name, body](pane& p) {
    // The profile is copied for each draw, so the references the body takes into it stay valid
    // even if rankOf(s).prof is replaced meanwhile.
    const json prof = rankOf(*sp).prof;
    if (loose::integer(prof, "id") != id) {
      sp->pop.reset();
      return;
    }
    body(*sp, p, prof, id, name);
  };
  s.pop = std::move(pop);
}

// Sanction, player and reason are all fixed when the dialog is built, so confirming lifts the
// sanction that was asked about, with the reason as it then stood, even if the profile or the text
// box has changed since.
void liftAsk(playScene& s, const json& san, const std::string& what, const std::string& name, const std::string& reason) {
  const uint64_t sid = prof::uid(loose::at(san, "id"));
  const int64_t to = loose::integer(rankOf(s).prof, "id");
  auto d = std::make_shared<dialog>();
  d->title = lang::T("moderation.lift");
  d->lines = dialogLines({lang::T("moderation.lift_this_s_on_s", lowerText(what), name)});
  d->buttons = {{lang::T("moderation.lift"),
                 [&s, sid, reason, to, name] {
                   s.command("sanction_lift", {{"sanction", sid}, {"text", reason}},
                             [&s, to, name](const game::Result& r) {
                               if (!r.OK) return s.sayBad(game::Sentence(r));
                               kit.setValue("mod.reason", "");
                               refreshProfile(s, to, name);
                             });
                 }},
                {lang::T("moderation.cancel"), nullptr}};
  s.dlg = std::move(d);
}

}  // namespace

// The cap takes over at a pane width of 572: 500 gives 488, 800 gives 560.
double fieldW(double paneW) { return std::min(paneW - 12, 560.0); }

std::string sanctionChannelWords(std::string_view ch) {
  if (ch == "all") return "chat";
  if (ch == "mail") return "mail";
  return lang::T("moderation.s_chat", std::string(ch));
}

// The second value says whether the first may be used. The whole text must be a number, so "90"
// gives 90 while "15m", "+5" and a number too big for int64_t fail. A typed "0" fails too: 0 means
// Permanent in modLengths and can only come from the draft.
std::pair<int64_t, bool> modMinutes(const modDraft& d, std::string_view typed) {
  if (typed.empty()) return {d.mins, true};
  int64_t n = 0;
  auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), n);
  if (ec != std::errc() || end != typed.data() + typed.size() || n < 1 || n > modMaxMinutes) return {0, false};
  return {n, true};
}

// At least one of chat and pm should be set, otherwise the result starts with a space;
// drawModerationBody checks this before it calls.
std::string modChoiceWords(const modDraft& d, int64_t minutes) {
  std::string w;
  if (!d.chat.empty()) w = lang::T("moderation.s_chat", d.chat);
  if (!d.pm.empty()) {
    if (!w.empty()) w += " and ";
    w += lang::T("moderation.s_mail", d.pm);
  }
  return w + " " + sanctionLength(minutes);
}

std::string radio(pane& p, const std::string& id, const std::string& cur,
                  const std::vector<std::pair<std::string, std::string>>& choices) {
  std::vector<opt> opts;
  for (const auto& [v, t] : choices) opts.push_back({v, t});
  // The changed flag decides, not an empty value, since "" is itself a choice ("no chat change").
  const dropResult r = syncDrop(p, id, "", opts, cur);
  return r.changed ? r.value : cur;
}

// Any key other than "ban" opens the moderation form.
void openModerationPop(playScene& s, const std::string& key, int64_t id, const std::string& name) {
  if (key == "ban") openFor(s, "ban", lang::T("moderation.server_ban_s", name), id, name, drawServerBan);
  else openFor(s, "mod", lang::T("moderation.moderation_s", name), id, name, drawModerationBody);
}

void drawModeration(playScene& s, pane& p, const json& prof, int64_t id, const std::string& name) {
  // The refusal needs both a target_role and no may_act; a profile without a target_role goes on
  // to the buttons.
  if (!loose::stringOnly(prof, "target_role").empty() && !loose::flag(prof, "may_act")) {
    p.nl();
    p.gap(6);
    p.dim(lang::T("moderation.you_cannot_act_on_s_they", name));
    return;
  }
  const json& sans = loose::at(prof, "sanctions");
  if (sans.is_array() && !sans.empty())
    p.textBlock(lang::T("moderation.d_mute_or_kick_in_force", static_cast<int64_t>(sans.size())), 14, colOrange);
  const json& ban = loose::at(prof, "ban");
  if (ban.is_object() && !ban.empty()) p.textBlock(lang::T("moderation.a_server_ban_is_in_force"), 14, colOrange);
  p.nl();
  if (p.button(lang::T("moderation.moderation_3"))) openModerationPop(s, "mod", id, name);
  // The flag is tested first, so the button is not even drawn for someone who is no server admin.
  if (loose::flag(prof, "server_admin") && p.button(lang::T("moderation.server_ban"), true, "danger"))
    openModerationPop(s, "ban", id, name);
  p.nl();
}

void drawModerationBody(playScene& s, pane& p, const json& prof, int64_t id, const std::string& name) {
  modDraft& d = rankOf(s).san;
  d.defaults();
  const bool admin = loose::flag(prof, "server_admin");
  p.h3(lang::T("moderation.moderation"));
  p.dim(lang::T("moderation.mute_they_can_read_but_not"));
  p.input("mod.reason", lang::T("moderation.reason_private_staff_only_required"), fieldW(p.w), 2000);
  // Trimmed, so a reason of spaces counts as empty in the checks below.
  const std::string reason = prof::trimmed(kit.value("mod.reason"));
  const json& sans = loose::at(prof, "sanctions");
  if (sans.is_array())
    for (const json& raw : sans) {
      // The conditional makes a temporary whose life the reference extends. An entry that is no
      // object is read as an empty one, and so shows as a mute.
      const json& san = raw.is_object() ? raw : json::object();
      const std::string what = loose::stringOnly(san, "kind") == "timeout" ? lang::T("moderation.kick") : lang::T("moderation.mute");
      const std::string channel = loose::stringOnly(san, "channel");
      p.nl();
      p.textBlock(lang::T("moderation.s_s_s", what, sanctionChannelWords(channel),
                          sanctionUntil(loose::integer(san, "until"), profileNowMs())),
                  14, colOrange);
      // "at" is divided by 1000 for socTime, while "until" above is passed undivided beside a
      // millisecond clock.
      std::string by = lang::T("moderation.by_s_s", stripControls(loose::stringOnly(san, "by")),
                               socTime(loose::integer(san, "at") / 1000));
      if (const std::string note = stripControls(loose::stringOnly(san, "note")); !note.empty()) by += ": " + note;
      p.dim(by);
      // A mail sanction can be lifted by a server admin only; others still see its lines, without
      // the button.
      if (channel != "mail" || admin) {
        p.nl();
        if (p.button(lang::T("moderation.lift"), !reason.empty(), "good") && !reason.empty())
          liftAsk(s, san, what, name, reason);
        if (reason.empty()) p.dim(lang::T("moderation.write_the_reason_above_to_lift"));
      }
      p.nl();
    }
  p.dim(lang::T("moderation.new_action"));
  p.nl();
  p.label(lang::T("moderation.chat"), colDim);
  d.chat = radio(p, "mod.chat", d.chat,
                 {{"", lang::T("moderation.no_chat_change")},
                  {"mute", lang::T("moderation.mute_chat")},
                  {"kick", lang::T("moderation.kick_chat")}});
  p.nl();
  if (admin) {
    p.label(lang::T("moderation.mail"), colDim);
    d.pm = radio(p, "mod.pm", d.pm,
                 {{"", lang::T("moderation.no_mail_change")},
                  {"mute", lang::T("moderation.mute_mail")},
                  {"kick", lang::T("moderation.kick_mail")}});
    p.nl();
  } else {
    // The draft outlives the pop-up, so a mail choice left in it is cleared here and cannot go out
    // with a non-admin's order.
    d.pm.clear();
  }
  p.label(lang::T("moderation.for"), colDim);
  std::vector<opt> lens{{"", lang::T("moderation.minutes_typed_below")}};
  for (const auto& [m, label] : modLengths) lens.push_back({std::to_string(m), lang::Of(label)});
  const std::string typedRaw = prof::trimmed(kit.value("mod.mins"));
  // Typed minutes select the list's "" entry; otherwise the draft's length is shown, so 1440 reads
  // as "1 day".
  const std::string shown = typedRaw.empty() ? std::to_string(d.mins) : std::string();
  const dropResult pick = syncDrop(p, "mod.length", "", lens, shown);
  // Typed text wins over the draft in modMinutes, so picking a length must empty the box: with
  // "90" left there, a picked 1440 would be ignored. Picking the "" entry changes nothing.
  if (pick.changed && !pick.value.empty()) {
    d.mins = std::stoll(pick.value);
    kit.setValue("mod.mins", "");
  }
  p.nl();
  // Seven characters are enough for modMaxMinutes, 5256000.
  p.input("mod.mins", lang::T("moderation.or_a_number_of_minutes_1"), 220, 7);
  const auto [minutes, valid] = modMinutes(d, prof::trimmed(kit.value("mod.mins")));
  const bool chosen = !d.chat.empty() || !d.pm.empty();
  // For an invalid number the label falls back to the draft's length, because modMinutes then
  // returns 0, which would read as permanent. Nothing is sent with it: the click below stops at
  // the valid check.
  const std::string label =
      chosen ? lang::T("moderation.apply_s", modChoiceWords(d, valid ? minutes : d.mins)) : lang::T("moderation.choose_what_to_do");
  p.nl();
  if (p.button(label, chosen, "danger") && chosen) {
    if (!valid) {
      s.sayBad(lang::T("moderation.the_number_of_minutes_must_be"));
    } else if (reason.empty()) {
      s.sayBad(lang::T("moderation.write_the_reason_first_it_is"));
    } else {
      // Words and fields are taken together here, so the order sent matches what the dialog says
      // even if the draft changes while it is open.
      const std::string words = modChoiceWords(d, minutes);
      const json fields = {{"to_id", id}, {"chat", d.chat}, {"pm", d.pm}, {"n", minutes}, {"text", reason}};
      auto dl = std::make_shared<dialog>();
      dl->title = lang::T("moderation.apply");
      dl->lines = dialogLines({lang::T("moderation.apply_s_to_s", words, name), lang::T("moderation.the_reason_is_kept_for_the")});
      dl->buttons = {{lang::T("moderation.apply"),
                      [&s, fields, words, id, name] {
                        s.command("moderate", fields, [&s, words, id, name](const game::Result& r) {
                          if (!r.OK) return s.sayBad(game::Sentence(r));
                          s.say(lang::T("moderation.done_s", words));
                          kit.setValue("mod.reason", "");
                          // Clearing both choices disables the apply button until a new one is
                          // made; the length stays for the next action.
                          rankOf(s).san.chat.clear();
                          rankOf(s).san.pm.clear();
                          refreshProfile(s, id, name);
                        });
                      }},
                     {lang::T("moderation.cancel"), nullptr}};
      s.dlg = std::move(dl);
    }
  }
  p.nl();
}

}  // namespace qm::desk
