/*
 * Draws the alert page anew on each frame and starts a list read when the key of the wanted list
 * differs from filter. Emptying filter is therefore how the code asks for fresh data: the search
 * buttons, the tab's hooks and a successful action do it, and a later draw sends the request. A
 * reply has to pass the poller and then the key comparison in apply before it may touch the rows.
 * The normal list and a storm's folded alerts share the same rows, selection and paging mark, and
 * rollup decides which of the two is shown.
 */
#include "internal/desk/console/frame/alertbook.h"

#include <fmt/core.h>

#include <ctime>

#include "core/auth/path.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Longer than the 30 s refresh, so a slow read can still be waiting when the next one starts; the
// poller then drops the older reply.
constexpr auto kBookTimeout = std::chrono::seconds(45);

// The first text of each pair is the value that goes into the query. An empty one sends no
// parameter, which is how both states are asked for.
const std::vector<opt> kStatusOpts = {{"open", "Open alerts"}, {"resolved", "History (resolved)"}, {"", "Open and resolved"}};
const std::vector<opt> kSourceOpts = {
    {"", "Events and conditions"}, {"event", "Events (something happened)"}, {"live", "Conditions (something lasts)"}};

// A button noted under its own label.
bool bookButton(pane& p, std::string_view label, bool enabled = true, std::string_view kind = "") {
  return notedButton(p, label, label, enabled, kind);
}

std::string whoWhere(const json& a) {
  std::string u = js(inv::key(a, "username")), w = js(inv::key(a, "world_name"));
  if (!u.empty() && !w.empty()) return u + " / " + w;
  return u.empty() ? w : u;
}

}  // namespace

trow alertBookRow(const json& a, const std::string& sel) {
  std::string id = js(inv::key(a, "id"));
  // Only the exact text "resolved" counts; an alert with another status, or none, is shown as
  // open.
  bool resolved = js(inv::key(a, "status")) == "resolved";
  std::string what = js(inv::key(a, "title"));
  if (int64_t n = wholeOf(jn(inv::key(a, "count"))); n > 1) what += fmt::format(" x{}", n);
  trow r;
  r.cells = {{.t = id},
             {.t = resolved ? "Resolved" : "Open", .c = resolved ? colDim : colText},
             {.t = what},
             {.t = whoWhere(a)},
             {.t = alertDetailCell(js(inv::key(a, "detail")))},
             {.t = alertWhen(jn(inv::key(a, "at")))}};
  // The test for an empty sel keeps a row without an id from looking selected when nothing is.
  r.sel = !sel.empty() && id == sel;
  r.fresh = !resolved;
  return r;
}

std::string alertWhen(double ms) {
  int64_t whole = wholeOf(ms);
  // Integer division cuts towards zero, so a time before 1970 with a broken second must go one
  // second further down: -1500 gives -1 with remainder -500, hence -2, while -2000 stays -2.
  std::time_t t = static_cast<std::time_t>(whole / 1000 - (whole % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

std::string alertDetailCell(std::string_view detail) {
  std::string s;
  s.reserve(detail.size());
  for (size_t i = 0; i < detail.size(); ++i) {
    char c = detail[i];
    if (c == '\r' && i + 1 < detail.size() && detail[i + 1] == '\n') continue;  // one break, one blank
    s += c == '\n' || c == '\r' ? ' ' : c;
  }
  // Counted after the line breaks were folded, and in characters rather than bytes. A text of
  // exactly 70 stays whole.
  if (utf8::count(s) > 70) {
    std::vector<size_t> at = utf8::starts(s);
    // at[69] is the byte where the 70th character starts, so the cut never splits a character: 71
    // letters of two bytes each are cut at byte 138, leaving 69.
    s.resize(at[69]);
  }
  return s;
}

// Whatever selects a list must be part of this key, or a change to it would not start a read. The
// paging mark is left out on purpose: an older page belongs to the same list. The separators keep
// the key from being empty, so an emptied filter never matches it.
std::string alertBookTab::key(std::string_view status, std::string_view source) const {
  return fmt::format("{}|{}|{}|{}", status, source, query, rollup);
}

formValues alertBookTab::readQuery(const std::string& status, const std::string& source, bool more) const {
  formValues q{{"limit", {"100"}}};
  if (!rollup.empty())
    q["rollup"] = {rollup};
  else if (!status.empty())
    q["status"] = {status};
  if (!source.empty()) q["source"] = {source};
  if (!query.empty()) q["q"] = {query};
  if (more) q["before"] = {next};
  return q;
}

void alertBookTab::read(adminScene& s, const std::string& status, const std::string& source, bool more) {
  std::string k = key(status, source);
  // Set before the request goes out; otherwise the next frame would see a differing key and send
  // the same read again.
  filter = k;
  at = std::chrono::steady_clock::now();
  std::string path = "/api/admin/alert-book" + formQuery(readQuery(status, source, more));
  std::uint64_t n = pl.begin(at, k);
  s.callT(kBookTimeout, "GET", path, std::nullopt, [this, k, more, n](adminReply r) {
    // The number n tells this read from a newer one even when both have the same key, which the
    // comparison in apply could not do.
    if (!pl.accept(n, r.has_value())) return;
    if (r)
      apply(k, more, &*r, {});
    else
      apply(k, more, nullptr, adminError(r.error()));
  });
}

bool alertBookTab::stale(std::chrono::steady_clock::time_point now) const {
  // The comparison is strict: at exactly 30 s the list is not yet stale.
  return loaded && now - at > pl.period;
}

// A null reply means the read failed. The rows, the paging mark and the totals then stay as they
// were, and loaded is still set, so the page shows the error rather than "Loading...".
void alertBookTab::apply(const std::string& k, bool more, const json* reply, const std::string& failure) {
  if (k != filter) return;  // a reply for a filter no longer shown
  loaded = true;
  if (!reply) {
    err = failure;
    return;
  }
  err.clear();
  // A first page replaces the list and an older page is appended: 100 rows and then 34 make 134. A
  // refresh reads the first page, so it takes the list back to 100.
  if (!more) rows.clear();
  // An entry that is not an object becomes an empty one, so the row code can look up keys in each
  // entry.
  for (const json& e : ja(inv::key(*reply, "alerts"))) rows.push_back(e.is_object() ? e : json::object());
  next = js(inv::key(*reply, "next"));
  open = wholeOf(jn(inv::key(*reply, "open")));
  resolve = wholeOf(jn(inv::key(*reply, "resolved")));
}

void alertBookTab::act(adminScene& s, const std::string& id, const std::string& verb, json body, std::string doneText) {
  auto seg = auth::pathSeg(id);
  // An id that cannot be one path segment, such as "..", ends here with the error shown and
  // nothing sent.
  if (!seg) {
    msg = seg.error().text();
    bad = true;
    return;
  }
  s.callT(kBookTimeout, "POST", "/api/admin/alert-book/" + *seg + "/" + verb, std::move(body),
          posted(s, [this] { return postLine{nullptr, &msg, &bad}; }, std::move(doneText),
                 [this](const json&) { filter.clear(); }));
}

void alertBookTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "alerts", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Alerts");
  p.text(
      "Every alert is kept. Open ones also show in the red bar at the top; resolving one removes it from both. A "
      "condition that lasts (a staff member away, a machine near its limit) closes by itself when it ends.",
      14, colText);
  if (!rollup.empty()) {
    p.h3("Folded alerts of " + rollup);
    p.dim(
        "More alerts of one kind than can be listed one by one were raised within an hour. Each is kept in full; "
        "they are read here, not in the lists.");
    if (bookButton(p, "Back to the alerts")) {
      rollup.clear();
      // The selection belongs to the list being left, so it is dropped along with it.
      sel.clear();
      filter.clear();
    }
    p.nl();
    // Status and source play no part in the folded view, but a search in force stays in the key
    // and in the query.
    if (key("", "") != filter) read(s, "", "", false);
    listAndDetail(s, p, "", "");
    p.end();
    return;
  }
  std::string status = p.dropdown("al.status", "Show", kStatusOpts, "open").value;
  std::string source = p.dropdown("al.source", "Kind", kSourceOpts, "").value;
  desk::field& q = p.input("al.q", "Search", 220, 100);
  if (bookButton(p, "Search")) {
    // Typing alone changes nothing: the box counts once Search is pressed, without its outer
    // blanks. Emptying filter makes the button read again even when the text is the same.
    query = std::string(trimSpace(q.value));
    filter.clear();
  }
  if (!query.empty() && bookButton(p, "Clear search")) {
    query.clear();
    kit.setValue("al.q", "");
    filter.clear();
  }
  p.nl();
  // A new filter reads at once, also while an older read is under way (whose
  // reply is then dropped).
  if (key(status, source) != filter) read(s, status, source, false);
  if (!err.empty()) {
    p.text(err, 14, colBad);
  } else if (loaded) {
    p.dim(fmt::format("{} open, {} resolved in all.", open, resolve));
    listAndDetail(s, p, status, source);
  } else {
    p.dim("Loading...");
  }
  p.end();
}

void alertBookTab::listAndDetail(adminScene& s, pane& p, const std::string& status, const std::string& source) {
  // The folded view calls this without looking at err or loaded first, so both are tested here as
  // well.
  if (!err.empty()) {
    p.text(err, 14, colBad);
    return;
  }
  if (!loaded) {
    p.dim("Loading...");
    return;
  }
  if (rows.empty()) {
    p.dim("No alerts match.");
  } else {
    std::vector<trow> table;
    table.reserve(rows.size());
    for (const json& a : rows) table.push_back(alertBookRow(a, sel));
    tableClick c = p.table({"Alert", "State", "What", "Who / where", "Details", "Raised"},
                           {0.12, 0.08, 0.20, 0.15, 0.31, 0.14}, table);
    // The id is kept rather than the row number, so the selection follows its alert when a refresh
    // moves the rows. The detail below changes in this same frame, the highlight in the next, as
    // the table is already built.
    if (c.row >= 0 && c.row < static_cast<int>(rows.size())) sel = js(inv::key(rows[c.row], "id"));
  }
  // Disabled while a read is under way, so a second click cannot ask for the same older page and
  // append it twice.
  if (!next.empty() && bookButton(p, "Show older", !pl.busy)) read(s, status, source, true);
  p.nl();
  for (const json& a : rows)
    if (!sel.empty() && js(inv::key(a, "id")) == sel) {
      detail(s, p, a);
      // detail shows the status line itself, hence the return. When the selected id is not among
      // the rows, no detail is drawn and the line below shows the last result.
      return;
    }
  p.status(msg, bad);
}

void alertBookTab::detail(adminScene& s, pane& p, const json& a) {
  std::string id = js(inv::key(a, "id"));
  p.h3(id + ": " + js(inv::key(a, "title")));
  p.text(js(inv::key(a, "detail")), 14, colText);
  if (auto u = js(inv::key(a, "username")); !u.empty()) p.kv("Player", u);
  if (auto w = js(inv::key(a, "world_name")); !w.empty()) p.kv("World", w);
  p.kv("Raised", alertWhen(jn(inv::key(a, "at"))));
  int64_t count = wholeOf(jn(inv::key(a, "count")));
  if (count > 1)
    p.kv("Happened", fmt::format("{} times, the latest {}", count, alertWhen(jn(inv::key(a, "last")))));
  if (js(inv::key(a, "source")) == "live") p.kv("Kind", "A condition that lasts");
  // Only a JSON true counts, not a text or a number. For a storm, count is the number of alerts it
  // folds.
  if (inv::key(a, "storm") == true) {
    p.kv("A storm", fmt::format("it folds {} alerts", count));
    if (bookButton(p, "Show the folded alerts")) {
      // The next draw sees rollup set and turns to the folded view; the emptied filter makes it
      // read that list.
      rollup = id;
      sel.clear();
      filter.clear();
    }
  }
  if (auto prev = js(inv::key(a, "prev")); !prev.empty()) p.kv("Earlier alert", prev);
  bool resolved = js(inv::key(a, "status")) == "resolved";
  if (resolved) {
    std::string by = inv::key(a, "cleared") == true ? "it ended on its own" : js(inv::key(a, "resolved_by_name"));
    p.kv("Resolved", alertWhen(jn(inv::key(a, "resolved_at"))) + " by " + by);
    if (auto note = js(inv::key(a, "note")); !note.empty()) p.kv("Note", note);
  }
  p.h3("Comments");
  const json& comments = inv::key(a, "comments");
  if (ja(comments).empty()) p.dim("No comments yet.");
  for (const json& c : ja(comments)) {
    const json o = c.is_object() ? c : json::object();
    p.dim(alertWhen(jn(inv::key(o, "at"))) + "  " + js(inv::key(o, "by_name")));
    p.text(js(inv::key(o, "text")), 14, colText);
  }
  p.gap(4);
  desk::field& comment = p.input("al.comment", "Add a comment", 520, 2000);
  // An own copy of the trimmed text, as the box is emptied before the text is posted. Blanks alone
  // leave it empty and the button disabled.
  std::string text(trimSpace(comment.value));
  // Without two-factor sign-in the refusal comes before anything is sent,
  // and the comment and the note stay in their boxes.
  const std::string refused = s.changeRefusal();
  if (bookButton(p, "Add comment", !text.empty(), "good")) {
    if (!refused.empty()) {
      msg = refused;
      bad = true;
    } else {
      kit.setValue("al.comment", "");
      act(s, id, "comment", {{"text", text}}, "Comment added.");
    }
  }
  p.nl();
  desk::field& noteBox = p.input("al.note", "Note (optional)", 420, 1000);
  std::string note(trimSpace(noteBox.value));
  // One box serves both actions, and only the button that fits the alert's state is drawn. The
  // note may be empty and is then sent as "".
  if (!resolved ? bookButton(p, "Mark resolved", true, "good") : bookButton(p, "Reopen")) {
    if (!refused.empty()) {
      msg = refused;
      bad = true;
    } else {
      kit.setValue("al.note", "");
      if (!resolved)
        act(s, id, "resolve", {{"note", note}}, id + " is resolved.");
      else
        act(s, id, "reopen", {{"note", note}}, id + " is open again.");
    }
  }
  p.nl();
  p.status(msg, bad);
}

void installAlertBook() {
  // Each console gets its own record, and the hooks below test for it before use.
  addAreaRecords([](adminScene& s) { s.alertbk = std::make_shared<alertBookTab>(); });
  // Opening the tab forces a fresh read, even if the filters are unchanged.
  adminTabs[tabAlerts].open = [](adminScene& s) {
    if (s.alertbk) s.alertbk->filter.clear();
  };
  // The tick sends nothing itself: it empties filter and leaves the read to draw, which knows the
  // chosen status and source.
  adminTabs[tabAlerts].tick = [](adminScene& s) {
    if (s.alertbk && s.alertbk->stale(std::chrono::steady_clock::now())) s.alertbk->filter.clear();
  };
  adminTabs[tabAlerts].draw = [](adminScene& s, Image& dst, rect area) {
    if (s.alertbk) s.alertbk->draw(s, dst, area);
  };
}

}  // namespace qm::desk
