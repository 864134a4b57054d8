/*
 * Reads the unpaid referrals from the server, lists them, and sends an admin's release, rejection
 * or new alert limit back. tick starts a read when the page is due, the reply fills rows, and draw
 * shows the table with the selected record under it. A decision goes from draw to decide, which
 * asks for a reason, posts it and loads the list again. drawReferralDetail serves both the tab and
 * the profile pop-up; since its button can leave the page, each caller must check for that before
 * drawing on.
 */
#include "internal/desk/console/billing/referrals.h"

#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/billing/pagetab.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/start/texts.h"

namespace qm::desk {

namespace {

using nlohmann::json;

// Both posts of this page use this time-out and build their address on the path below:
// "/<account>/decide" for a decision and "/threshold" for the limit.
constexpr auto kRefTimeout = std::chrono::seconds(45);
constexpr const char* kRefPath = "/api/admin/referrals";


// Switches to the Users tab and opens the account there.
void openReferredAccount(adminScene& s, std::int64_t id) {
  // The tab is opened before users is tested, and without a Users record the switch of tabs is all
  // that happens.
  s.openTab(tabUsers);
  if (s.users) s.users->open(s, id);
}

// The six cells must stay in the order of the headings and widths that draw passes to the table. A
// held referral has its name marked as a warning.
trow referralRow(const json& r, bool sel) {
  trow row;
  row.sel = sel;
  cell name{loose::text(r, "username")};
  name.warn = loose::text(r, "state") == "held";
  row.cells = {name,
               {loose::text(r, "referrer_name")},
               {fmtMs(jn(jm(r).value("created_ms", json())))},
               {std::to_string(loose::whole(r, "active_days"))},
               {loose::flag(r, "castles") ? "yes" : "no"},
               {referralStateWords(r)}};
  return row;
}

}  // namespace

// The settled states are tested before the targets, so a held referral reads "Held for review"
// even when its targets are met. For the rest, met without verified means that only the email is
// outstanding. A paid record without a time reads just "Paid".
std::string referralStateWords(const json& r) {
  const std::string state = loose::text(r, "state");
  if (state == "held") return "Held for review";
  if (state == "paid") {
    const double at = jn(jm(r).value("paid_ms", json()));
    return at > 0 ? "Paid " + fmtMs(at) : "Paid";
  }
  if (state == "rejected") return "Rejected";
  if (loose::flag(r, "met") && !loose::flag(r, "verified")) return "Targets met, waiting for a verified email";
  if (loose::flag(r, "met")) return "Targets met, about to be paid";
  return "Not there yet";
}

// A world whose name is unknown or empty is shown by its id, so no world drops out of the list:
// with only the first of the ids a and b known, as North, the text is "North, b".
std::string referralWorlds(const adminScene& s, const json& r) {
  std::string out;
  for (const json& w : ja(jm(r).value("worlds", json()))) {
    const std::string id = js(w);
    auto it = s.worldName.find(id);
    out += (out.empty() ? "" : ", ") + (it != s.worldName.end() && !it->second.empty() ? it->second : id);
  }
  return out.empty() ? "none yet" : out;
}

// The world is added only when the castles were reached and the record names one, for example
// "reached 5 castles in North; 12 active days; 0 days of membership".
std::string referralProgress(const json& r) {
  std::string castles = "no 5 castles yet";
  if (loose::flag(r, "castles")) {
    castles = "reached 5 castles";
    if (const std::string w = loose::text(r, "castles_world"); !w.empty()) castles += " in " + w;
  }
  return fmt::format("{}; {} active days; {} days of membership", castles, loose::whole(r, "active_days"),
                     loose::whole(r, "member_days"));
}

// The length and digit tests come before std::stoll, which would throw on a text that is no number
// or is too large. " 50 " gives 50; "1,000" and "-5" fail on their characters or length, and "0"
// and "1001" fail on the range.
std::optional<std::int64_t> referralLimit(const std::string& typed) {
  const std::string t = trimmed(typed);
  if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::int64_t n = std::stoll(t);
  if (n < 1 || n > 1000) return std::nullopt;
  return n;
}

void drawReferralDetail(adminScene& s, pane& p, const json& r, bool closePop) {
  const std::string name = loose::text(r, "username");
  p.h3(name);
  // The account number is part of the button id because the pop-up draws many of these details at
  // once, and each button needs an id of its own.
  if (notedButton(p, "Open " + name + "'s profile", fmt::format("ref.open.{}", loose::whole(r, "account")))) {
    if (closePop) s.closePop();
    openReferredAccount(s, loose::whole(r, "account"));
    // Nothing more is drawn after the jump. Callers notice it by the closed pop-up or the changed
    // tab.
    return;
  }
  p.nl();
  p.kv("Account created", fmtMs(jn(jm(r).value("created_ms", json()))));
  p.kv("Worlds played", referralWorlds(s, r));
  p.kv("Active days", std::to_string(loose::whole(r, "active_days")));
  p.kv("Progress", referralProgress(r));
  const std::string state = loose::text(r, "state");
  if (state == "held")
    p.textBlock(referralStateWords(r), 14, colBad);
  else if (state == "paid")
    p.textBlock(referralStateWords(r), 14, colGood);
  else
    p.kv("Payout", referralStateWords(r));
  if (const std::string hold = loose::text(r, "hold"); !hold.empty()) p.textBlock("Held because: " + hold, 14, colBad);
  if (const std::string note = loose::text(r, "note"); !note.empty()) p.dim("Admin note: " + note);
}

void drawReferralPop(adminScene& s, pane& p) {
  if (!s.users) return;
  // Works on copies: opening another account from a button below may replace the Users tab's refs
  // while this function still reads them.
  const json refs = jm(s.users->refs);
  const json by = jm(refs.value("referred_by", json()));
  if (!by.empty()) {
    const std::string name = loose::text(by, "referrer_name");
    p.h3("This player was referred by " + name);
    if (notedButton(p, "Open " + name + "'s profile", "ref.openreferrer")) {
      s.closePop();
      openReferredAccount(s, loose::whole(by, "referrer"));
      return;
    }
    p.nl();
    p.dim("Their own progress: " + referralProgress(by) + ". " + referralStateWords(by) + ".");
  }
  p.dim("The player's code: " + loose::text(refs, "code"));
  const json made = ja(refs.value("referrals", json()));
  if (made.empty()) return p.body("Nobody has used this player's referral code.");
  p.body(fmt::format("{} account(s) were made with this player's code (newest first).", made.size()));
  for (const json& r : made) {
    drawReferralDetail(s, p, jm(r), true);
    // closePop has emptied gpop, so the remaining referrals must not be drawn into a pop-up that
    // is gone.
    if (!s.gpop) return;  // it opened an account
    p.gap(10);
  }
}

// The pointer leads into rows and is good only until the next load refills them.
const json* referralsTab::selected() const {
  return sel < rows.size() ? &rows[sel] : nullptr;
}

void referralsTab::load(adminScene& s) {
  page.load(
      s, s.referrals,
      [this](const json& r) {
        rows.clear();
        for (const json& e : ja(jm(r).value("referrals", json()))) rows.push_back(jm(e));
        threshold = loose::whole(r, "threshold");
        if (sel >= rows.size()) sel = 0;
        // The box is filled only while it is empty, so the regular reload does not overwrite a
        // limit being typed. The field is made before its value is set.
        if (trimmed(kit.value("ref.threshold")).empty() && threshold > 0) {
          kit.field("ref.threshold", "", 5);
          kit.setValue("ref.threshold", std::to_string(threshold));
        }
      });
}

void referralsTab::tick(adminScene& s) {
  if (page.due()) load(s);
}

// Name, account and action are taken out of the record now. The answer comes later, when a reload
// may have replaced the rows, and it must still go to the account named in the question.
void referralsTab::decide(adminScene& s, const json& record, const std::string& action) {
  const std::string name = loose::text(record, "username");
  const std::int64_t account = loose::whole(record, "account");
  const bool release = action == "release";
  const std::string question =
      release ? "Release the payout for \"" + name + "\"?\n\nBoth " + name + " and " + loose::text(record, "referrer_name") +
                    " are paid 500 QMC. The reason is kept with the referral."
              : "Reject the referral of \"" + name +
                    "\"?\n\nNothing is paid to either account, now or later. The reason is kept with the referral.";
  ask(question, release ? "Release the payout" : "Reject the referral", release ? "good" : "danger", true,
      "Reason (kept with the referral)",
      [this, &s, alive = std::weak_ptr<char>(s.life), account, action](bool ok, const std::string& reason) {
        // The order matters: deciding belongs to a record the scene holds, so it may be read only
        // once alive shows that the scene still exists. Testing deciding again stops a second
        // question from sending a second decision.
        if (!ok || alive.expired() || deciding) return;
        // Set before the request leaves, which greys both buttons. Its address goes along in
        // postLine so that the flag can be cleared with the answer.
        deciding = true;
        msg.clear();
        msgDecision = true;
        s.callT(kRefTimeout, "POST", fmt::format("{}/{}/decide", kRefPath, account),
                json{{"action", action}, {"note", trimmed(reason)}},
                posted(s.referrals, [](referralsTab& t) { return postLine{&t.deciding, &t.msg, &t.msgBad}; }, "Done.",
                       [&s](referralsTab& t, const json&) { t.load(s); }));
      });
}

void referralsTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "referrals", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Referrals");
  p.textBlock(
      "Every account made with a player's referral code that has not been paid yet. A referral is paid (500 QMC to "
      "each side) when the new account reaches 5 castles in one world and has 60 active days (or 30 days of a paid "
      "membership) and both email addresses are verified. One that the device and network watch links to its "
      "referrer is HELD here until you release or reject it.",
      14, colText);
  p.input("ref.threshold", "Referrals within 24 hours that raise an alert", 80, 5);
  if (notedButton(p, "Save the limit", "ref.savelimit")) {
    // Moves the answer to the top of the page, next to the limit box, instead of under the
    // decision buttons.
    msgDecision = false;
    if (const auto n = referralLimit(kit.value("ref.threshold")); !n) {
      msg = "The limit is a whole number from 1 to 1,000.";
      msgBad = true;
    } else {
      const std::int64_t limit = *n;
      s.callT(kRefTimeout, "POST", std::string(kRefPath) + "/threshold", json{{"n", limit}},
              posted(s.referrals, [](referralsTab& t) { return postLine{nullptr, &t.msg, &t.msgBad}; },
                     fmt::format("Saved: {} referrals from one player within 24 hours raise an alert (at most one a "
                                 "day per player).",
                                 limit),
                     [&s](referralsTab& t, const json&) { t.load(s); }));
    }
  }
  p.nl();
  // A decision's answer stands under its buttons while a referral is shown.
  if (!msgDecision || rows.empty()) p.status(msg, msgBad);
  // From here on every way out goes through p.end(), which closes the pane opened at the top.
  if (!page.goesOn(p, page.loaded, "Loading...")) return p.end();
  if (rows.empty()) {
    p.dim("No referral is waiting.");
    return p.end();
  }
  const json* cur = selected();
  std::vector<trow> table;
  table.reserve(rows.size());
  // The selected row is found by address, so the loop must go over rows by reference; a copy would
  // never equal cur.
  for (const json& r : rows) table.push_back(referralRow(r, &r == cur));
  const tableClick c = p.table({"Referred player", "Referred by", "Joined", "Active days", "5 castles", "State"},
                               {0.18, 0.18, 0.20, 0.10, 0.10, 0.24}, table);
  // A negative row means that no row was clicked. After a click cur is fetched again, so the
  // detail below already shows the new record in this pass.
  if (c.row >= 0 && c.row < static_cast<int>(rows.size())) {
    sel = static_cast<std::size_t>(c.row);
    cur = selected();
  }
  if (cur) {
    const json rec = *cur;  // a decision's reload may replace rows under it
    p.nl();
    p.gap(8);
    drawReferralDetail(s, p, rec, false);
    if (s.tab != tabReferrals) return p.end();  // it opened an account
    p.kv("Referred by", loose::text(rec, "referrer_name"));
    p.nl();
    // A release needs a referral that is both held and has met its targets. One that is held with
    // the targets still open can only be rejected, and rejecting is possible in any listed state.
    const bool canRelease = loose::text(rec, "state") == "held" && loose::flag(rec, "met");
    if (notedButton(p, "Release the payout...", "ref.release", canRelease && !deciding, "good"))
      decide(s, rec, "release");
    if (notedButton(p, "Reject the referral...", "ref.reject", !deciding, "danger")) decide(s, rec, "reject");
    p.nl();
    if (msgDecision) p.status(msg, msgBad);
  }
  p.end();
}

referralsTab& referralsOf(adminScene& s) { return pageRecord(s, &adminScene::referrals); }

void installReferrals() {
  installPageTab(tabReferrals, &adminScene::referrals);
  adminTabs[tabReferrals].tick = [](adminScene& s) { referralsOf(s).tick(s); };
  // The hook reads the name when the pop-up is opened, so the title belongs to the profile shown
  // at that moment; without a loaded profile the title has no name.
  adminAccountHooks.openReferrals = [](adminScene& s) {
    const std::string name = s.users && s.users->prof ? js(s.users->prof->value("username", json())) : "";
    s.gpop = adminPop{"referrals", "Referrals: " + name, drawReferralPop};
  };
}

}  // namespace qm::desk
