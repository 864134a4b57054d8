/*
 * Reads the list of requested deletions, draws it as a table whose rows lead to the account's
 * profile, and cancels a deletion from that profile. The installed hooks drive the tab: opening it
 * loads the list, the tick loads it again when the poller says it is due, and drawing uses what
 * the last reply left behind. The cancel action belongs to usersTab and goes from a prompt for a
 * reason through a POST to a fresh read of the profile.
 */
#include "internal/desk/console/accounts/deletions.h"

#include <memory>

#include <fmt/core.h>

#include "core/auth/account.h"
#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

using nlohmann::json;

// Used for the list read and for the cancel POST. It is longer than the 30 s refresh period, so a
// slow read can still be open when the next would fall due.
constexpr auto kDeletionsTimeout = std::chrono::seconds(45);
constexpr const char* kDeletionsPath = "/api/admin/deletions";

// Wall clock time, because it is compared with the server's timestamps; the pace of the reads uses
// poller::clock instead. If this machine's clock is off, the waits shown are off by as much.
std::int64_t deletionNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string unitsOf(std::int64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The cells must stay in the order of the headings in draw. Only a JSON true in "pending" marks
// the name; a missing value or a string does not.
trow deletionRow(const json& d, std::int64_t now) {
  std::string next = deletionNextText(d, now);
  trow r;
  r.cells = {cell{.t = js(inv::key(d, "username")), .warn = inv::key(d, "pending") == json(true)},
             cell{.t = js(inv::key(d, "text"))}, cell{.t = std::move(next)},
             cell{.t = fmtMs(jn(inv::key(d, "requested_at")))}};
  return r;
}

}  // namespace

std::string timeToWords(std::int64_t atMs, std::int64_t now) {
  const std::int64_t d = atMs - now;
  if (d <= 0) return "now";
  constexpr std::int64_t kMin = 60 * 1000, kHour = 60 * kMin, kDay = 24 * kHour;
  // All three round down. For 26 h 30 min, days is 1, hours is 26 - 24 = 2 and minutes is 30,
  // which reads "1 day 2 hours": minutes are dropped once a full day is left.
  const std::int64_t days = d / kDay, hours = d / kHour - 24 * days, minutes = (d / kMin) % 60;
  if (days >= 1) return unitsOf(days, "day", "days") + " " + unitsOf(hours, "hour", "hours");
  // With 30 seconds left minutes is 0, so it is raised to "1 minute"; "now" is kept for a time
  // that has been reached.
  if (hours == 0) return unitsOf(std::max<std::int64_t>(minutes, 1), "minute", "minutes");
  return unitsOf(hours, "hour", "hours") + " " + unitsOf(minutes, "minute", "minutes");
}

std::string timeToWords(std::int64_t atMs) { return timeToWords(atMs, deletionNowMs()); }

std::string deletionNextText(const json& d, std::int64_t now) {
  std::int64_t nextAt = 0;
  jsonx::field(d, "next_at", nextAt);
  if (nextAt <= 0) return "-";
  return "in " + timeToWords(nextAt, now) + " (" + js(inv::key(d, "next_why")) + ")";
}

void deletionsTab::load(adminScene& s) {
  const auto now = poller::clock::now();
  at = now;
  const std::uint64_t n = pl.begin(now, kDeletionsPath);
  // The callback holds only a weak pointer, so a reply that comes after the tab is gone does
  // nothing and does not keep it alive.
  std::weak_ptr<deletionsTab> me = s.deletions;
  s.callT(kDeletionsTimeout, "GET", kDeletionsPath, std::nullopt, [me, n](adminReply r) {
    auto t = me.lock();
    if (!t || !t->pl.accept(n, r.has_value())) return;
    // Set before the error check: tick waits for loaded, so a failed first read would otherwise
    // never be tried again and draw would stay at "Loading...".
    t->loaded = true;
    if (!r) {
      // The old rows are kept, but draw shows the error in their place until a read succeeds.
      t->err = adminError(r.error());
      return;
    }
    t->err.clear();
    t->rows.clear();
    // An item that is not an object becomes an empty one, so it keeps its place in the table and
    // later code can look up fields on every row.
    for (const json& d : ja(inv::key(*r, "deletions"))) t->rows.push_back(d.is_object() ? d : json::object());
  });
}

void deletionsTab::tick(adminScene& s) {
  if (loaded && pl.due(poller::clock::now(), kDeletionsPath)) load(s);
}

void deletionsTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "deletions", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  // Ends the pane on every way out, including the early returns below.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  p.h2("Pending deletions");
  p.text(
      "Accounts whose owners asked to delete them. A request waits for the player to confirm it by email (24 "
      "hours); then a 7 day countdown runs, with a final notice at the end of day 6. Open the player in Users to "
      "cancel a deletion.",
      14, colText);
  p.nl();
  if (!err.empty()) return (void)p.textBlock(err, 14, colBad);
  if (!loaded) return p.dim("Loading...");
  if (rows.empty()) return p.dim("No account is waiting to be deleted.");
  // One reading of the clock for the whole table, so that all rows count down from the same
  // moment.
  const std::int64_t now = deletionNowMs();
  std::vector<trow> table;
  table.reserve(rows.size());
  for (const json& d : rows) table.push_back(deletionRow(d, now));
  const tableClick hit = p.table({"Account", "Stage", "Next", "Asked"}, {0.2, 0.32, 0.32, 0.16}, table);
  kit.note("deletions.end", p.abs(0, 0, p.w, 0));  // where the last row ends
  // The row is checked at both ends before it is used as an index; a negative one means there is
  // no row to open.
  if (hit.row < 0 || hit.row >= static_cast<int>(rows.size())) return;
  std::int64_t id = 0;
  jsonx::field(rows[hit.row], "account", id);
  // Opening the tab also reads the account list again at its page.
  if (s.users) s.users->open(s, id);
  s.openTab(tabUsers);
}

// Draws nothing unless "deletion" is an object with content. The cancel button is offered both
// while the request is unconfirmed and during the countdown.
void usersTab::drawDeletionOfProfile(adminScene& s, pane& p, const json& account) {
  const json& raw = inv::key(account, "deletion");
  if (!raw.is_object() || raw.empty()) return;
  auth::Deletion d;
  from_json(raw, d);
  p.nl();
  p.h3(d.Pending ? "This account is pending deletion" : "A deletion was asked for, not confirmed yet");
  p.textBlock(d.Text, 14, colBad);
  if (d.NextAt > 0)
    p.kv("Next stage", "in " + timeToWords(d.NextAt) + " (" + d.NextWhy + ", " +
                           fmtMs(static_cast<double>(d.NextAt)) + ")");
  for (const auth::DeletionStep& step : d.Log) p.dim(fmtMs(static_cast<double>(step.At)) + "  " + step.Text);
  p.nl();
  if (notedButton(p, "Cancel the deletion", "u.canceldel", true, "good")) askCancelDeletion(s, account);
  p.nl();
}

void usersTab::askCancelDeletion(adminScene& s, const json& account) {
  if (!mayChange(s, msg, msgBad)) return;
  const std::string name = js(inv::key(account, "username"));
  std::int64_t id = 0;
  jsonx::field(account, "id", id);
  const std::string text = "Cancel the deletion of \"" + name +
                     "\"?\n\nThe account stays as it is and the player is told by email that the deletion was "
                     "cancelled. The reason is kept in the record under your name.";
  // The answer comes in a later frame, so name and id are copied, and life is tested before this
  // or s is touched: both are bare references to things that may have gone with the scene.
  ask(text, "Cancel the deletion", "good", true, "Reason (required, kept in the record)",
      [this, &s, life = std::weak_ptr<char>(s.life), name, id, account](bool ok, const std::string& typed) {
        if (!ok || life.expired()) return;
        // Trimmed before the check, so spaces do not count towards the length: "  abc  " is three
        // characters and is refused without a request.
        const std::string why(trimSpace(typed));
        if (!deletionReasonOk(why)) {
          msg = "Write the reason first (5 characters or more).";
          msgBad = true;
          return;
        }
        s.callT(kDeletionsTimeout, "POST", fmt::format("/api/admin/users/{}/cancel-deletion", id),
                json{{"reason", why}},
                posted(s, [this] { return postLine{nullptr, &msg, &msgBad}; },
                       "Done: the deletion of " + name + " was cancelled.", [this, &s, id](const json&) {
                         // After a success the profile is opened again and the list reloaded, so
                         // both show the server's state rather than a local guess.
                         open(s, id);
                         load(s);
                       }));
      });
}

void installConsoleDeletions() {
  // The record has to be owned by a shared_ptr, since load takes a weak_ptr from it. The hooks
  // below test it first and do nothing on a scene without one.
  addAreaRecords([](adminScene& s) { s.deletions = std::make_shared<deletionsTab>(); });
  adminTabs[tabDeletions].open = [](adminScene& s) {
    if (s.deletions) s.deletions->load(s);
  };
  adminTabs[tabDeletions].tick = [](adminScene& s) {
    if (s.deletions) s.deletions->tick(s);
  };
  adminTabs[tabDeletions].draw = [](adminScene& s, Image& dst, rect area) {
    if (s.deletions) s.deletions->draw(s, dst, area);
  };
}

}  // namespace qm::desk
