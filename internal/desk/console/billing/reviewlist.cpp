/*
 * Shows the review list, pages through one entry's activity and posts decisions on entries, all
 * through a reviewTab shared by the scene. The tab hooks set at the end call load, whose reply
 * fills the rows; drawList turns them into a table, and a click there goes to openEntry, which
 * fetches the first activity page for drawDetail. Replies arrive later through callbacks that hold
 * the tab weakly and do nothing once it is gone. Table rows are cached between frames and rebuilt
 * when a generation counter or the hide switch changes, so code that replaces rows or events must
 * raise the matching counter. A decision that went through reloads both the list and the chosen
 * entry.
 */
#include "internal/desk/console/billing/reviewlist.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/start/texts.h"

namespace qm::desk {

namespace {

using nlohmann::json;

// Shared by the list load, the activity pages and the decision posts.
constexpr auto kRlTimeout = std::chrono::seconds(45);
constexpr const char* kListPath = "/api/admin/review-list";
// A value of up to 14 bytes stays whole, since cutting one of 13 or 14 to 12 bytes plus "..."
// would make it 15, longer than it was.
constexpr std::size_t kDeviceWhole = 14, kDeviceCut = 12;


// The first string of each option is what load sends as the filter, the second what the user
// reads. An empty first string means no filter, and reviewQuery then leaves the key out. The list
// is static, so the returned reference stays valid.
const std::vector<opt>& activityOpts() {
  static const std::vector<opt> o = {
      {"", "Recent and quiet"}, {"recent", "Recent activity only"}, {"quiet", "No recent activity"}};
  return o;
}
const std::vector<opt>& kindOpts() {
  static const std::vector<opt> o = {{"", "Devices and addresses"}, {"address", "Addresses"}, {"device", "Devices"}};
  return o;
}
const std::vector<opt>& statusOpts() {
  static const std::vector<opt> o = {
      {"", "Any decision"}, {"pending", "Needs review"}, {"block", "Should be blocked"}, {"clear", "Fine"}};
  return o;
}

// A value as its kind shows it: devices in their shown form.
std::string shownValue(const std::string& kind, const std::string& value) {
  return kind == "device" ? shownDevice(value) : value;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values other
// than EOF.
std::string capitalised(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// Switches to the Users tab (its list is not reloaded) and opens the account.
void openListedAccount(adminScene& s, std::int64_t id) {
  // An id of 0 or below stands for no usable account, so the tab isn't switched either.
  if (id <= 0) return;
  s.tab = tabUsers;
  if (s.users) s.users->open(s, id);
}

}  // namespace

// The offset and limit are sent even when 0; an empty filter is omitted. For offset 50, limit 50
// and kind "device" the result holds just those three keys.
formValues reviewQuery(int offset, int limit, const std::string& q, const std::string& kind,
                       const std::string& status, const std::string& activity) {
  formValues v{{"offset", {std::to_string(offset)}}, {"limit", {std::to_string(limit)}}};
  if (!q.empty()) v["q"] = {q};
  if (!kind.empty()) v["kind"] = {kind};
  if (!status.empty()) v["status"] = {status};
  if (!activity.empty()) v["activity"] = {activity};
  return v;
}

// The hide switch comes first, so even a short id is hidden. Otherwise 14 bytes are shown whole,
// while 15 become the first 12 and "...".
std::string shownDevice(const std::string& value) {
  if (hideOn) return "[hidden]";
  if (value.size() > kDeviceWhole) return value.substr(0, kDeviceCut) + "...";
  return value;
}

// A kind other than "address" is worded as a device, and its value then goes through shownDevice,
// so the hide switch reaches the confirmation text and the "Done" line as well.
std::string entryLabel(const json& entry) {
  if (loose::text(entry, "kind") == "address") return "the address " + loose::text(entry, "value");
  return "the device " + shownDevice(loose::text(entry, "value"));
}

// Returns one of its arguments by reference, so both must outlive the use of the result: bind it
// only to named values, or use it up within the same expression.
const json& orAny(const json& a, const json& b) {
  const std::string t = js(a);
  return !t.empty() && t != "0" ? a : b;
}

// A record without a name falls back to its "account", or to its "id" when that is empty or 0, and
// shows as deleted; one with neither is skipped. A record named ann, one with only id 7 and an
// empty one give "ann, #7 (deleted)".
std::string accountNames(const json& list) {
  std::string out;
  for (const json& e : ja(list)) {
    const json rec = jm(e);
    std::string name = loose::text(rec, "name");
    if (name.empty()) {
      // Named locals rather than temporaries, because orAny hands back a reference to one of them
      // that is read on the following lines.
      const json none, account = rec.value("account", none), alt = rec.value("id", none);
      const json& id = orAny(account, alt);
      if (wholeOf(jn(id)) > 0) name = "#" + js(id) + " (deleted)";
    }
    if (!name.empty()) out += (out.empty() ? "" : ", ") + name;
  }
  return out.empty() ? "-" : out;
}

std::string statusLabel(const std::string& status) {
  if (status == "pending") return "needs review";
  if (status == "block") return "should be blocked";
  if (status == "clear") return "fine";
  return status;
}

RGBA statusColor(const std::string& status) {
  if (status == "pending") return colDim;
  if (status == "block") return colBad;
  if (status == "clear") return colGood;
  return colText;
}

// Appends to entryOf without emptying it, one item for each row returned. Two recent entries and
// one quiet one give heading, 0, 1, heading, 2, so entryOf receives -1, 0, 1, -1, 2.
std::vector<trow> reviewRows(const reviewTab& t, std::vector<int>* entryOf) {
  std::vector<trow> out;
  // Room for two headings is enough when the recent entries come in one run. Mixed order still
  // works, with a heading at each change.
  out.reserve(t.rows.size() + 2);
  const std::int64_t days = t.list ? loose::whole(*t.list, "recent_days") : 0;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const json& e = t.rows[i];
    const bool recent = loose::flag(e, "recent");
    // Only neighbours are compared, nothing is sorted here: the grouping follows the order of the
    // reply.
    if (i == 0 || recent != loose::flag(t.rows[i - 1], "recent")) {
      trow h;
      h.span = true;
      h.band = true;
      h.hot = recent;
      h.cells = {{recent ? fmt::format("Recent activity (used again in the last {} days, since the ban)", days)
                         : std::string("No recent activity"),
                  colGold}};
      out.push_back(std::move(h));
      if (entryOf) entryOf->push_back(-1);
    }
    const std::string kind = loose::text(e, "kind"), value = loose::text(e, "value"), status = loose::text(e, "status");
    std::string last = "not since the ban";
    // A missing or zero time means no use since the ban, and the account name is then left out as
    // well.
    if (loose::whole(e, "last_seen") > 0) {
      last = fmtMs(jn(e.value("last_seen", json())));
      if (const std::string by = loose::text(e, "last_account_name"); !by.empty()) last += "\nby " + by;
    }
    trow row;
    row.hot = recent;
    // Compares the unmasked values, so the chosen row stays marked while the hide switch is on.
    row.sel = !t.selKind.empty() && kind == t.selKind && value == t.selVal;
    row.cells = {{capitalised(kind)},
                 {shownValue(kind, value)},
                 {accountNames(e.value("sources", json()))},
                 {last},
                 {statusLabel(status), statusColor(status)}};
    out.push_back(std::move(row));
    if (entryOf) entryOf->push_back(static_cast<int>(i));
  }
  return out;
}

// Reads the search text and filters from the kit's controls at the time of the call, while the
// offset is the tab's own. Callers that change a filter must therefore set the offset to 0 first.
void reviewTab::load(adminScene& s) {
  if (limit == 0) limit = 50;
  const std::string path =
      kListPath + formQuery(reviewQuery(offset, limit, trimmed(kit.value("r.q")), kit.choice("r.kind"),
                                        kit.choice("r.status"), kit.choice("r.activity")));
  std::weak_ptr<reviewTab> me = s.review;
  // List replies are not matched to the page asked for: the last to arrive
  // shows.
  s.callT(kRlTimeout, "GET", path, std::nullopt, [me](adminReply r) {
    auto t = me.lock();
    if (!t) return;
    // A failed load only sets the status line; the list, the total and the rows of the last good
    // reply stay on screen.
    if (!r) {
      t->msg = adminError(r.error());
      t->bad = true;
      return;
    }
    t->msg.clear();
    t->bad = false;
    t->list = jm(*r);
    t->total = loose::whole(*r, "total");
    t->rows.clear();
    for (const json& e : ja(t->list->value("entries", json()))) t->rows.push_back(jm(e));
    // Tells drawList that its cached table rows are out of date. Without it the old rows would
    // stay, and their indexes would be applied to the new entries.
    ++t->rowsGen;
  });
}

// Also used to refresh the entry already chosen, after a decision. The scroll position is then
// kept, as the selection is unchanged, but the gathered events are dropped and read again from the
// first page.
void reviewTab::openEntry(adminScene& s, const std::string& kind, const std::string& value) {
  if (kind != selKind || value != selVal) kit.resetScroll("r.det");
  selKind = kind;
  selVal = value;
  events.clear();
  // The event count alone can't show that the entry changed, as the new one may hold as many
  // events or more; the counter makes drawDetail discard the rows it built.
  ++eventsGen;
  cursor = 0;
  more = false;
  loadPage(s, true);
}

// The first page is asked for without a cursor, later ones with the "next" value of the reply
// before. The path carries kind, value and cursor, so it identifies the page to the poller.
void reviewTab::loadPage(adminScene& s, bool first) {
  formValues q{{"kind", {selKind}}, {"value", {selVal}}};
  if (!first) q["cursor"] = {std::to_string(cursor)};
  const std::string path = std::string(kListPath) + "/activity" + formQuery(q);
  const std::uint64_t n = pages.begin(std::chrono::steady_clock::now(), path);
  std::weak_ptr<reviewTab> me = s.review;
  s.callT(kRlTimeout, "GET", path, std::nullopt,
          [me, n, first, kind = selKind, value = selVal](adminReply r) {
            auto t = me.lock();
            if (!t || !t->pages.accept(n, r.has_value())) return;
            if (t->selKind != kind || t->selVal != value) return;  // another entry is chosen now
            if (!r) {
              // A failed first page replaces the entry's page with the error. A failed later page
              // only sets the status line, leaving the events, the cursor and "Load more" as they
              // were, so the same page can be asked for again.
              if (first) {
                t->detail.reset();
                t->detErr = adminError(r.error());
              } else {
                t->msg = adminError(r.error());
                t->bad = true;
              }
              return;
            }
            // Only the first reply supplies the entry, its accounts and the related values; later
            // pages add events and leave those alone.
            if (first) {
              t->detail = jm(*r);
              t->detErr.clear();
            }
            t->addEvents(*r);
          });
}

// Appends, so openEntry must have emptied the events first. A "next" of 0 or below, or none, ends
// the paging: next 120 keeps "Load more" on offer, next 0 removes it.
void reviewTab::addEvents(const json& reply) {
  for (const json& e : ja(jm(reply).value("events", json()))) events.push_back(jm(e));
  cursor = loose::whole(reply, "next");
  more = cursor > 0;
}

// Asks first and posts only on confirmation. A status other than "block" or "clear" gets the
// "needs review" wording, though the status itself is sent as given.
void reviewTab::decide(adminScene& s, const json& entry, const std::string& status) {
  const std::string label = entryLabel(entry);
  std::string question, ok, kind;
  if (status == "block") {
    question = "Mark " + label +
               " as SHOULD BE BLOCKED?\n\nNothing is blocked today; this records your decision for when new accounts "
               "are checked against the list.";
    ok = "Mark as should be blocked";
    kind = "danger";
  } else if (status == "clear") {
    question = "Mark " + label + " as FINE?\n\nUse this for a shared computer, an office or a carrier address.";
    ok = "Mark as fine";
    kind = "good";
  } else {
    question = "Put " + label + " back to \"needs review\"?";
    ok = "Back to review";
    kind = "good";
  }
  // Built before the question is shown and copied into the callback, so the answer applies to the
  // entry the question named even if another one is chosen meanwhile.
  json body = {{"kind", loose::text(entry, "kind")}, {"value", loose::text(entry, "value")}, {"status", status}};
  confirm(question, ok, kind, [&s, alive = std::weak_ptr<char>(s.life), body, label, status] {
    // The scene is captured by reference and may be gone by the time the question is answered; its
    // life token is checked before the reference is used.
    if (alive.expired()) return;
    s.callT(kRlTimeout, "POST", std::string(kListPath) + "/decide", body,
            posted(s.review, [](reviewTab& t) { return postLine{nullptr, &t.msg, &t.bad}; },
                   "Done: " + label + " is now \"" + statusLabel(status) + "\".", [&s](reviewTab& t, const json&) {
                     t.load(s);
                     // Reads the chosen entry again so that its decision and buttons match. If the
                     // page was closed meanwhile, only the list is reloaded.
                     if (!t.selKind.empty()) t.openEntry(s, t.selKind, t.selVal);
                   }));
  });
}

void reviewTab::drawList(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "r.list", r);
  p.dim(
      "Devices and addresses used by banned accounts. Nothing here is blocked: review each entry and decide whether it "
      "really needs blocking, or is fine (a shared computer, an office or a carrier address). Entries used again since "
      "the ban are highlighted and shown first. Click one to see everything done with it.");
  p.input("r.q", "Search an address or device", 280, 60);
  if (notedButton(p, "Search", "r.search")) {
    // A search starts at the first page: with the offset still at 100, a search with 20 matches
    // would ask for a page past its end.
    offset = 0;
    load(s);
  }
  p.nl();
  bool changed = false;
  // Written with |= because || would stop at the first changed dropdown and leave the following
  // ones undrawn for that frame.
  changed |= p.dropdown("r.activity", "Activity", activityOpts(), "").changed;
  changed |= p.dropdown("r.kind", "Type", kindOpts(), "").changed;
  changed |= p.dropdown("r.status", "Decision", statusOpts(), "").changed;
  if (changed) {
    offset = 0;
    load(s);
  }
  p.nl();
  if (list) {
    std::string count = plural(total, "entry", "entries");
    // With 12 matches in a list of 40, 3 of them recent, the line reads like "12 entries of 40 - 3
    // with recent activity". The "of" part is dropped when both numbers are equal.
    if (const std::int64_t size = loose::whole(*list, "size"); size != total) count += fmt::format(" of {}", size);
    if (const std::int64_t recent = loose::whole(*list, "recent_total"); recent > 0)
      count += fmt::format(" - {} with recent activity", recent);
    p.dim(count);
  }
  p.status(msg, bad);
  const std::string selKey = selKind + '\n' + selVal;
  // The row generation starts at the largest value while rowsGen starts at 0, so the first frame
  // builds the rows. The selection and the hide switch are part of the check because both change
  // how rows look.
  if (listRowsGen != rowsGen || listRowsSel != selKey || listRowsHide != hideOn) {
    // reviewRows only appends, so the old indexes must go first or clicks would be matched to the
    // wrong entries.
    listEntryOf.clear();
    listRows = reviewRows(*this, &listEntryOf);
    listRowsGen = rowsGen;
    listRowsSel = selKey;
    listRowsHide = hideOn;
  }
  const std::vector<int>& entryOf = listEntryOf;
  const tableClick c = p.table({"Type", "Address / device", "Banned accounts", "Last used", "Decision"},
                               {0.10, 0.24, 0.22, 0.24, 0.20}, listRows);
  // Heading rows hold -1 and ignore clicks. The table row can't index the entries directly: with
  // one heading on top, table row 1 is entry 0.
  if (c.row >= 0 && c.row < static_cast<int>(entryOf.size()) && entryOf[static_cast<std::size_t>(c.row)] >= 0) {
    const json e = rows[static_cast<std::size_t>(entryOf[static_cast<std::size_t>(c.row)])];
    openEntry(s, loose::text(e, "kind"), loose::text(e, "value"));
  }
  if (list && rows.empty()) {
    // Tells a search without a match from a list that is empty altogether. It needs a reply first,
    // so neither text shows while the first load is under way.
    const bool filtered = !trimmed(kit.value("r.q")).empty() || !kit.choice("r.activity").empty() ||
                          !kit.choice("r.kind").empty() || !kit.choice("r.status").empty();
    p.dim(filtered ? "No entry matches." : "Nothing to review yet: entries appear when an account is banned.");
  }
  p.nl();
  // The offset is kept from going below 0: from 30 with a limit of 50, Previous goes to 0.
  if (notedButton(p, "Previous", "r.prev", offset > 0)) {
    offset = std::max(0, offset - limit);
    load(s);
  }
  // With 100 entries and a limit of 50, Next is on at offset 0 and off at 50, since 50 + 50 is not
  // below 100.
  if (notedButton(p, "Next", "r.next", offset + limit < total)) {
    offset += limit;
    load(s);
  }
  p.end();
}

// Draws from the last first-page reply, checking in turn for no selection, an error and no reply
// yet. Each way out ends the pane, and a new early return must do so too.
void reviewTab::drawDetail(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "r.det", r);
  if (selVal.empty()) {
    p.dim("Click an entry to see which accounts used it and everything done with it.");
    return p.end();
  }
  if (!detErr.empty()) {
    p.textBlock(detErr, 14, colBad);
    return p.end();
  }
  if (!detail) {
    p.dim("Loading...");
    return p.end();
  }
  const json d = *detail;
  const json entry = jm(d.value("entry", json()));
  const std::string kind = loose::text(entry, "kind"), value = loose::text(entry, "value"), status = loose::text(entry, "status");
  // A kind other than "address" is treated as a device, matching entryLabel.
  const bool device = kind != "address";
  p.h2(device ? "Device " + shownDevice(value) : "Address " + value);
  if (loose::flag(entry, "recent")) p.tag("recent activity", colGold);
  p.tag(statusLabel(status), statusColor(status));
  p.nl();
  // The heading may show a shortened id, so the full one is given here, unless the hide switch is
  // on.
  if (device) p.dim(hideOn && !value.empty() ? std::string("[hidden]") : value);
  p.nl();
  const std::string refused = fullRefusal(s);
  // An empty refusal text means the user may decide. Otherwise the buttons are drawn switched off
  // and the reason appears below them.
  const bool may = refused.empty();
  // The decision an entry already has is not offered: a pending one gets the first two buttons and
  // no "Back to review".
  if (status != "block" && notedButton(p, "Should be blocked", "r.block", may, "danger")) decide(s, entry, "block");
  if (status != "clear" && notedButton(p, "Fine", "r.clear", may, "good")) decide(s, entry, "clear");
  if (status != "pending" && notedButton(p, "Back to review", "r.pending", may)) decide(s, entry, "pending");
  p.nl();
  if (!may) p.dim(refused);
  p.status(msg, bad);
  p.h3("Details");
  p.kv("Listed", fmtMs(jn(entry.value("added", json()))));
  p.kv("Banned accounts", accountNames(entry.value("sources", json())));
  std::string since = "not used since it was listed";
  if (loose::whole(entry, "last_seen") > 0) {
    since = fmtMs(jn(entry.value("last_seen", json())));
    if (const std::string by = loose::text(entry, "last_account_name"); !by.empty()) since += " (by " + by + ")";
  }
  p.kv("Last used since", since);
  if (const std::int64_t by = loose::whole(entry, "decided_by"); by > 0)
    p.kv("Decided", fmt::format("{} by #{}", fmtMs(jn(entry.value("decided_at", json()))), by));
  p.nl();
  for (const json& src : ja(entry.value("sources", json()))) {
    const json rec = jm(src);
    const std::string name = loose::text(rec, "name");
    // Records without a name are listed as deleted by accountNames above and get no link here.
    if (name.empty()) continue;
    if (p.link("Open " + name)) {
      const json none;
      openListedAccount(s, wholeOf(jn(orAny(rec.value("account", none), rec.value("id", none)))));
      // The scene is now on the Users tab, so the rest of this page is not drawn.
      return p.end();
    }
  }
  p.nl();
  const json accounts = ja(d.value("accounts", json()));
  p.h3(fmt::format("Accounts used with this {} ({})", kind, accounts.size()));
  if (accounts.empty()) {
    p.body("The event log holds nothing about this " + kind + ".");
  } else {
    std::vector<trow> rowsA;
    for (const json& a : accounts) {
      const json rec = jm(a);
      // The record is wrapped in an array of one so that the naming rules of accountNames,
      // including the deleted form, apply here as well.
      std::string names = accountNames(json::array({rec}));
      if (loose::flag(rec, "banned")) names += " (banned)";
      trow row;
      cell btn{names};
      btn.btn = true;
      row.cells = {btn,
                   {std::to_string(loose::whole(rec, "events"))},
                   {fmtMs(jn(rec.value("first", json())))},
                   {fmtMs(jn(rec.value("last", json())))}};
      rowsA.push_back(std::move(row));
    }
    const tableClick c = p.table({"Account", "Events", "First", "Last"}, {0.40, 0.14, 0.23, 0.23}, rowsA);
    // Only the first column is a button, so clicks on the counts and times do nothing. The table
    // has one row per account and no headings, so the row number is the index.
    if (c.row >= 0 && c.col == 0 && c.row < static_cast<int>(accounts.size())) {
      const json rec = jm(accounts[static_cast<std::size_t>(c.row)]);
      const json none;
      const std::int64_t id = wholeOf(jn(orAny(rec.value("account", none), rec.value("id", none))));
      if (id > 0) {
        openListedAccount(s, id);
        return p.end();
      }
    }
  }
  // Holds values of the opposite kind: addresses for a device entry, devices for an address entry.
  // That is why the rows mask the value only when the entry is an address.
  const json together = ja(d.value("together", json()));
  p.h3(fmt::format("{} ({})", device ? "Addresses this device was used from" : "Devices used from this address",
                   together.size()));
  if (together.empty()) {
    p.body("None.");
  } else {
    std::vector<trow> rowsT;
    for (const json& t : together) {
      trow row;
      const std::string v = loose::text(t, "value");
      row.cells = {{device ? v : shownDevice(v)}, {std::to_string(loose::whole(t, "events"))}, {fmtMs(jn(jm(t).value("last", json())))}};
      rowsT.push_back(std::move(row));
    }
    p.table({device ? "Address" : "Device", "Events", "Last"}, {0.50, 0.20, 0.30}, rowsT);
  }
  if (loose::flag(d, "summary_truncated"))
    p.dim(fmt::format("These two lists are made from the newest {} events.", loose::whole(d, "summary_events")));
  p.h3("All activity");
  if (events.empty()) {
    p.body("No logged activity.");
  } else {
    // Events only grow while the entry stays chosen: the rows of new ones are added.
    if (eventRowsGen != eventsGen || eventRowsHide != hideOn || eventRows.size() > events.size()) {
      // Reached when another entry was opened, the hide switch changed or there are more rows than
      // events. The rows are then built again from the first event.
      eventRows.clear();
      eventRows.reserve(events.size());
      eventRowsGen = eventsGen;
      eventRowsHide = hideOn;
    }
    std::vector<trow>& rowsE = eventRows;
    // Starts after the rows already built: with 100 rows and 150 events, only events 100 to 149
    // are turned into rows.
    for (std::size_t k = rowsE.size(); k < events.size(); ++k) {
      const json& e = events[k];
      trow row;
      const std::string ip = loose::text(e, "ip"), dev = loose::text(e, "device");
      row.cells = {{fmtMs(jn(e.value("time", json())))},
                   {loose::text(e, "kind"), colGold},
                   {accountNames(json::array({{{"id", e.value("account", json())}, {"name", e.value("account_name", json())}}}))},
                   {ip.empty() ? "-" : ip},
                   {dev.empty() ? "-" : shownDevice(dev)},
                   {loose::text(e, "details"), colDim}};
      rowsE.push_back(std::move(row));
    }
    p.table({"When", "What", "Account", "Address", "Device", "Details"}, {0.16, 0.16, 0.14, 0.14, 0.14, 0.26}, rowsE);
  }
  p.nl();
  // Offered only while the last page named a following one, and switched off while a page is on
  // its way.
  if (more && notedButton(p, "Load more", "r.more", !pages.busy)) loadPage(s, false);
  p.end();
}

// The selection decides whether an entry's page is open. Going back clears it, which also makes
// loadPage's callback drop a late reply. The last argument is half the area's width, at most 700:
// 500 for a width of 1000, 700 for 1600.
void reviewTab::draw(adminScene& s, Image& dst, rect area) {
  auto split = splitView(
      s, dst, !selKind.empty(), "Review list",
      [this] {
        selKind.clear();
        selVal.clear();
        detail.reset();
      },
      area, std::min(700.0, area.w / 2));
  if (split.showList) drawList(s, dst, split.list);
  if (split.showPage) drawDetail(s, dst, split.page);
}

// The tab must be owned by the scene's shared pointer, since load and loadPage take their weak
// reference from it, not from the object they are called on.
reviewTab& reviewOf(adminScene& s) {
  if (!s.review) s.review = std::make_shared<reviewTab>();
  return *s.review;
}

void installReviewList() {
  // Makes the record through reviewOf, which leaves an existing one alone, so running the hook
  // again loses nothing.
  addAreaRecords([](adminScene& s) { reviewOf(s); });
  // Opening the tab loads the list again at the offset the tab last had, not from the first page.
  adminTabs[tabReview].open = [](adminScene& s) { reviewOf(s).load(s); };
  // Enter in the search box searches from the first page.
  adminTabs[tabReview].tick = [](adminScene& s) {
    // The focus is checked so that Enter pressed in another field doesn't start a search.
    if (kit.focus == "r.q" && enterPressed()) {
      reviewOf(s).offset = 0;
      reviewOf(s).load(s);
    }
  };
  adminTabs[tabReview].draw = [](adminScene& s, Image& dst, rect r) { reviewOf(s).draw(s, dst, r); };
}

}  // namespace qm::desk
