/*
 * Shows the email addresses whose mail bounced or was reported as spam, and lets staff lift a
 * suppression by giving a reason. Each frame draw reads the controls and compares their key with
 * filter, the key of the last read; a difference starts a new read. Clearing filter is therefore
 * how the search buttons, the timer, the opening of the tab and a finished re-enrolment ask for a
 * fresh list. Replies arrive later through a weak pointer to the scene's record and are dropped
 * when the key has changed meanwhile. The opened entry is remembered by its id, so it survives a
 * reload of the rows.
 */
#include "internal/desk/console/accounts/bounces.h"

#include <memory>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

using nlohmann::json;

// Applies to reading the list and to the re-enrolment request alike.
constexpr auto kBouncesTimeout = std::chrono::seconds(45);
constexpr const char* kBase = "/api/admin/email-bounces";

std::string bounceWhen(const json& e, const char* k) { return alertWhen(loose::number(e, k)); }

// The seven cells must keep the order of the headings and widths in draw. The colour depends on
// the "suppressed" member alone, and only a real true makes it red, while the words beside it look
// at "state" first.
trow suppressedRow(const json& e) {
  trow r;
  r.cells = {{.t = loose::text(e, "email")},
             {.t = loose::text(e, "kind_text")},
             {.t = loose::text(e, "system")},
             {.t = loose::text(e, "username")},
             {.t = bounceStateWords(e), .c = inv::key(e, "suppressed") == json(true) ? colBad : colDim},
             {.t = bounceReasonWords(loose::text(e, "reason"))},
             {.t = bounceWhen(e, "last")}};
  return r;
}

// Matches the second set of headings in draw. The reason is shortened for its column; drawEntry
// shows it in full.
trow reenrolledRow(const json& e) {
  trow r;
  r.cells = {{.t = loose::text(e, "email")},
             {.t = loose::text(e, "kind_text")},
             {.t = loose::text(e, "system")},
             {.t = loose::text(e, "username")},
             {.t = loose::text(e, "reenrolled_by_name")},
             {.t = cut59(loose::text(e, "reenrol_reason"))},
             {.t = bounceWhen(e, "reenrolled_at")}};
  return r;
}

}  // namespace

// Optional members are left out when empty, not sent blank. The view "suppressed" with the search
// "rook" and all ticked gives limit=100, view=suppressed, q=rook and all=1.
formValues bounceQuery(std::string_view view, std::string_view query, bool all, std::string_view archive,
                       std::string_view before) {
  formValues v{{"limit", {"100"}}, {"view", {std::string(view)}}};
  if (!query.empty()) {
    v["q"] = {std::string(query)};
    // Goes only with a search: without one the tick changes nothing in the request.
    if (all) v["all"] = {"1"};
  }
  if (!archive.empty()) v["archive"] = {std::string(archive)};
  if (!before.empty()) v["before"] = {std::string(before)};
  return v;
}

// A reason not listed here is shown as the server sent it, so a new one stays visible.
// bounceHoldWords does the same with holds.
std::string bounceReasonWords(std::string_view reason) {
  if (reason == "soft") return "3 soft bounces";
  if (reason == "complaint") return "Spam complaint";
  if (reason == "permanent") return "Permanent bounce";
  return std::string(reason);
}

std::string bounceHoldWords(std::string_view hold) {
  if (hold == "held") return "on hold (it can try again)";
  if (hold == "unusable") return "not usable (both emails failed)";
  if (hold == "must_change") return "on hold: it must give a different email";
  if (hold == "second_chance") return "on hold, in its second chance";
  if (hold == "changed_pending") return "on hold: waiting for the new email to be verified";
  return std::string(hold);
}

// The state goes before the flag: a "reenrolled" entry reads "No (re-enrolled)" even if its
// "suppressed" member is true. Any state but these two is decided by the flag.
std::string bounceStateWords(const json& e) {
  const std::string state = loose::text(e, "state");
  if (state == "reenrolled") return "No (re-enrolled)";
  if (state == "second_chance") return "Yes (second chance)";
  return inv::key(e, "suppressed") == json(true) ? "Yes" : "No";
}

// Walks the server's list backwards, so "2023", "2024" is offered as Archive 2024, then Archive
// 2023. The empty value stands first for the current lists; bounceQuery then sends no archive.
std::vector<opt> bounceArchiveOpts(const std::vector<std::string>& archives) {
  std::vector<opt> out{{"", "Current lists"}};
  for (auto it = archives.rbegin(); it != archives.rend(); ++it) out.push_back({*it, "Archive " + *it});
  return out;
}

// Cuts at an offset from utf8::starts and not at a fixed byte, so that a character of several
// bytes is not split. A text is shortened only when at holds more than 61 entries, and then ends
// before at[59].
std::string cut59(std::string_view t) {
  const std::vector<size_t> at = utf8::starts(t);
  if (at.size() - 1 <= 60) return std::string(t);
  return std::string(t.substr(0, at[59]));
}

// Everything that selects a list is in the key, for example "suppressed|rook||false". The bars
// keep it from ever being empty, so a cleared filter always differs from it and makes draw read.
std::string emailBounceTab::keyOf(std::string_view view) const {
  return fmt::format("{}|{}|{}|{}", view, query, archive, all ? "true" : "false");
}

// With more set, asks for the page after the rows held, using the next mark of the last reply;
// otherwise starts from the first page.
void emailBounceTab::read(adminScene& s, const std::string& view, bool more) {
  // Set when the request starts, not when it is answered: draw compares it every frame and would
  // otherwise send a new request each time until the reply came.
  filter = keyOf(view);
  const auto now = poller::clock::now();
  at = now;
  const std::string path = kBase + formQuery(bounceQuery(view, query, all, archive, more ? next : ""));
  const std::uint64_t n = pl.begin(now, filter);
  // The request must not keep the record alive; a reply that finds it gone does nothing.
  std::weak_ptr<emailBounceTab> me = s.emailbk;
  s.callT(kBouncesTimeout, "GET", path, std::nullopt, [me, n, key = filter, more](adminReply r) {
    auto t = me.lock();
    // accept stands before the key comparison, so the poller hears of the outcome even when the
    // reply belongs to a list no longer chosen.
    if (!t || !t->pl.accept(n, r.has_value()) || t->filter != key) return;
    // Set on a failure too, so that "Loading..." ends and tick can ask again.
    t->loaded = true;
    if (!r) {
      // The rows stay as they were, but draw shows the error in their place until a good reply
      // clears it. filter keeps its key, so the failed read is not repeated on every frame.
      t->err = adminError(r.error());
      return;
    }
    const json& d = *r;
    t->err.clear();
    // A first page replaces the rows; an older page is added below them.
    if (!more) t->rows.clear();
    // An entry that is no object becomes an empty one, which the row builders can read like the
    // others.
    for (const json& e : ja(inv::key(d, "entries"))) t->rows.push_back(e.is_object() ? e : json::object());
    t->next = js(inv::key(d, "next"));
    t->suppress = wholeOf(jn(inv::key(d, "suppressed")));
    t->reenrol = wholeOf(jn(inv::key(d, "reenrolled")));
    t->amazon = inv::key(d, "amazon_cleared_automatically") == json(true);
    t->listen = inv::key(d, "listening") == json(true);
    t->heldBack = wholeOf(jn(inv::key(d, "held_back")));
    // An archive's reply keeps the list of archives the current lists gave.
    if (t->archive.empty()) {
      t->archives.clear();
      for (const json& a : ja(inv::key(d, "archives"))) t->archives.push_back(js(a));
    }
  });
}

// Only marks the list as stale; the reading is left to draw, which knows the chosen view. That
// read starts at the first page, so rows added by "Show older" go when its reply arrives. An empty
// filter already has a read coming.
void emailBounceTab::tick() {
  if (loaded && !filter.empty() && pl.due(poller::clock::now(), filter)) filter.clear();
}

void emailBounceTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "emailbounces", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  // draw returns from several places; the destructor ends the pane on each of them.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  p.h2("Email bounces");
  p.text(
      "When mail to an address bounces, or the receiver calls it spam, the address is suppressed: no mail goes to "
      "it, the player's email is marked not verified and the account is on hold until a working address is "
      "verified. You can remove a suppression here; you must say why.",
      14, colText);
  p.nl();
  if (!listen)
    p.textBlock("This server is not listening for Amazon's notices yet, so nothing new will appear here.", 14, colBad);
  if (loaded && !amazon)
    p.dim(
        "Amazon's own suppression list is NOT cleared by this server when you remove a suppression: clear the "
        "address in the Amazon console too, or the next mail to it will bounce again.");

  static const std::vector<opt> views = {{"suppressed", "Suppressed emails"}, {"reenrolled", "Re-enrolled emails"}};
  const std::string view = p.dropdown("qm.view", "List", views, "suppressed").value;
  p.input("qm.q", "Search", 240, 100);
  if (notedButton(p, "Search", "qm.search")) {
    // The typed text becomes the query only on this press, so typing alone starts no read.
    query = std::string(trimSpace(kit.value("qm.q")));
    filter.clear();
  }
  if (!query.empty() && notedButton(p, "Clear search", "qm.clear")) {
    query.clear();
    kit.setValue("qm.q", "");
    filter.clear();
  }
  if (const bool a = p.checkbox("qm.all", "Search the archive too", false); a != all) {
    all = a;
    filter.clear();
  }
  // The list of archives is kept while an archive is shown; otherwise this choice would vanish and
  // with it the way back to the current lists.
  if (!archives.empty()) {
    const std::string chosen = p.dropdown("qm.archive", "Entries", bounceArchiveOpts(archives), "").value;
    if (chosen != archive) {
      archive = chosen;
      filter.clear();
    }
  }
  p.nl();
  // Must follow all the controls, so that one read covers every change made in this frame.
  if (keyOf(view) != filter) read(s, view, false);

  if (!err.empty()) return (void)p.textBlock(err, 14, colBad);
  if (!loaded) return p.dim("Loading...");
  p.dim(fmt::format("{} suppressed, {} re-enrolled; {} mails held back since the server started.", suppress, reenrol,
                    heldBack));
  if (rows.empty()) {
    p.dim("Nothing in this list.");
  } else {
    const bool reenrolled = view == "reenrolled";
    std::vector<trow> table;
    table.reserve(rows.size());
    for (const json& e : rows) {
      trow r = reenrolled ? reenrolledRow(e) : suppressedRow(e);
      // The selection is compared by id, since a reload or an older page can move rows. The test
      // for empty keeps entries without an id from all being marked.
      r.sel = !sel.empty() && loose::text(e, "id") == sel;
      table.push_back(std::move(r));
    }
    const tableClick hit =
        reenrolled ? p.table({"Email", "What it was for", "System", "Username", "Re-enrolled by", "Reason given", "When"},
                             {0.2, 0.14, 0.09, 0.11, 0.12, 0.22, 0.12}, table)
                   : p.table({"Email", "What it was for", "System", "Username", "Suppressed", "Why", "Last bounce"},
                             {0.22, 0.16, 0.1, 0.12, 0.14, 0.14, 0.12}, table);
    kit.note("emailbounces.end", p.abs(0, 0, p.w, 0));  // where the last row ends
    // table was filled from rows one to one, so the row clicked is also the index here. The bounds
    // also cover a frame without a hit.
    if (hit.row >= 0 && hit.row < static_cast<int>(rows.size())) sel = loose::text(rows[hit.row], "id");
  }
  if (!next.empty() && notedButton(p, "Show older", "qm.older")) read(s, view, true);
  p.nl();
  // An entry no longer in the rows is not drawn, though sel keeps its id. drawEntry shows the
  // message itself, so returning here keeps it from appearing twice.
  for (const json& e : rows)
    if (!sel.empty() && loose::text(e, "id") == sel) {
      const json entry = e;  // a reply may replace the rows while it is drawn
      return drawEntry(s, p, entry);
    }
  p.status(msg, bad);
}

void emailBounceTab::drawEntry(adminScene& s, pane& p, const json& e) {
  const std::string id = loose::text(e, "id");
  p.h3(id + ": " + loose::text(e, "email"));
  p.kv("What it was for", loose::text(e, "kind_text"));
  p.kv("Sent by", loose::text(e, "system"));
  if (const std::string u = loose::text(e, "username"); !u.empty()) p.kv("Username", u);
  p.kv("Why", bounceReasonWords(loose::text(e, "reason")));
  if (const std::string d = loose::text(e, "detail"); !d.empty()) p.kv("Amazon said", d);
  p.kv("First bounce", bounceWhen(e, "at"));
  // A single bounce is already told by the line above; a count of 3 reads "3 times, the latest"
  // and its time.
  if (const std::int64_t n = wholeOf(jn(inv::key(e, "count"))); n > 1)
    p.kv("Bounced", fmt::format("{} times, the latest {}", n, bounceWhen(e, "last")));
  p.kv("Suppressed", bounceStateWords(e));
  if (const std::string hold = loose::text(e, "hold"); !hold.empty()) p.kv("The account is", bounceHoldWords(hold));
  // This member, not "state", chooses the parts below: "reenrolled" shows who lifted the
  // suppression and why, "suppressed" offers the form, and anything else gets neither.
  const std::string status = loose::text(e, "status");
  if (status == "reenrolled") {
    p.kv("Re-enrolled", bounceWhen(e, "reenrolled_at") + " by " + loose::text(e, "reenrolled_by_name"));
    p.kv("Reason given", loose::text(e, "reenrol_reason"));
    if (const std::string c = loose::text(e, "cleared"); !c.empty()) p.kv("Amazon's own list", c);
  }
  p.h3("Remarks");
  const json remarks = ja(inv::key(e, "remarks"));
  if (remarks.empty()) p.dim("No remarks.");
  for (const json& raw : remarks) {
    const json m = raw.is_object() ? raw : json::object();
    p.dim(bounceWhen(m, "at") + "  " + loose::text(m, "by_name"));
    p.textBlock(loose::text(m, "text"), 14, colText);
  }
  if (status == "suppressed") {
    p.nl();
    p.gap(4);
    p.input("qm.reason", "Why is it being re-enrolled? (required)", 520, 400);
    // The minimum of five is counted after trimming and in characters, not bytes, so blanks around
    // "abc" do not help it.
    const std::string why(trimSpace(kit.value("qm.reason")));
    // mayChange comes last so that it is asked only on a press; it is handed msg and bad, the pair
    // that the status line at the end shows.
    if (notedButton(p, "Remove suppression", "qm.reenrol", utf8::count(why) >= 5, "good") &&
        mayChange(s, msg, bad)) {
      // The id becomes one segment of the path. If that fails nothing is sent, and the typed
      // reason stays in its field.
      auto seg = auth::pathSeg(id);
      if (!seg) {
        msg = "This entry has no id that can be sent.";
        bad = true;
      } else {
        // The reason goes with its request; a refusal leaves the entry open.
        kit.setValue("qm.reason", "");
        // On success the entry is closed and filter cleared, so the next draw reads the list
        // again, now without this entry among the suppressed. The message is written to the record
        // and outlives the closed entry.
        s.callT(kBouncesTimeout, "POST", std::string(kBase) + "/" + *seg + "/reenrol", json{{"reason", why}},
                posted(s.emailbk, [](emailBounceTab& t) { return postLine{nullptr, &t.msg, &t.bad}; },
                       id + " is re-enrolled; it moved to the Re-enrolled list.", [](emailBounceTab& t, const json&) {
                         t.sel.clear();
                         t.filter.clear();
                       }));
      }
    }
  }
  p.nl();
  p.status(msg, bad);
}

// Each scene gets its own record, shared so that read can hold it weakly. The hooks do nothing for
// a scene whose record is not there.
void installConsoleBounces() {
  addAreaRecords([](adminScene& s) { s.emailbk = std::make_shared<emailBounceTab>(); });
  // The next frame reads the list.
  adminTabs[tabEmailBounces].open = [](adminScene& s) {
    if (s.emailbk) s.emailbk->filter.clear();
  };
  adminTabs[tabEmailBounces].tick = [](adminScene& s) {
    if (s.emailbk) s.emailbk->tick();
  };
  adminTabs[tabEmailBounces].draw = [](adminScene& s, Image& dst, rect area) {
    if (s.emailbk) s.emailbk->draw(s, dst, area);
  };
}

}  // namespace qm::desk
