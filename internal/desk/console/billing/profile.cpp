// The Billing part and the membership block of an account profile.
#include "internal/desk/console/billing/profile.h"

#include <fmt/core.h>

#include <chrono>

#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/billing/books.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {


}  // namespace

// The list from utf8::starts has one entry more than the text has characters, hence the minus one.
// Counting comes after trimming and goes by characters: "  abcd  " counts 4 and fails, while
// "ééééé" counts 5 and passes although it is 10 bytes long.
bool holdReasonOk(std::string_view reason) { return utf8::starts(trimSpace(reason)).size() - 1 >= 5; }

// The bool ends up in u.msgBad and follows ok alone. A reply with ok false and no problems list is
// therefore still bad and reads "The audit found 0 problem(s): ", while the problems a, b and c
// are joined as "a; b; c".
std::pair<std::string, bool> auditMessage(const json& r) {
  if (loose::flag(r, "ok"))
    return {"The audit passed: the QMC log, the item log and the billing log are sound and agree with each other.",
            false};
  std::string joined;
  const json problems = ja(loose::at(r, "problems"));
  for (const json& pr : problems) joined += (joined.empty() ? "" : "; ") + js(pr);
  return {fmt::format("The audit found {} problem(s): {}", problems.size(), joined), true};
}

void drawBillingPart(adminScene& s, pane& p, const std::string& name) {
  usersTab& u = *s.users;
  // Until the first reply for a newly selected account comes, the part
  // shows the state it held before (a reply for an account no longer
  // selected is dropped where it arrives).
  const json state = u.billState ? *u.billState : json::object();
  const bool onHold = loose::flag(state, "on_hold");
  // This refers into the local copy state, so it stays valid to the end of the call even if
  // u.billState is replaced.
  const json& audit = loose::at(state, "audit");
  p.h3("Billing");
  p.nl();
  if (onHold)
    p.textBlockW("ON HOLD: the player can sign in but sees only the hold notice. Only a SuperAdmin can lift it, with a "
                 "reason.",
                 14, colBad, p.w);
  else
    p.dim("Not on hold.");
  // An account with no audit, or an empty one, gets no warning: only an object with content whose
  // ok is not set counts as a failed audit.
  if (audit.is_object() && !audit.empty() && !loose::flag(audit, "ok"))
    p.textBlockW("The audit of this player's three logs found problems (open the billing log to read them).", 14,
                 colBad, p.w);
  if (notedButton(p, "Billing log...", "u.billlog")) openBookLog(s, bookKind::billing, u.sel, name);
  if (notedButton(p, "Run the audit", "u.audit")) {
    // The reply may come when the console is already gone. The callback holds u by reference, so
    // it has to test life before it touches u.
    std::weak_ptr<char> life = s.life;
    const std::int64_t id = u.sel;
    s.callT(std::chrono::seconds(45), "GET", fmt::format("/api/admin/users/{}/audit", id), std::nullopt,
            [&u, life](adminReply r) {
              if (life.expired()) return;
              if (!r) {
                u.msg = adminError(r.error());
                u.msgBad = true;
                return;
              }
              std::tie(u.msg, u.msgBad) = auditMessage(*r);
            });
  }
  p.nl();
  p.input("u.hold.reason", "Reason (kept in the billing log)", 360, 300);
  // Signed in without two-factor the server refuses the change: the button
  // is greyed with its sentence under it, and the reason typed stays.
  const std::string refused = s.changeRefusal();
  // Both directions share one button id and one reason box; onHold only picks the label and the
  // colour.
  const bool hit = onHold ? notedButton(p, "Lift the hold", "u.hold", refused.empty(), "good")
                          : notedButton(p, "Put on hold", "u.hold", refused.empty(), "danger");
  p.nl();
  if (!refused.empty()) p.dim(refused);
  if (!hit) return;
  // Trimmed once into a string of its own, so the text that is checked is also the text quoted in
  // the question and sent.
  const std::string reason(trimSpace(kit.value("u.hold.reason")));
  if (!holdReasonOk(reason)) {
    u.msg = "Write the reason first (5 characters or more): it is kept in the player's billing log.";
    u.msgBad = true;
    return;
  }
  // The direction is fixed at the click and captured by value. If the billing state is reloaded
  // while the question is open, the request still does what the question said.
  const bool lift = onHold;
  const std::string text =
      lift ? fmt::format("Lift the hold on \"{}\"?\n\nReason: {}\n\nThe player can use the account again at once. "
                         "This is recorded under your name.",
                         name, reason)
           : fmt::format("Put \"{}\" on hold?\n\nReason: {}\n\nThe player can still sign in but sees only a notice "
                         "that the account is on hold, and no world lets them in.",
                         name, reason);
  confirm(text, lift ? "Lift the hold" : "Put on hold", "danger", [&s, &u, lift, reason] {
    // The server takes the wanted state, not a toggle: lifting sends on = false, holding sends on
    // = true. After success the billing state is read again, so the banner and the button follow,
    // and the returned string is the done message.
    u.change(s, "/hold", {{"on", !lift}, {"reason", reason}}, [&s, &u, lift](const json&) {
      u.loadBilling(s);
      return std::string(lift ? "Done: the hold was lifted." : "Done: the account is on hold.");
    });
  });
}

// Permanent is tested first, so it wins over active: a record with permanent true and active false
// reads "Active, permanent". An empty record reads "Not active". The end time is in milliseconds.
std::string membershipStatus(const json& m) {
  if (loose::flag(m, "permanent")) return "Active, permanent";
  if (!loose::flag(m, "active")) return "Not active";
  return "Active until " + fmtMs(loose::number(m, "until"));
}

// The first string of each option is the choice that membershipBody and membershipWords take, the
// second is what the list shows. The values "1" to "12" and "permanent" must keep matching those
// two functions.
std::vector<opt> membershipOptions() {
  std::vector<opt> o{{"1", "1 month"}};
  for (int i = 2; i <= 12; ++i) o.push_back({std::to_string(i), std::to_string(i) + " months"});
  o.push_back({"permanent", "Permanent"});
  return o;
}

namespace {

// Gives 0 for an empty text and for any character that is not a digit, a minus sign included. The
// test n > 100 runs before the next digit is added, so n cannot overflow: "12" gives 12, while
// "1234" stops at its fourth digit with n = 123 and gives 0.
int monthsOf(const std::string& choice) {
  int n = 0;
  for (char c : choice) {
    if (c < '0' || c > '9' || n > 100) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

// Only the exact word "permanent" selects that mode. Everything else goes out as months, with 0
// for a text monthsOf cannot read; the 1 to 12 range comes from the dropdown, not from here.
json membershipBody(const std::string& choice) {
  if (choice == "permanent") return {{"mode", "permanent"}};
  return {{"mode", "months"}, {"months", monthsOf(choice)}};
}

// Uses the same parse as membershipBody, so the question names the number of months that the
// request carries.
std::string membershipWords(const std::string& choice) {
  if (choice == "permanent") return "a permanent membership";
  return fmt::format("{} month(s) of membership", monthsOf(choice));
}

std::string removalDone(const json& r) {
  return fmt::format("Done: {} term(s) removed{}.", loose::whole(r, "removed_terms"),
                     loose::flag(r, "removed_permanent") ? " and the permanent membership" : "");
}

void drawMembership(adminScene& s, pane& p, const json& prof) {
  usersTab& u = *s.users;
  const std::string name = loose::text(prof, "username");
  const json& raw = loose::at(prof, "membership");
  // A membership that is missing or not an object becomes an empty one, so the reads below fall
  // back to their defaults and the block shows "Not active".
  const json m = raw.is_object() ? raw : json::object();
  const bool active = loose::flag(m, "active");
  p.label("Account membership", colDim);
  p.label(membershipStatus(m), active ? colGood : colDim);
  if (loose::flag(m, "auto_renew")) p.tag("Renewing subscription", colGold);
  p.nl();
  const std::int64_t terms = loose::whole(m, "admin_terms");
  if (terms > 0)
    p.kv("Given by an admin",
         fmt::format("{} term(s) running or waiting, the last ends {}", terms, fmtMs(loose::number(m, "admin_until"))));
  const std::string choice = p.dropdown("u.mgive", "Give membership", membershipOptions(), "1").value;
  // Greyed, with the server's sentence under the row, while it would refuse.
  const std::string refused = s.changeRefusal();
  if (notedButton(p, "Give", "u.mgive.go", !u.giving && refused.empty())) {
    const std::string words = membershipWords(choice);
    const std::string text = fmt::format(
        "Give \"{}\" {}?\n\nNo payment is taken and no premium points are given. The months are added after any "
        "membership the account already has.\n\nYou will have to tell the player: a renewing subscription is not "
        "stopped, its billing cycle continues after the free membership ends.",
        name, words);
    // The choice and its words are captured by value, so changing the dropdown while the question
    // is open does not alter what is given. The giving flag is tested again here because the
    // greyed button alone does not cover a question that is already open.
    confirm(text, "Give", "good", [&s, &u, choice, words, name] {
      if (u.giving) return;
      u.giving = true;
      const std::int64_t id = u.sel;
      s.callT(std::chrono::seconds(45), "POST", fmt::format("/api/admin/users/{}/membership", id),
              membershipBody(choice),
              posted(s, [&u] { return postLine{&u.giving, &u.msg, &u.msgBad}; },
                     "Done: " + words + " given to " + name + ".", [&s, &u](const json& r) {
                       // The profile is read again first, so the block shows the new term. A
                       // notice in the reply then opens a second dialog whose answer does nothing
                       // more; it only makes the admin acknowledge the text.
                       u.reloadProfile(s);
                       if (std::string notice = loose::text(r, "notice"); !notice.empty())
                         confirm(notice, "I will tell the player", "good", [] {});
                     }));
    });
  }
  // Offered only when there is something an admin gave to take away: a permanent membership or at
  // least one admin term. A membership that is merely active does not bring up the button.
  if (loose::flag(m, "permanent") || terms > 0) {
    if (notedButton(p, "Remove the membership an admin gave", "u.mremove", refused.empty(), "danger")) {
      confirm(fmt::format("Take away the membership an admin gave to \"{}\"?\n\nEvery month an admin gave and any "
                          "permanent membership end now. Paid months stay (they move forward to fill the time).",
                          name),
              "Remove", "danger", [&s, &u] { u.change(s, "/membership/remove", json::object(), removalDone); });
    }
  }
  p.nl();
  if (!refused.empty()) p.dim(refused);
}

}  // namespace qm::desk
