/*
 * Runs the Messages tab: it builds the requests, keeps their answers in the one mailTab inside the
 * social state, and turns records into the text and actions a layout can show. List answers land
 * in data and a message in open, and each kind has a counter that lets an answer apply only if no
 * newer request has started. Deleting, marking, starring and claiming change the server first and
 * fetch the list again on success. The answers come through callbacks that look the mailTab up
 * afresh from the scene pointer, so the scene has to outlive them.
 */
#include "internal/desk/social/mail.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/game/result.h"
#include "core/game/url.h"
#include "core/jsontext/parse.h"
#include "engine/input.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/social/chat_records.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Text of blanks alone gives an empty string: b is tested before the substring is cut. For " a b "
// b is 1 and e is 3, so three characters are kept and the inner blank stays.
std::string mailTrimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

namespace {

// The parameter is unsigned char because std::tolower is undefined for the negative values a plain
// char can hold in UTF-8 text.
std::string mLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A member read loosely: null when o is no object or lacks it.

uint64_t mIdOf(const json& o) { return chatId(loose::at(o, "id")); }

// Removes the suffix once, and only at the very end; an empty suffix or one longer than s leaves s
// as it is.
std::string stripSuffix(std::string s, std::string_view suffix) {
  if (!suffix.empty() && s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
    s.erase(s.size() - suffix.size());
  return s;
}

void mailGood(playScene& s, std::string_view t) { socialOf(s).say(t); }
void mailBad(playScene& s, std::string_view t) { socialOf(s).sayBad(t); }

// A POST whose success runs ok and whose failure goes to the status line.
void mailPost(playScene& s, std::string_view path, const json& body, std::function<void(const json&)> ok) {
  // On failure ok does not run, so what callers do in it (closing the message, reloading) happens
  // only after the server agreed. An empty ok is allowed.
  playScene* sp = &s;
  rest(s, "POST", path, &body, [sp, ok = std::move(ok)](const std::expected<json, game::Failure>& r) {
    if (!r) return mailBad(*sp, restMsg(r.error()));
    if (ok) ok(*r);
  });
}

}  // namespace

mailTab& mailOf(playScene& s) { return socialOf(s).mail; }

// With food 50, gold 5 and resDone the English result is the single line "50 food, 5 gold (for
// your stores in this world) - claimed". Resources and QMC that are missing, zero or negative are
// left out, while an item gets its line whatever its count. An item without a name shows its id.
std::vector<std::string> worldMailRewardLines(const json& rw, bool itemsDone, bool qmcDone, bool resDone) {
  std::vector<std::string> out;
  const std::string claimed = lang::Of(" - claimed");
  std::vector<std::string> res;
  for (const char* k : {"food", "wood", "iron", "gold"})
    if (const double n = loose::number(rw, k); n > 0) res.push_back(commas(n) + " " + k);
  if (!res.empty()) {
    std::string line;
    for (size_t i = 0; i < res.size(); ++i) line += (i ? ", " : "") + res[i];
    line += lang::Of(" (for your stores in this world)");
    if (resDone) line += claimed;
    out.push_back(std::move(line));
  }
  for (const json& it : ja(loose::at(rw, "items"))) {
    std::string name = loose::text(it, "name");
    if (name.empty()) name = loose::text(it, "id");
    std::string line = commas(loose::number(it, "n")) + " x " + name;
    if (itemsDone) line += claimed;
    out.push_back(std::move(line));
  }
  if (const double q = loose::number(rw, "qmc"); q > 0) out.push_back(commas(q) + " QMC" + (qmcDone ? claimed : ""));
  return out;
}

// Reuses the reward lines for what was paid, then takes their endings off again. The claimed mark
// goes first because it stands last; the stores text is only at the end once that is gone. Both
// texts must stay the same as in worldMailRewardLines, or they would remain in the note.
std::pair<std::string, bool> claimNoteOf(const json& data) {
  std::vector<std::string> lines = worldMailRewardLines(loose::at(data, "paid"), true, true, true);
  std::string paid;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = stripSuffix(lines[i], lang::Of(" - claimed"));
    l = stripSuffix(l, lang::Of(" (for your stores in this world)"));
    paid += (i ? ", " : "") + l;
  }
  std::vector<std::string> why;
  for (const char* k : {"resources_why", "items_why", "qmc_why"})
    if (std::string w = loose::text(data, k); !w.empty()) why.push_back(std::move(w));
  // Paid food 50 and QMC 2 give "You received: 50 food, 2 QMC. ", and the reasons follow after
  // that blank. Without reasons the final trim drops it. The flag is true as soon as one reason
  // came, even when something was paid too.
  std::string note = paid.empty() ? std::string() : lang::Of("You received: ") + paid + ". ";
  for (size_t i = 0; i < why.size(); ++i) note += (i ? " " : "") + why[i];
  return {mailTrimmed(note), !why.empty()};
}

// For inbox, page 2 and the search " iron ore " this gives
// /api/messages?box=inbox&page=2&per_page=12&q=iron+ore. A blank search, an empty kind and a false
// unread add nothing. The box goes in unescaped, so it has to be a plain word.
std::string mailURL(std::string_view box, int page, std::string_view q, std::string_view kind, bool unread) {
  std::string url = "/api/messages?box=" + std::string(box) + "&page=" + std::to_string(page) +
                    "&per_page=" + std::to_string(mailPerPage);
  if (const std::string t = mailTrimmed(q); !t.empty()) {
    std::string e = game::queryEscape(t);
    for (size_t at = e.find("%20"); at != std::string::npos; at = e.find("%20", at + 1)) e.replace(at, 3, "+");
    url += "&q=" + e;
  }
  if (!kind.empty()) url += "&kind=" + game::queryEscape(kind);
  if (unread) url += "&unread=1";
  return url;
}

// A read time above zero wins; the bare read flag counts only when there is no such time.
std::string receiptText(const json& e) {
  if (const int64_t t = chatInt(loose::at(e, "read_at")); t > 0) return lang::T("social_mail.read_s", socTime(t));
  if (loose::flag(e, "read")) return lang::Text("social_mail.read_2");
  return lang::Text("social_mail.not_read_yet");
}

bool unblockableName(std::string_view name) {
  // The whole name has to match: " Admin " does, "admins" does not.
  const std::string n = mLower(mailTrimmed(name));
  return n == "admin" || n == "nature" || n == "system";
}

std::string replyTitle(std::string_view title) {
  // Answers to answers therefore don't pile up prefixes: "RE: Trade" stays as it is. A title
  // shorter than three characters is fine, since substr stops at its end.
  if (mLower(std::string(title.substr(0, 3))) == "re:") return std::string(title);
  return lang::T("social_mail.re_s", std::string(title));
}

// The first showing starts at page 1 of the inbox; later ones come back to the box and page last
// used. The load closes an open message, the composer and the block list.
void mailOpened(playScene& s) {
  mailTab& m = mailOf(s);
  if (m.box.empty()) m.box = "inbox", m.page = 1;
  m.body.max = mailBodyMax;
  mailLoad(s, m.box, std::max(m.page, 1));
}

// Switches to a list: message, composer and block list close at once, while the old data stays
// until the answer arrives. The box may be a reference to this tab's own box, as the delete
// functions pass it, so it must not be cleared before it is read.
void mailLoad(playScene& s, const std::string& box, int page) {
  mailTab& m = mailOf(s);
  m.box = box;
  m.page = page;
  m.open = nullptr;
  ++m.openSeq;  // a message still on its way no longer opens
  m.compose = m.showBlk = false;
  // If page 2 was asked as number 5 and page 3 as number 6, the answer to 5 finds listSeq at 6 and
  // is dropped, its error included.
  const uint64_t seq = ++m.listSeq;
  playScene* sp = &s;
  rest(s, "GET", mailURL(box, std::max(page, 1), kit.value("mail.q"), m.kind, m.unread), nullptr,
       [sp, seq](const std::expected<json, game::Failure>& r) {
         mailTab& mm = mailOf(*sp);
         if (seq != mm.listSeq) return;
         if (!r) return mailBad(*sp, restMsg(r.error()));
         // An answer that is no object becomes an empty one, so data is an object whatever the
         // server sends.
         mm.data = r->is_object() ? *r : json::object();
         mm.loaded = true;
       });
}

// Fetches the current page again without closing the message or the composer, unlike mailLoad. A
// failure is silent and keeps the old list. It shares listSeq with mailLoad, so the newer request
// of either kind wins.
void mailReload(playScene& s) {
  mailTab& m = mailOf(s);
  const uint64_t seq = ++m.listSeq;
  playScene* sp = &s;
  rest(s, "GET", mailURL(m.box, std::max(m.page, 1), kit.value("mail.q"), m.kind, m.unread), nullptr,
       [sp, seq](const std::expected<json, game::Failure>& r) {
         mailTab& mm = mailOf(*sp);
         if (seq != mm.listSeq || !r) return;
         mm.data = r->is_object() ? *r : json::object();
         mm.loaded = true;
       });
}

// The message shown before stays until the answer comes. Only then does the new one replace it and
// the composer close, after which the player's figures and the list are fetched again.
void mailRead(playScene& s, uint64_t id) {
  mailTab& m = mailOf(s);
  const uint64_t seq = ++m.openSeq;
  playScene* sp = &s;
  rest(s, "GET", "/api/messages/" + std::to_string(id), nullptr, [sp, seq](const std::expected<json, game::Failure>& r) {
    mailTab& mm = mailOf(*sp);
    if (seq != mm.openSeq) return;
    if (!r) return mailBad(*sp, restMsg(r.error()));
    mm.open = r->is_object() ? *r : json::object();
    mm.compose = false;
    sp->refreshMe();
    mailReload(*sp);
  });
}

void mailWrite(playScene& s, const std::string& to, const std::string& title, uint64_t replyTo) {
  mailTab& m = mailOf(s);
  socialState& st = socialOf(s);
  m.compose = true;
  m.open = nullptr;
  // Without this, the answer to a mailRead still under way would close the new composer.
  ++m.openSeq;
  m.replyTo = replyTo;
  m.showBlk = false;
  m.mode.clear();
  kit.field("mail.to", "", mailToMax);
  kit.field("mail.title", "", mailTitleMax);
  kit.setValue("mail.to", to);
  kit.setValue("mail.title", title);
  m.body.text.clear();
  m.body.ed = editor{};
  m.body.max = mailBodyMax;
  // The focus flag and the area pointer are dropped together, so the emptied body doesn't keep
  // taking the keyboard from an earlier draft.
  if (st.area) st.area->focused = false;
  st.area = nullptr;
}

// The mode is set after mailWrite, which clears it. The scope isn't cleared, so a choice made
// earlier in the session comes back; only an empty one becomes "all".
void mailWriteMode(playScene& s, const std::string& mode) {
  mailWrite(s, "", "", 0);
  mailTab& m = mailOf(s);
  m.mode = mode;
  if (mode == "empire" && m.scope.empty()) m.scope = "all";
}

// A draft with a mode has no single recipient and goes to mailSendGroup. Otherwise the trimmed
// fields are checked before anything is sent, and reply_to is added only for an answer. The draft
// is emptied on success alone; after that the sent box opens at page 1.
void mailSend(playScene& s) {
  mailTab& m = mailOf(s);
  if (!m.mode.empty()) return mailSendGroup(s);
  const std::string to = mailTrimmed(kit.value("mail.to")), title = mailTrimmed(kit.value("mail.title")), body = mailTrimmed(m.body.text);
  if (to.empty()) return mailBad(s, lang::Text("social_mail.say_who_the_message_is_for"));
  if (title.empty() || body.empty()) return mailBad(s, lang::Text("social_mail.a_message_needs_a_title_and"));
  json req = {{"to", to}, {"title", title}, {"body", body}};
  if (m.replyTo) req["reply_to"] = m.replyTo;
  playScene* sp = &s;
  rest(s, "POST", "/api/messages/send", &req, [sp](const std::expected<json, game::Failure>& r) {
    if (!r) return sendFailed(*sp, r.error());
    mailTab& mm = mailOf(*sp);
    mailGood(*sp, lang::Text("social_mail.message_sent"));
    mm.compose = false;
    mm.body.text.clear();
    mm.body.ed = editor{};
    mm.replyTo = 0;
    mailLoad(*sp, "sent", 1);
  });
}

// The title, body and scope are copied before the question appears, so what is confirmed is what
// was written at the click. The shared sent step closes and empties the composer only after
// success, and the list isn't reloaded.
void mailSendGroup(playScene& s) {
  mailTab& m = mailOf(s);
  const std::string title = mailTrimmed(kit.value("mail.title")), body = mailTrimmed(m.body.text);
  if (title.empty() || body.empty()) return mailBad(s, lang::Text("social_mail.a_message_needs_a_title_and"));
  playScene* sp = &s;
  auto sent = [sp] {
    mailTab& mm = mailOf(*sp);
    mm.compose = false;
    mm.body.text.clear();
    mm.body.ed = editor{};
    mm.mode.clear();
  };
  // Any other mode that isn't empty falls through to the message for everyone.
  if (m.mode == "empire") {
    const std::string scope = m.scope;
    // A scope other than "leader" or "officers" is worded as everyone in the empire.
    const std::string who = lang::Text(scope == "leader"     ? "social_mail.the_leader_of_your_empire"
                                       : scope == "officers" ? "social_mail.the_leader_and_the_officers_of"
                                                             : "social_mail.everyone_in_your_empire");
    confirm(lang::T("social_mail.send_this_message_to_s", who), lang::Text("social_mail.send"), "good",
            [sp, scope, title, body, sent] {
              const json req = {{"scope", scope}, {"title", title}, {"body", body}};
              rest(*sp, "POST", "/api/messages/empire", &req, [sp, sent](const std::expected<json, game::Failure>& r) {
                if (!r) return sendFailed(*sp, r.error());
                const int64_t n = chatInt(loose::at(loose::at(*r, "data"), "sent"));
                mailGood(*sp, lang::N("social_mail.sent_to_d_player_s", n, n));
                sent();
              });
            });
    return;
  }
  confirm(lang::Text("social_mail.send_this_message_to_everyone_in"), lang::Text("social_mail.send_to_everyone"),
          "danger", [sp, title, body, sent] {
            // This one travels as a game command, not a POST: the body is named "text" here, and
            // the count comes back as "to" inside JSON text.
            sp->command("announce", {{"title", title}, {"text", body}}, [sp, sent](const game::Result& r) {
              if (!r.OK) return mailBad(*sp, game::Sentence(r));
              // Empty data is read as an empty object, since an empty string is not valid JSON.
              const json d = jsontext::Parse(r.Data.empty() ? "{}" : r.Data);
              const int64_t n = chatInt(loose::at(d, "to"));
              mailGood(*sp, lang::N("social_mail.going_to_d_player_s", n, n));
              sent();
            });
          });
}

void mailDelete(playScene& s, uint64_t id, const std::string& title) {
  playScene* sp = &s;
  confirm(lang::T("social_mail.delete_the_message_q_only_your", title), lang::Text("social_mail.delete"),
          "danger", [sp, id] {
            mailPost(*sp, "/api/messages/delete", {{"id", id}}, [sp](const json&) {
              mailGood(*sp, lang::Text("social_mail.message_deleted"));
              sp->refreshMe();
              // Box and page are read when the answer arrives, so a player who has moved on
              // meanwhile stays on the list now shown.
              mailLoad(*sp, mailOf(*sp).box, mailOf(*sp).page);
            });
          });
}

// An empty selection asks nothing. Selecting ends only on success, so a failed or refused delete
// leaves that mode on.
void mailDeleteMany(playScene& s, const std::vector<uint64_t>& ids) {
  if (ids.empty()) return;
  playScene* sp = &s;
  const int64_t n = static_cast<int64_t>(ids.size());
  confirm(lang::N("social_mail.delete_d_message_s_only_your", n, n), lang::Text("social_mail.delete"), "danger",
          [sp, ids] {
            mailPost(*sp, "/api/messages/delete_many", {{"ids", ids}}, [sp](const json&) {
              mailGood(*sp, lang::Text("social_mail.messages_deleted"));
              mailOf(*sp).selecting = false;
              sp->refreshMe();
              mailLoad(*sp, mailOf(*sp).box, mailOf(*sp).page);
            });
          });
}

// Two requests: the first carries dry and only supplies the numbers for the question, the second
// does the deleting. With 7 to delete and 2 kept the question names both; with 0 there is no
// question. The final line uses the second answer's own count, which may differ if mail came in
// between.
void mailDeleteRead(playScene& s) {
  playScene* sp = &s;
  mailPost(s, "/api/messages/delete_read", {{"dry", true}}, [sp](const json& r) {
    const int64_t n = chatInt(loose::at(loose::at(r, "data"), "deleted")), k = chatInt(loose::at(loose::at(r, "data"), "kept"));
    if (n == 0) return mailGood(*sp, lang::Text("social_mail.nothing_to_delete"));
    confirm(lang::N("social_mail.delete_all_read_confirm", n, n, k), lang::Text("social_mail.delete"), "danger", [sp] {
      mailPost(*sp, "/api/messages/delete_read", json::object(), [sp](const json& done) {
        const int64_t m = chatInt(loose::at(loose::at(done, "data"), "deleted"));
        mailGood(*sp, lang::N("social_mail.read_messages_deleted_d", m, m));
        mailOf(*sp).open = nullptr;
        sp->refreshMe();
        // Goes to page 1, because the current page may no longer exist once the box has shrunk.
        mailLoad(*sp, mailOf(*sp).box, 1);
      });
    });
  });
}

void mailMarkUnread(playScene& s, uint64_t id) {
  playScene* sp = &s;
  mailPost(s, "/api/messages/mark", {{"id", id}, {"read", false}}, [sp](const json&) {
    mailGood(*sp, lang::Text("social_mail.marked_unread"));
    sp->refreshMe();
    mailOf(*sp).open = nullptr;
    // Drops a message request still under way, which would otherwise open a message again after
    // this closed it.
    ++mailOf(*sp).openSeq;
    mailReload(*sp);
  });
}

void mailStar(playScene& s, uint64_t id, bool star) {
  playScene* sp = &s;
  mailPost(s, "/api/messages/star", {{"id", id}, {"star", star}}, [sp, id, star](const json&) {
    mailTab& m = mailOf(*sp);
    // The reload renews only the list, so the open message is changed here. The id is compared
    // because another message may have been opened before the answer came.
    if (m.open.is_object() && mIdOf(m.open) == id) m.open["starred"] = star;
    mailReload(*sp);
  });
}

// The server is told the id; the name serves only for the question and the status line.
void mailBlock(playScene& s, int64_t id, const std::string& name) {
  playScene* sp = &s;
  confirm(lang::T("social_mail.block_s_their_messages_and_their", name), lang::Text("social_mail.block"), "danger",
          [sp, id, name] {
            mailPost(*sp, "/api/messages/block", {{"player_id", id}},
                 [sp, name](const json&) { mailGood(*sp, lang::T("social_mail.s_is_blocked", name)); });
          });
}

void mailUnblock(playScene& s, int64_t id, const std::string& name) {
  playScene* sp = &s;
  mailPost(s, "/api/messages/unblock", {{"player_id", id}}, [sp, name](const json&) {
    mailGood(*sp, lang::T("social_mail.s_is_no_longer_blocked", name));
    // Fetches the block list again, which also brings it to the front if the player had left it.
    mailBlocked(*sp);
  });
}

void mailBlocked(playScene& s) {
  mailTab& m = mailOf(s);
  m.showBlk = true;
  m.open = nullptr;
  // A message still on its way must not open while the block list is showing.
  ++m.openSeq;
  m.compose = false;
  playScene* sp = &s;
  rest(s, "GET", "/api/messages/blocked", nullptr, [sp](const std::expected<json, game::Failure>& r) {
    if (!r) return mailBad(*sp, restMsg(r.error()));
    mailTab& mm = mailOf(*sp);
    mm.blocked.clear();
    // An entry that is no object is kept as an empty one, so each can be read as an object.
    for (const json& e : ja(loose::at(*r, "blocked"))) mm.blocked.push_back(e.is_object() ? e : json::object());
  });
}

void mailClaim(playScene& s, uint64_t id) {
  mailTab& m = mailOf(s);
  // Every click sends a claim; the note tells the answer that came last.
  m.claimFor = id;
  playScene* sp = &s;
  const json req = {{"id", id}};
  rest(s, "POST", "/api/messages/claim", &req, [sp, id](const std::expected<json, game::Failure>& r) {
    mailTab& mm = mailOf(*sp);
    // A later claim of another message owns the note now.
    if (mm.claimFor != id) {
      if (r) sp->refreshMe();
      return;
    }
    if (!r) {
      mm.claimNote = restMsg(r.error());
      mm.claimBad = true;
      return;
    }
    std::tie(mm.claimNote, mm.claimBad) = claimNoteOf(loose::at(*r, "data"));
    sp->refreshMe();
    // Reads the message again so that its reward shows the state after the claim; this reloads the
    // list too.
    mailRead(*sp, id);
  });
}

// Has to run before the kit's own input, because skipTab tells the kit to leave this press alone.
// It acts only on social tab 1 with the composer open and no modal on top.
void mailTabKey(playScene& s) {
  mailTab& m = mailOf(s);
  socialState& st = socialOf(s);
  if (panelOf(s).soc.tab != 1 || !m.compose || kit.modalOn()) return;
  const auto [pressed, back] = tabKey ? tabKey() : std::pair{keyJust(engine::Key::Tab), engine::shiftHeld()};
  if (!pressed) return;
  std::vector<std::string> stops;
  // An answer and a group message have no recipient stop, so Tab goes between title and body only.
  if (m.replyTo == 0 && m.mode.empty()) stops.push_back("mail.to");
  stops.push_back("mail.title");
  stops.push_back("");  // the body
  // Stays -1 when no stop of the composer has the focus; the press is then left to the kit.
  int cur = -1;
  if (st.area == &m.body) cur = static_cast<int>(stops.size()) - 1;
  else
    for (size_t i = 0; i + 1 < stops.size(); ++i)
      if (!kit.focus.empty() && kit.focus == stops[i]) cur = static_cast<int>(i);
  if (cur < 0) return;
  const int n = static_cast<int>(stops.size());
  // The extra + n is needed because C++ gives a negative remainder: with three stops, back from 0
  // is -1, then 2. Forward from 2 gives 0.
  const int next = ((cur + (back ? -1 : 1)) % n + n) % n;
  kit.skipTab = true;
  // The body is no kit field, so its stop is the empty name and its focus lives in st.area. Each
  // branch clears the other kind of focus, or two places would hold it at once.
  if (stops[static_cast<size_t>(next)].empty()) {
    kit.focus.clear();
    st.area = &m.body;
    m.body.focused = true;
  } else {
    st.area = nullptr;
    m.body.focused = false;
    kit.focusOn(stops[static_cast<size_t>(next)]);
  }
}

// All six actions are returned in a fixed order, and one that doesn't apply is disabled rather
// than left out. The run functions hold copies of what they need from o, so they still work after
// a reload has replaced the record.
std::vector<mailAction> mailActions(playScene& s, const json& o) {
  const mailTab& m = mailOf(s);
  const bool inbox = m.box == "inbox";
  const uint64_t id = mIdOf(o);
  const std::string title = loose::text(o, "title"), from = loose::text(o, "from");
  const json& reward = loose::at(o, "reward");
  const bool starred = loose::flag(o, "starred");
  const int64_t fromID = chatInt(loose::at(o, "from_id"));
  playScene* sp = &s;
  std::vector<mailAction> out;
  out.push_back({"reply", lang::Text("social_mail.reply"), inbox && !loose::flag(o, "no_reply"), "good",
                 [sp, from, title, id] { mailWrite(*sp, from, replyTitle(title), id); }});
  // A message that carries a reward object with anything in it can't be deleted from here.
  out.push_back({"delete", lang::Text("social_mail.delete"), !reward.is_object() || reward.empty(), "danger",
                 [sp, id, title] { mailDelete(*sp, id, title); }});
  out.push_back({"star", lang::Text(starred ? "social_mail.unstar" : "social_mail.star"), inbox, "",
                 [sp, id, starred] { mailStar(*sp, id, !starred); }});
  out.push_back({"unread", lang::Text("social_mail.mark_unread"), inbox, "", [sp, id] { mailMarkUnread(*sp, id); }});
  out.push_back({"copy", lang::Text("social_mail.copy_text"), true, "", [sp, body = loose::text(o, "body")] {
                   clipSet(body);
                   mailGood(*sp, lang::Text("social_mail.copied"));
                 }});
  // The sender's id must lie from 1 to 4294967039 and the name must not be one of the protected
  // ones; either test alone is enough to disable blocking.
  out.push_back({"block", lang::Text("social_mail.block_sender"),
                 inbox && fromID > 0 && fromID < mailReservedIds && !unblockableName(from), "danger",
                 [sp, fromID, from] { mailBlock(*sp, fromID, from); }});
  return out;
}

}  // namespace qm::desk
