// The notices tab: the server's notice log turned into chat lines, the read
// mark, clearing, and the unread count without switched-off kinds.
#include "internal/desk/play/noticetab.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/play/notice_text.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/notify.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Requests the server's notice log, keeps it as chat lines under this key, moves the read mark and
// works out the unread count. loadNotices numbers its requests so that answers arriving out of
// order cannot replace newer lines, and noticeTabTick repeats it while the tab is open.
// noticeUnreadAll decodes the same log separately, because the server's own count includes kinds
// that are switched off, and caches its result in navState. Answers come back through callbacks of
// s.command, which update the scene.
constexpr const char* noticesKey = "notices";

struct noticeLog {
  std::vector<game::Notice> notices;  // oldest first
  // Notices with a higher ID are unread; it stays 0 when the answer has no "read_to".
  uint64_t readTo = 0;
};

// Decodes the answer of "notice_log"; false when a key has the wrong type.
bool readNoticeLog(const std::string& raw, noticeLog& out) {
  json d = jsontext::Parse(raw);
  if (!d.is_object()) return false;
  // Filled aside and moved out only at the end, so a malformed answer leaves the caller's log
  // untouched.
  noticeLog log;
  if (auto it = d.find("read_to"); it != d.end() && !it->is_null()) {
    // A non-negative number is accepted whether the JSON value holds it as signed or unsigned; -1
    // or 1.5 rejects the whole answer.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0)) return false;
    log.readTo = it->get<uint64_t>();
  }
  if (auto it = d.find("notices"); it != d.end() && !it->is_null()) {
    if (!it->is_array()) return false;
    for (const json& v : *it) {
      if (!v.is_object()) return false;
      game::Notice n;
      // A missing or null key keeps the field's default and counts as success; only a value that
      // is not an integer fails.
      auto intOf = [&](const char* k, auto& dst) {
        auto f = v.find(k);
        if (f == v.end() || f->is_null()) return true;
        if (!f->is_number_integer()) return false;
        dst = f->get<std::remove_reference_t<decltype(dst)>>();
        return true;
      };
      if (!intOf("id", n.ID) || !intOf("at_ms", n.AtMS) || !intOf("count", n.Count)) return false;
      if (auto k = v.find("kind"); k != v.end() && !k->is_null()) {
        if (!k->is_string()) return false;
        n.Kind = k->get<std::string>();
      }
      if (auto p = v.find("params"); p != v.end() && !p->is_null()) {
        if (!p->is_object()) return false;
        // Notice carries its parameters as text, so the object is written back to JSON for the
        // sentence code to parse again.
        n.Params = p->dump();
      }
      log.notices.push_back(std::move(n));
    }
  }
  out = std::move(log);
  return true;
}

bool noticeKindOn(playScene& s, std::string_view kind) { return !s.notify || inGameOn(*s.notify, kind); }

// Sets the player record's unread count to 0 until the server sends its own.
void noticeUnreadZero(playScene& s) {
  std::lock_guard lk(s.mu);
  if (s.me && s.me->NoticeUnread != 0) {
    // The record is shared, so a changed copy replaces it; a holder of the old pointer keeps
    // reading an unchanged record.
    auto copy = std::make_shared<game::Player>(*s.me);
    copy->NoticeUnread = 0;
    s.me = std::move(copy);
  }
}

}  // namespace

void loadNotices(playScene& s) {
  chatTab& c = s.nav.chat;
  if (c.key.empty()) c.key = "global";
  // Counted from the request rather than the answer, so a failed load also waits its turn before
  // the next one.
  s.nav.noteAt = navClock();
  // If requests 4 and 5 are out and 5 is answered first, noteShown becomes 5 and the answer to 4
  // is dropped.
  const uint64_t seq = ++s.nav.noteSent;
  s.command("notice_log", json::object(), [&s, seq](const game::Result& r) {
    noticeLog log;
    if (!r.OK || !readNoticeLog(r.Data, log)) return;
    // An answer older than one already shown would bring back old lines.
    if (seq < s.nav.noteShown) return;
    s.nav.noteShown = seq;
    std::vector<chatMsg> lines;
    for (const game::Notice& n : log.notices) {
      if (!noticeKindOn(s, n.Kind)) continue;
      std::string text = noticeChatText(n);
      if (text.empty()) continue;
      chatMsg m;
      m.ID = n.ID;
      m.Text = std::move(text);
      m.At = n.AtMS;
      lines.push_back(std::move(m));
    }
    chatTab& c = s.nav.chat;
    const size_t before = c.msgs[noticesKey].size();
    const size_t after = lines.size();
    c.msgs[noticesKey] = std::move(lines);
    c.more[noticesKey] = false;
    c.loaded[noticesKey] = true;
    // The lines are stored for whichever tab is open, but the read mark moves only while this one
    // is selected.
    if (c.key != noticesKey) return;
    if (!c.noticeSet) {
      // Keeps the read mark from before notice_read moves it; noticeSet stops later reloads from
      // overwriting it.
      c.noticeSince = log.readTo;
      c.noticeSet = true;
    }
    if (after > before) c.bottom = true;
    // Uses the full log, not the filtered lines, so hidden kinds are marked read too. With
    // read_to=40 and a last ID of 42, the target sent is 42.
    if (!log.notices.empty() && log.readTo < log.notices.back().ID) {
      s.command("notice_read", json{{"target", log.notices.back().ID}}, nullptr);
      noticeUnreadZero(s);
    }
  });
}

void noticeTabTick(playScene& s) {
  const chatTab& c = s.nav.chat;
  if (c.key != noticesKey || c.collapsed) return;
  if (s.nav.noteAt && navClock() - *s.nav.noteAt < 5s) return;
  loadNotices(s);
}

void clearNotices(playScene& s) {
  dialog d;
  d.title = lang::Text("chat_overlay.notices_clear_ask");
  d.lines = {lang::Text("chat_overlay.notices_clear_text")};
  d.buttons = {{lang::Text("chat_overlay.notices_clear"),
                [&s] {
                  s.command("notice_clear", json::object(), [&s](const game::Result& r) {
                    if (!r.OK) {
                      s.sayBad(game::Sentence(r));
                      return;
                    }
                    // The lines go only once the server has agreed; a refusal leaves them in place
                    // and shows its reason.
                    s.nav.chat.msgs[noticesKey].clear();
                    s.nav.chat.loaded[noticesKey] = true;
                    noticeUnreadZero(s);
                  });
                }},
               {lang::Text("confirm.cancel"), nullptr}};
  s.dlg = std::make_shared<dialog>(std::move(d));
}

int noticeUnreadAll(playScene& s) {
  auto p = s.player();
  if (!p) return 0;
  const bool allOn = std::all_of(notifyKinds.begin(), notifyKinds.end(), [&](std::string_view k) { return noticeKindOn(s, k); });
  // With every kind on, the server's count already fits and no request is needed.
  if (allOn) return p->NoticeUnread;
  noticeFilter& f = s.nav.noticeF;
  const int n = p->NoticeUnread;
  if (n == 0) {
    // Drops the cached count, so the next unread notice leads to a fresh one.
    f.ok = false;
    return 0;
  }
  const auto now = navClock();
  // One request at a time, at least 15 s apart, and only when there is no valid count or the
  // server's number has changed. A failed request is held to the same gap.
  if (!f.busy && (!f.ok || n != f.server) && (!f.at || now - *f.at >= 15s)) {
    f.busy = true;
    f.at = now;
    s.command("notice_log", json::object(), [&s, n](const game::Result& r) {
      noticeFilter& f = s.nav.noticeF;
      f.busy = false;
      noticeLog log;
      if (!r.OK || !readNoticeLog(r.Data, log)) return;
      int count = 0;
      for (const game::Notice& x : log.notices)
        if (x.ID > log.readTo && noticeKindOn(s, x.Kind) && !noticeText(x).empty()) ++count;
      f.unread = count;
      // Stores the number the request started from, so a change while it was under way leads to
      // another count.
      f.server = n;
      f.ok = true;
    });
  }
  // A cached 5 is cut to 2 once the server reports 2; until a first count succeeds the result is
  // 0.
  return f.ok ? std::min(p->NoticeUnread, f.unread) : 0;
}

}  // namespace qm::desk
