/*
 * Draws the flags page: the cases, the chosen case with its decisions, an address lookup, the bans
 * and the grants. Three lists have a read method and a time stamp each (at, bansAt, grantsAt); a
 * stamp of zero means "read on the next draw", so an action refreshes a list by zeroing its stamp.
 * Replies arrive later and fill the tab's fields, which the following frames show. The sections
 * share one message, msg with bad, and line() shows it only in the section that msgAt names.
 */
#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/accounts/maychange.h"

#include <memory>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/accounts/flagsdone.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

using nlohmann::json;
using loose::flag;
using loose::whole;

constexpr auto kFlagsTimeout = std::chrono::seconds(45);
constexpr const char* kCasesPath = "/api/admin/watch/cases";
constexpr const char* kBansPath = "/api/admin/watch/bans";
constexpr const char* kGrantsPath = "/api/admin/watch/grants";

std::string when(const json& o, const char* k) { return alertWhen(loose::number(o, k)); }

// A list reply's members, each an object (any other element an empty one).
std::vector<json> objectsOf(const json& reply, const char* k) {
  std::vector<json> out;
  for (const json& e : ja(inv::key(reply, k))) out.push_back(e.is_object() ? e : json::object());
  return out;
}

const char* kIntro =
    "Accounts that share a physical device are a RED case: they are put on hold until you decide. Three or more "
    "accounts on one address, each on its own device, are a Yellow case: nothing is done to them. Two more kinds of "
    "Yellow case watch how accounts act together: a pair that writes and trades with each other a lot (Together), "
    "and an account that only attacks one player who never attacks back (Attacks); nothing is done to them either. "
    "Clear a case if it is harmless (a family on one computer), keep it open with a note, or ban the device (nobody "
    "can register or sign in from it again). An address is banned only by hand, here.";

// A table whose top the kit notes under note while it records (tests and
// the screenshot tour click its rows by it).
tableClick notedTable(pane& p, std::string_view note, const std::vector<std::string>& heads,
                      const std::vector<double>& widths, const std::vector<trow>& rows) {
  p.nl();
  // Noted after the line break and before the table is drawn, so the strip marks the table's top
  // edge.
  kit.note(note, p.abs(0, 0, p.w, 1));
  return p.table(heads, widths, rows);
}

// A ban outranks a hold: an account with both flags reads "Banned".
void holdCell(const json& a, cell& out) {
  if (flag(a, "banned")) {
    out.t = "Banned";
    out.c = colBad;
  } else if (flag(a, "held")) {
    out.t = "On hold";
    out.c = colBad;
  } else {
    out.t = "No";
    out.c = colDim;
  }
}

}  // namespace

// ---- the words and cells -------------------------------------------------

std::string caseKindWord(std::string_view kind) {
  if (kind == "device") return "Device";
  if (kind == "address") return "Address";
  if (kind == "automation") return "Automation";
  if (kind == "interaction") return "Together";
  if (kind == "one_sided_attack") return "Attacks";
  if (kind == "linked_interaction") return "Linked";
  return std::string(kind);
}

// Any state but the two named here, an empty or unknown one included, reads "Open".
std::string caseStateWord(std::string_view state) {
  if (state == "cleared") return "Cleared";
  if (state == "actioned") return "Acted on";
  return "Open";
}

// An unknown kind gives an empty string, which grantKindLabel takes as its cue to show the kind as
// sent.
std::string banKindLabel(std::string_view kind) {
  if (kind == "hw") return "Machine";
  if (kind == "dev") return "Device file";
  if (kind == "aid") return "Android ID";
  if (kind == "ip") return "Address";
  return {};
}

std::string grantKindLabel(std::string_view kind) {
  // Tested before banKindLabel, which would word the same kind as "Android ID".
  if (kind == "aid") return "Phone";
  std::string label = banKindLabel(kind);
  return label.empty() ? std::string(kind) : label;
}

// Only the exact word "red" makes a red cell; a missing or unknown level shows as Yellow.
void flagLevelCell(const json& c, cell& out) {
  if (js(inv::key(c, "level")) == "red") {
    out.t = "RED";
    out.c = colBad;
  } else {
    out.t = "Yellow";
    out.c = colGold;
  }
}

// Cuts between characters, never inside one: at holds the byte offset at which each character
// starts. keep must not exceed most, since only a text longer than most reaches the lookup, and
// that guarantees at[keep] exists. With most 60 and keep 59, a text of 60 characters stays whole
// and one of 61 is cut to 59.
std::string cutRunes(std::string_view text, int most, int keep) {
  if (utf8::count(text) <= most) return std::string(text);
  const std::vector<size_t> at = utf8::starts(text);
  return std::string(text.substr(0, at[static_cast<size_t>(keep)]));
}

// A held "ann" and a free "bob" give "ann (hold), bob". The cut applies to the joined line, so a
// long case can lose its last names or part of one.
std::string flagAccounts(const json& c) {
  std::string out;
  const json& accounts = inv::key(c, "accounts");
  if (!accounts.is_array()) return out;
  for (const json& a : accounts) {
    if (!out.empty()) out += ", ";
    out += js(inv::key(a, "username"));
    if (flag(a, "held")) out += " (hold)";
  }
  return cutRunes(out, 60, 59);
}

trow caseRow(const json& c, std::int64_t sel) {
  trow row;
  cell level;
  flagLevelCell(c, level);
  row.cells = {cell{.t = js(inv::key(c, "id"))},
               std::move(level),
               cell{.t = caseKindWord(js(inv::key(c, "kind")))},
               cell{.t = flagAccounts(c)},
               cell{.t = caseStateWord(js(inv::key(c, "state")))},
               cell{.t = when(c, "created")}};
  // 0 stands for no selection and marks no row.
  row.sel = sel != 0 && whole(c, "id") == sel;
  return row;
}

// Splits at the first colon and shortens what follows to ten bytes: "ip:0123456789abcdef" reads
// "Address 0123456789...", while "ip:0123" reads "Address 0123". A tag without a colon is shown as
// it is.
std::string grantTag(std::string_view tag) {
  const auto colon = tag.find(':');
  if (colon == std::string_view::npos) return std::string(tag);
  std::string_view rest = tag.substr(colon + 1);
  std::string shown = rest.size() > 10 ? std::string(rest.substr(0, 10)) + "..." : std::string(rest);
  return grantKindLabel(tag.substr(0, colon)) + " " + shown;
}

// Blanks at the ends do not count towards the five characters: "  abcd " is refused, " abcde "
// passes.
bool noteValid(std::string_view typed) { return utf8::count(trimSpace(typed)) >= 5; }

// Accepts one optional sign and 1 to 18 digits with blanks around them: " -5 " gives -5, while
// "+", "1 2" and "3.5" give nothing.
std::optional<std::int64_t> wholeNumber(std::string_view typed) {
  std::string_view t = trimSpace(typed);
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // The limit of 18 digits keeps stoll from throwing, since any such number fits in 64 bits.
  return std::stoll(std::string(t));
}

// An empty field gives 0, and decide() then leaves the days out of the request, which is the ban
// without an end that the field's label promises.
std::int64_t banDays(std::string_view typed) { return wholeNumber(typed).value_or(0); }

// The case's own order decides, not the order of the prefixes: tags "dev:ab", "ip:cd" give
// "dev:ab". With no tag of these kinds the result is empty and drawCaseGrant offers nothing.
std::string caseGrantTag(const json& c) {
  for (const json& t : ja(inv::key(c, "tags"))) {
    const std::string s = js(t);
    for (const char* k : {"ip:", "hw:", "dev:", "aid:"})
      if (s.starts_with(k)) return s;
  }
  return {};
}

// ---- the reads -------------------------------------------------------------

void flagsTab::read(adminScene& s) {
  // Stamped before the request is sent; draw() starts a read whenever at is zero and would
  // otherwise send one on each frame until the reply came.
  at = clock::now();
  const std::string path = std::string(kCasesPath) + (showAll ? auth::query({{"state", "all"}}) : "");
  const std::uint64_t n = casesPl.begin(at, path);
  s.callT(kFlagsTimeout, "GET", path, std::nullopt, onFlags(s, [n](flagsTab& t, const adminReply& r) {
            // n ties the reply to the request that begin() numbered; a reply that accept() turns
            // down changes nothing on the page.
            if (!t.casesPl.accept(n, r.has_value())) return;
            // Set for a failed read as well: the tab's tick zeroes at only when loaded is set, so
            // without this a first read that failed would not be tried again by the timer.
            t.loaded = true;
            if (!r) {
              t.err = adminError(r.error());
              return;
            }
            t.err.clear();
            t.cases = objectsOf(*r, "cases");
            t.red = whole(*r, "open_red");
            t.yellow = whole(*r, "open_yellow");
          }));
}

void flagsTab::readBans(adminScene& s) {
  // The stamp stays after a failed read, so the next try comes when something zeroes it, such as
  // opening the tab, a decision or a lifted ban.
  bansAt = clock::now();
  const std::uint64_t n = bansPl.begin(bansAt, kBansPath);
  s.callT(kFlagsTimeout, "GET", kBansPath, std::nullopt, onFlags(s, [n](flagsTab& t, const adminReply& r) {
            // A failure keeps the list shown.
            if (t.bansPl.accept(n, r.has_value()) && r) t.bans = objectsOf(*r, "bans");
          }));
}

void flagsTab::readGrants(adminScene& s) {
  // Neither opening the tab nor its tick zeroes this stamp; a saved grant does, so the list is
  // otherwise read once, when drawGrants first runs.
  grantsAt = clock::now();
  const std::uint64_t n = grantsPl.begin(grantsAt, kGrantsPath);
  s.callT(kFlagsTimeout, "GET", kGrantsPath, std::nullopt, onFlags(s, [n](flagsTab& t, const adminReply& r) {
            if (t.grantsPl.accept(n, r.has_value()) && r) t.grants = objectsOf(*r, "grants");
          }));
}

// ---- the actions -------------------------------------------------------------

bool flagsTab::mayChangeIn(adminScene& s, const char* where) {
  // Set before the check, so that anything mayChange leaves in msg shows beside the button that
  // was pressed.
  msgAt = where;
  return mayChange(s, msg, bad);
}

void flagsTab::line(pane& p, const char* where) const {
  if (msgAt == where) p.status(msg, bad);
}

void flagsTab::decide(adminScene& s, std::int64_t id, const std::string& action, const std::string& note,
                      std::int64_t days, std::string done) {
  json body = {{"action", action}, {"note", note}};
  // Left out at 0 or below; "clear", "keep" and "ban_device" pass 0, and only "ban_ip" can carry a
  // number.
  if (days > 0) body["days"] = days;
  // The note is spent with the decision it went with, whatever the answer.
  kit.setValue("fl.note", "");
  s.callT(kFlagsTimeout, "POST", fmt::format("{}/{}/decide", kCasesPath, id), std::move(body),
          posted(s.flags, flagsLine, std::move(done), [](flagsTab& t, const json&) {
            // A decision can change the bans as well as the cases, so both stamps are zeroed and
            // the next draw reads both lists.
            t.at = {};
            t.bansAt = {};
          }));
}

// The body names the place in one of two ways: "tag" when it comes from a case, "address" when it
// was typed into the grants form.
void flagsTab::sendGrant(adminScene& s, json body) {
  s.callT(kFlagsTimeout, "POST", kGrantsPath, std::move(body),
          posted(s.flags, flagsLine,
                 "Saved. Clear the case if it is harmless: the extra places are then not flagged again.",
                 [](flagsTab& t, const json&) { t.grantsAt = {}; }));
}

// ---- the sections -------------------------------------------------------------

void flagsTab::drawCase(adminScene& s, pane& p, const json& c) {
  const std::int64_t id = whole(c, "id");
  const std::string level = js(inv::key(c, "level")), kind = js(inv::key(c, "kind"));
  std::string lowerLevel = level;
  for (char& ch : lowerLevel) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  p.h3(fmt::format("Case {}: {}, {}", id, lowerLevel, kind));
  p.kv("Opened", when(c, "created"));
  p.kv("State", caseStateWord(js(inv::key(c, "state"))));
  if (std::string why = js(inv::key(c, "detail")); !why.empty()) p.kv("Why it was opened", why);
  if (std::string note = js(inv::key(c, "note")); !note.empty())
    p.kv("Note", note + " (" + js(inv::key(c, "decided_by")) + ")");
  std::vector<trow> rows;
  for (const json& raw : ja(inv::key(c, "accounts"))) {
    const json a = jm(raw);
    cell hold;
    holdCell(a, hold);
    trow r;
    r.cells = {cell{.t = js(inv::key(a, "username"))}, cell{.t = js(inv::key(a, "id"))}, std::move(hold),
               cell{.t = when(a, "last_seen")}};
    rows.push_back(std::move(r));
  }
  p.table({"Account", "Id", "Hold", "Last seen on it"}, {0.40, 0.15, 0.20, 0.25}, rows);
  p.nl();
  drawTogether(s, p, id);
  // A cleared case ends here with its message line, without a note field or buttons. A case in
  // state "actioned" goes on and can still be decided.
  if (js(inv::key(c, "state")) == "cleared") return line(p, "case");

  p.input("fl.note", "Why? (required)", 520, 400);
  const std::string note(trimSpace(kit.value("fl.note")));
  // One test enables every decision below, the grant included, and the trimmed note it looks at is
  // the text that is sent.
  const bool ok = noteValid(note);
  p.nl();
  // The order matters: mayChangeIn moves the shared message to this section, so it must run only
  // after a press and not on each frame.
  if (notedButton(p, "Clear: harmless", "fl.clear", ok, "good") && mayChangeIn(s, "case"))
    decide(s, id, "clear", note, 0, fmt::format("Case {} is cleared and its holds are lifted.", id));
  if (notedButton(p, "Keep open", "fl.keep", ok) && mayChangeIn(s, "case"))
    decide(s, id, "keep", note, 0, fmt::format("The note was added to case {}.", id));
  if (kind == "device" && notedButton(p, "Ban the device", "fl.bandev", ok, "danger") &&
      mayChangeIn(s, "case")) {
    confirm(fmt::format("Nobody will be able to register or sign in from the device of case {} again. The accounts "
                        "stay on hold; ban them in the Bans page if wanted. It is recorded under your name.",
                        id),
            "Ban the device", "danger", [&s, alive = std::weak_ptr<char>(s.life), id, note] {
              // The answer can come after the scene is gone, so the life token is tested before s
              // is touched, and the tab is looked up again through s.flags instead of being held
              // by this. id and note are copies, so the decision is about the case and the words
              // as they stood at the press.
              if (alive.expired() || !s.flags) return;
              s.flags->decide(s, id, "ban_device", note, 0, fmt::format("The device of case {} is banned.", id));
            });
  }
  drawCaseGrant(s, p, c, note, ok);
  if (kind == "address") {
    p.input("fl.days", "Days (empty: no end)", 140, 4);
    if (notedButton(p, "Ban the address", "fl.banip", ok, "danger") && mayChangeIn(s, "case")) {
      // Read at the press and captured by value, so later typing in the field does not alter the
      // ban being confirmed.
      const std::int64_t days = banDays(kit.value("fl.days"));
      confirm(fmt::format("Nobody will be able to register or sign in from the address of case {} until the ban ends "
                          "or is lifted. Many households can share one address. It is recorded under your name.",
                          id),
              "Ban the address", "danger", [&s, alive = std::weak_ptr<char>(s.life), id, note, days] {
                if (alive.expired() || !s.flags) return;
                s.flags->decide(s, id, "ban_ip", note, days, fmt::format("The address of case {} is banned.", id));
              });
    }
  }
  p.nl();
  line(p, "case");
}

void flagsTab::drawCaseGrant(adminScene& s, pane& p, const json& c, const std::string& note, bool noteOK) {
  const std::string kind = js(inv::key(c, "kind"));
  // The other kinds of case are about how accounts act, not about a place that more accounts could
  // be allowed to share.
  if (kind != "device" && kind != "address") return;
  const std::string tag = caseGrantTag(c);
  if (tag.empty()) return;
  // An emptied field is filled with 1 again on the next frame, before it is drawn.
  if (kit.value("fl.cextra").empty()) kit.setValue("fl.cextra", "1");
  p.input("fl.cextra", "More accounts here", 150, 3);
  const auto extra = wholeNumber(kit.value("fl.cextra"));
  // 1 to 100 pass. The press below uses *extra without another test, so ok has to keep the check
  // that a number was read.
  const bool ok = noteOK && extra && *extra >= 1 && *extra <= 100;
  if (notedButton(p, "Allow more accounts here", "fl.callow", ok, "good") && mayChangeIn(s, "case"))
    sendGrant(s, {{"tag", tag}, {"extra", *extra}, {"reason", note}});
}

void flagsTab::drawGrants(adminScene& s, pane& p) {
  // draw() comes here only once the case list has loaded without an error, so the grants are first
  // asked for after that.
  if (grantsAt == clock::time_point{}) readGrants(s);
  p.h3("More accounts allowed");
  p.dim(
      "A grant lets more accounts register from an address or a device (a household, a school) and moves the number "
      "at which it is flagged: nothing is flagged again until the extra places are used. Type the address (it is "
      "hashed on the server and not kept), or use the Allow button on a case. A grant of 0 takes it away.");
  if (grants.empty()) {
    p.dim("No grants.");
  } else {
    std::vector<trow> rows;
    for (const json& g : grants) {
      trow r;
      r.cells = {cell{.t = grantTag(js(inv::key(g, "tag")))}, cell{.t = "+" + js(inv::key(g, "extra"))},
                 cell{.t = cutRunes(js(inv::key(g, "reason")), 50, 49)}, cell{.t = js(inv::key(g, "by"))},
                 cell{.t = when(g, "at")}};
      rows.push_back(std::move(r));
    }
    p.table({"Where", "Extra", "Why", "By", "When"}, {0.24, 0.10, 0.34, 0.15, 0.17}, rows);
  }
  p.nl();
  if (kit.value("fl.gextra").empty()) kit.setValue("fl.gextra", "1");
  p.input("fl.gaddr", "Address (A.B.C.D)", 220, 45);
  p.input("fl.gextra", "More accounts", 130, 3);
  p.nl();
  p.input("fl.greason", "Why? (required)", 520, 300);
  p.nl();
  const std::string addr = kit.value("fl.gaddr"), reason = kit.value("fl.greason");
  const auto extra = wholeNumber(kit.value("fl.gextra"));
  // 0 passes here, unlike in drawCaseGrant, because a grant of 0 takes an earlier one away; -1 and
  // 101 do not.
  const bool ok = !addr.empty() && extra && *extra >= 0 && *extra <= 100 && utf8::count(reason) >= 5;
  if (notedButton(p, "Grant", "fl.grant", ok, "good") && mayChangeIn(s, "grants")) {
    sendGrant(s, {{"address", addr}, {"extra", *extra}, {"reason", reason}});
    // Only the reason is emptied on sending; the address and the number stay in their fields.
    kit.setValue("fl.greason", "");
  }
  p.nl();
  line(p, "grants");
}

void flagsTab::drawLookup(adminScene& s, pane& p) {
  p.h3("Look up an IP address");
  p.dim(
      "Everything seen from one address: the accounts that signed in or registered from it, and when. The address is "
      "hashed here; the lookup is written to the audit log.");
  p.input("fl.ip", "IP address", 240, 45);
  const std::string ip = kit.value("fl.ip");
  if (notedButton(p, "Look up", "fl.lookup", !ip.empty())) {
    // The lookup does not go through mayChangeIn, so it claims the shared message itself; without
    // this an error would appear in whichever section spoke last.
    msgAt = "lookup";
    s.callT(kFlagsTimeout, "GET", "/api/admin/watch/lookup" + auth::query({{"ip", ip}}), std::nullopt,
            onFlags(s, [](flagsTab& t, const adminReply& r) {
              if (!r) {
                flagsFailed(t, r);
                // The earlier result goes too, so that rows found for one address do not stand
                // under the error for another.
                t.look.reset();
                return;
              }
              t.msg.clear();
              t.bad = false;
              t.look = jm(*r);
            }));
  }
  p.nl();
  line(p, "lookup");
  drawActivity(s, p);
  // look is empty until a lookup has succeeded; an address with no sightings has a value with no
  // rows and gets its own sentence below.
  if (!look) return;
  const json l = *look;
  const json rowsIn = ja(inv::key(l, "rows"));
  if (rowsIn.empty()) {
    p.dim("Nothing was seen from that address in the last 90 days.");
  } else {
    std::vector<trow> rows;
    for (const json& raw : rowsIn) {
      const json a = jm(raw);
      trow r;
      r.cells = {cell{.t = js(inv::key(a, "username"))},
                 cell{.t = js(inv::key(a, "account"))},
                 cell{.t = js(inv::key(a, "count"))},
                 cell{.t = when(a, "first")},
                 cell{.t = when(a, "last")},
                 cell{.t = flag(a, "banned") ? "Banned" : flag(a, "held") ? "On hold" : "No"}};
      rows.push_back(std::move(r));
    }
    p.table({"Account", "Id", "Times", "First", "Last", "Hold"}, {0.26, 0.10, 0.10, 0.20, 0.20, 0.14}, rows);
  }
  // A missing or empty ban object means that the address is not banned, and nothing is said.
  if (const json& ban = inv::key(l, "ban"); ban.is_object() && !ban.empty())
    p.textBlock("This address is banned: " + js(inv::key(ban, "reason")), 14, colBad);
  p.nl();
}

void flagsTab::drawBans(adminScene& s, pane& p) {
  p.h3("Bans of devices and addresses");
  if (bans.empty()) return p.dim("No device or address is banned.");
  std::vector<trow> rows;
  for (const json& b : bans) {
    trow r;
    const std::int64_t until = whole(b, "until");
    // An end of 0 or less is a ban without an end and must not be shown as a date.
    r.cells = {cell{.t = banKindLabel(js(inv::key(b, "kind")))},
               cell{.t = js(inv::key(b, "short"))},
               cell{.t = js(inv::key(b, "by_name"))},
               cell{.t = when(b, "at")},
               cell{.t = until <= 0 ? std::string("No end") : when(b, "until")},
               cell{.t = cutRunes(js(inv::key(b, "reason")), 40, 39)}};
    rows.push_back(std::move(r));
  }
  const tableClick hit = notedTable(p, "fl.bans", {"Kind", "Tag", "By", "Since", "Until", "Why"},
                                 {0.12, 0.20, 0.14, 0.18, 0.14, 0.22}, rows);
  // rows has one entry for each ban in the same order, so the clicked row indexes bans directly; a
  // negative row is no click. mayChangeIn comes last so that frames without a click leave the
  // message alone.
  if (hit.row >= 0 && hit.row < static_cast<int>(bans.size()) && mayChangeIn(s, "bans")) {
    const json b = bans[static_cast<size_t>(hit.row)];
    // The request needs the full tag, while the table and the question show the short form. It is
    // built now and copied into the callback, because bans may have been read again by the time
    // the question is answered.
    const std::string tag = js(inv::key(b, "kind")) + ":" + js(inv::key(b, "tag"));
    confirm("The device or address " + js(inv::key(b, "short")) +
                " may register and sign in again. It is recorded under your name.",
            "Lift the ban", "danger", [&s, alive = std::weak_ptr<char>(s.life), tag] {
              if (alive.expired() || !s.flags) return;
              s.callT(kFlagsTimeout, "POST", std::string(kBansPath) + "/lift", json{{"tag", tag}},
                      posted(s.flags, flagsLine, "The ban is lifted.",
                             [](flagsTab& t, const json&) { t.bansAt = {}; }));
            });
  }
  p.dim("Click a row to lift its ban.");
  line(p, "bans");
}

void flagsTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "flags", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  // Ends the pane on every way out, the early returns for an error and for loading included.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  p.h2("Flags");
  p.textBlock(kIntro, 14, colText);
  // Both reads are started before the early returns: if they came after the error check, a failed
  // read would keep the page on its error, since a zeroed stamp could no longer lead to a new
  // request.
  if (at == clock::time_point{}) read(s);
  if (bansAt == clock::time_point{}) readBans(s);
  if (!err.empty()) return (void)p.textBlock(err, 14, colBad);
  if (!loaded) return p.dim("Loading...");
  p.dim(fmt::format("{} red and {} yellow cases are open.", red, yellow));
  if (const bool all = p.checkbox("fl.all", "Show the decided cases too", showAll); all != showAll) {
    showAll = all;
    // The stamp was already tested in this frame, so the read with the other path starts on the
    // next one; until its reply comes the old list stays.
    at = {};
  }
  if (cases.empty()) {
    p.dim("No cases.");
  } else {
    rowCases.resize(cases.size());
    caseRows.resize(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // rowCases holds the case from which each cached row was built, so only new or changed cases
      // are laid out again. The row is built with selection 0 because a click changes the
      // selection without changing the case; the mark is therefore set outside the cache, on each
      // frame.
      if (rowCases[i] != cases[i] || caseRows[i].cells.empty()) {
        rowCases[i] = cases[i];
        caseRows[i] = caseRow(cases[i], 0);
      }
      caseRows[i].sel = sel != 0 && whole(cases[i], "id") == sel;
    }
    const tableClick hit = notedTable(p, "fl.cases", {"Case", "Level", "About", "Accounts", "State", "Opened"},
                                   {0.07, 0.09, 0.10, 0.46, 0.12, 0.16}, caseRows);
    if (hit.row >= 0 && hit.row < static_cast<int>(cases.size())) {
      // The choice is kept as a case id, not a row number, so it survives a new list in another
      // order. The message is cleared so that one about the earlier case does not appear under
      // this one.
      sel = whole(cases[static_cast<size_t>(hit.row)], "id");
      msg.clear();
      msgAt = "case";
    }
  }
  p.nl();
  const json* shown = nullptr;
  for (const json& c : cases)
    if (sel != 0 && whole(c, "id") == sel) {
      shown = &c;
      break;
    }
  if (shown) {
    const json c = *shown;  // a copy: a decision's reply may replace the list while it is drawn
    drawCase(s, p, c);
  } else {
    // The chosen case may have left the list, for example when it was cleared while decided cases
    // are hidden; its message is still shown here.
    line(p, "case");
  }
  drawLookup(s, p);
  drawBans(s, p);
  drawGrants(s, p);
  drawSettings(s, p);
  drawBot(s, p);
}

// Gives each scene its own flagsTab and hooks the page into the table of tabs. Opening the tab
// only zeroes stamps; the requests themselves start in draw().
void installConsoleFlags() {
  addAreaRecords([](adminScene& s) { s.flags = std::make_shared<flagsTab>(); });
  adminTabs[tabFlags].open = [](adminScene& s) {
    if (!s.flags) return;
    s.flags->at = {};
    s.flags->bansAt = {};
  };
  // The case list is read again every 30 s while the page shows it.
  adminTabs[tabFlags].tick = [](adminScene& s) {
    flagsTab* t = s.flags.get();
    // A zero stamp means that a read is already due, so it is left alone. Only the case list is
    // renewed by time; bans and grants wait until an action or an opening zeroes their stamps.
    if (t && t->loaded && t->at != flagsTab::clock::time_point{} &&
        flagsTab::clock::now() - t->at > std::chrono::seconds(30))
      t->at = {};
  };
  adminTabs[tabFlags].draw = [](adminScene& s, Image& dst, rect area) {
    if (s.flags) s.flags->draw(s, dst, area);
  };
}

}  // namespace qm::desk
