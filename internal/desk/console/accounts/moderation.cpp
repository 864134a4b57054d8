// The account's moderation actions: ban and unban, deleting an unconfirmed
// account, forcing two-factor login, forgetting devices, support access, the
// test accounts permission and ending sessions. Each asks first.
#include <fmt/core.h>

#include <chrono>

#include "core/auth/path.h"
#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// The time limit of the requests sent through post.
constexpr std::chrono::seconds kModTimeout{45};

std::string nameOf(const json& prof) { return js(inv::key(prof, "username")); }

}  // namespace

// The empty label is tested before hide, so a session without a name says so even while names are
// hidden; only a real label turns into "[hidden]". The longer wording is for the confirmation,
// where no column heading says that it is a device.
std::string sessionLabel(bool hide, const json& session, bool inConfirm) {
  std::string label = js(inv::key(session, "label"));
  if (label.empty()) return inConfirm ? "(unnamed device)" : "(unnamed)";
  return hide ? "[hidden]" : label;
}

// Blanks at either end do not count: "  spam " leaves 4 and is refused, "  spammy " leaves 6 and
// passes.
bool deletionReasonOk(std::string_view reason) { return trimSpace(reason).size() >= 5; }

// Takes the whole path, unlike change, which is given just the part after the account. The answer,
// good or bad, ends up in the tab's own message line; done is the text for success.
void usersTab::post(adminScene& s, const std::string& path, json body, std::string done, bool deleted) {
  s.callT(kModTimeout, "POST", path, std::move(body),
          posted(s, [this] { return postLine{nullptr, &msg, &msgBad}; }, std::move(done),
                 [this, &s, deleted](const json&) {
                   // A deleted account has no profile to read again, so the selection and the kept
                   // profile are dropped before load runs. After any other change the profile is
                   // reread, so that the buttons and flags show the new state.
                   if (deleted) {
                     sel = 0;
                     prof.reset();
                     load(s);
                   } else {
                     reloadProfile(s);
                   }
                 }));
}

// Bans or unbans, whichever the profile calls for. The flag is read once, here, and decides the
// question, the button and the value sent, so that a yes does what the question said even if the
// profile is reloaded in between.
void usersTab::askBan(adminScene& s, const json& prof) {
  if (!mayChange(s, msg, msgBad)) return;
  // Copied, because the answer comes later, when the profile passed in may have been replaced.
  const std::string name = nameOf(prof);
  const bool banned = loose::flag(prof, "banned");
  std::string text =
      banned ? fmt::format("Unban \"{}\"?\n\nThey can log in again. Their characters and data were kept. Your reason "
                           "goes on their notes.",
                           name)
             : fmt::format("Ban \"{}\"?\n\nThey are logged out of every device at once (in every world too) and "
                           "cannot log in until you unban them. Their characters and data are kept. Your reason goes "
                           "on their notes. Every device and address they have used is added to the review list for "
                           "admins to look at (nothing is blocked).",
                           name);
  ask(text, banned ? "Unban account" : "Ban account", banned ? "good" : "danger", true,
      banned ? "Why (optional)" : "Reason (optional, goes on their notes)",
      [this, &s, name, banned](bool ok, const std::string& typed) {
        if (!ok) return;
        // Sends the opposite of the present state: a banned account gets banned = false. The
        // reason is optional here, so it may go out empty.
        change(s, "/ban", {{"banned", !banned}, {"reason", std::string(trimSpace(typed))}},
               [name, banned](const json& r) {
                 if (banned) return "Done: " + name + " is no longer banned.";
                 std::string t = "Done: " + name + " is banned";
                 // The count is added only when something ended: 3 gives "Done: ada is banned and
                 // 3 session(s) were ended.", 0 gives "Done: ada is banned."
                 if (std::int64_t n = loose::whole(r, "sessions_ended"); n > 0)
                   t += fmt::format(" and {} session(s) were ended", n);
                 return t + ".";
               });
      });
}

// Unlike a ban this cannot be reversed, so the typed reason is required and checked before
// anything is sent.
void usersTab::askDeleteUnverified(adminScene& s, const json& prof) {
  if (!mayChange(s, msg, msgBad)) return;
  const std::string name = nameOf(prof);
  std::int64_t id = 0;
  jsonx::field(prof, "id", id);
  const std::string text = fmt::format(
      "Delete \"{}\"?\n\nThis account never confirmed its email address. It is erased for good: the name, the email "
      "address and the password go, and this cannot be undone. The change is recorded under your name with your "
      "reason.",
      name);
  ask(text, "Delete account", "danger", true, "Reason (required, kept in the record)",
      [this, &s, name, id, prof](bool ok, const std::string& typed) {
        if (!ok) return;
        std::string why(trimSpace(typed));
        // A reason that is too short sends nothing and leaves the account as it was; the message
        // line says what is missing.
        if (!deletionReasonOk(why)) {
          msg = "Write the reason first (5 characters or more).";
          msgBad = true;
          return;
        }
        // The last argument tells post that the account is gone, so it closes the profile instead
        // of reading it again.
        post(s, fmt::format("/api/admin/users/{}/delete-unverified", id), {{"reason", why}},
             "Done: the account " + name + " was deleted.", true);
      });
}

void usersTab::askForce(adminScene& s, const json& prof) {
  if (!mayChange(s, msg, msgBad)) return;
  const std::string name = nameOf(prof);
  // Lifting the requirement is the simpler case and returns early; what follows is only for
  // setting it.
  if (loose::flag(prof, "two_factor_forced")) {
    confirm(fmt::format("Stop requiring two-factor login for \"{}\"?", name), "Stop requiring", "good", [this, &s, name] {
      change(s, "/force-2fa", {{"enabled", false}},
             [name](const json&) { return "Done: two-factor login is no longer required of " + name + "."; });
    });
    return;
  }
  std::string text = fmt::format(
      "Force two-factor login for \"{}\"?\n\nUntil they turn two-factor login on they can do nothing but set it up "
      "and log out, on the login server and in every world. ",
      name);
  // The closing sentence depends on the account: with two-factor already on nothing stops for
  // them, without it a signed-in user is cut off at once. Staff should know which before they
  // agree.
  text += loose::flag(prof, "two_factor")
              ? "They already have it on, so nothing changes for them now; they just cannot switch it off."
              : "Everything they do stops at once if they are signed in.";
  confirm(text, "Force 2FA", "danger", [this, &s, name] {
    change(s, "/force-2fa", {{"enabled", true}},
           [name](const json&) { return "Done: " + name + " must turn two-factor login on."; });
  });
}

void usersTab::askForget(adminScene& s, const json& prof) {
  if (!mayChange(s, msg, msgBad)) return;
  confirm(fmt::format("Make \"{}\" forget its remembered devices?\n\nThe 2FA code is asked for again on every device "
                      "(the password is needed as always).",
                      nameOf(prof)),
          "Forget devices", "danger", [this, &s] {
            // The request needs no fields and sends an empty object as its body. The number in the
            // message is the server's count, not the one the profile showed.
            change(s, "/forget-devices", json::object(), [](const json& r) {
              return fmt::format("Done: {} remembered device(s) forgotten.", loose::whole(r, "forgotten"));
            });
          });
}

void usersTab::askSupport(adminScene& s, const json& prof) {
  if (!mayChange(s, msg, msgBad)) return;
  const std::string name = nameOf(prof);
  // Fixed when the question is asked, like the ban flag: the wording, the button and the value
  // sent all follow from it.
  const bool give = !loose::flag(prof, "support_access");
  std::string text =
      give ? fmt::format("Give \"{}\" support access?\n\nThey can switch to the support view (the staff tools). "
                         "Entering it asks for their password and an authenticator code again, and it lapses after "
                         "12 hours. Staff must have two-factor login on.",
                         name)
           : fmt::format("Take support access away from \"{}\"? Their support view ends at once.", name);
  confirm(text, give ? "Give" : "Remove", give ? "good" : "danger", [this, &s, name, give] {
    // Clears what the console's own status line still shows, since the answer to this action goes
    // to the tab's message line.
    s.status.clear();
    s.statusBad = false;
    // This request names the account by username in its body and has no account id in its path, so
    // it goes through post and not change.
    post(s, "/api/admin/support-access", {{"username", name}, {"enabled", give}},
         "Done: " + name + (give ? " now has" : " no longer has") + " support access.", false);
  });
}

void usersTab::askTestPermission(adminScene& s, const json& prof) {
  if (!mayChange(s, msg, msgBad)) return;
  const std::string name = nameOf(prof);
  // Allowing is worded as an offer and coloured good. Taking away names the number of test
  // accounts that will be detached, as the profile gives it.
  const bool allow = !loose::flag(prof, "test_permission");
  std::string text =
      allow ? fmt::format("Allow \"{}\" to make test accounts?\n\nThey get a Test Accounts button on the main menu and "
                          "may make up to ten test accounts of their own, switch to them and delete them. A test "
                          "account is a separate, regular player.",
                          name)
            : fmt::format("Take the test accounts permission away from \"{}\"?\n\nTheir {} test account(s) are "
                          "detached at once: hidden from them, signed out, and never theirs again. You can delete "
                          "them from the Test accounts window.",
                          name, loose::whole(prof, "test_accounts"));
  // The id as the profile gives it, escaped as one segment.
  auto seg = auth::pathSeg(js(inv::key(prof, "id")));
  confirm(text, allow ? "Allow" : "Remove", allow ? "good" : "danger", [this, &s, name, allow, seg] {
    // pathSeg may give no segment for the id. That is found out before the path is built, so no
    // request goes out for an account that cannot be named.
    if (!seg) {
      msg = "This account has no id to change it by.";
      msgBad = true;
      return;
    }
    post(s, "/api/admin/users/" + *seg + "/test-permission", {{"allow", allow}},
         "Done: " + name + (allow ? " now has" : " no longer has") + " the test accounts permission.", false);
  });
}

// Ends one session, or every session when session is null. The pointer is read only before the
// question is shown: the id is copied out, so a caller may pass the address of a local.
void usersTab::askLogout(adminScene& s, const json& prof, const json* session) {
  if (!mayChange(s, msg, msgBad)) return;
  const std::string name = nameOf(prof);
  // Both requests answer with the number revoked, so they share this line; it is copied into each
  // callback.
  auto done = [](const json& r) { return fmt::format("Done: {} session(s) ended.", loose::whole(r, "revoked")); };
  if (!session) {
    confirm(fmt::format("Log \"{}\" out of ALL devices?\n\nEvery session ends at once; they must log in again "
                        "everywhere.",
                        name),
            "Log out everywhere", "danger", [this, &s, done] { change(s, "/sessions/revoke", {{"all", true}}, done); });
    return;
  }
  std::string id = js(inv::key(*session, "id"));
  // The device is shown by the same label rule as the table, hidden names included, with its start
  // time to tell two alike devices apart.
  confirm(fmt::format("Log \"{}\" out of this device?\n\n{}\nSince {}\n\nIf they are using it now they must log in "
                      "again.",
                      name, sessionLabel(s.hide, *session, true), fmtMs(jn(inv::key(*session, "created")))),
          "Log out this device", "danger",
          [this, &s, id, done] { change(s, "/sessions/revoke", {{"session", id}}, done); });
}

void usersTab::drawSessions(adminScene& s, pane& p, const json& prof) {
  const json& list = inv::key(prof, "sessions");
  if (!list.is_array() || list.empty()) {
    p.dim("No live sessions.");
    return;
  }
  std::vector<trow> rows;
  for (const json& e : list) {
    // An entry that is not an object becomes an empty row and is not skipped, so that row numbers
    // in the table stay equal to places in the list. The click below relies on that.
    const json one = e.is_object() ? e : json::object();
    trow r;
    r.cells = {cell{.t = sessionLabel(s.hide, one, false)}, cell{.t = fmtMs(jn(inv::key(one, "created")))},
               cell{.t = fmtMs(jn(inv::key(one, "expires")))}, cell{.t = "Log out", .btn = true, .kind = "danger"}};
    rows.push_back(std::move(r));
  }
  tableClick hit = p.table({"Device", "Since", "Expires", ""}, {0.50, 0.18, 0.18, 0.14}, rows);
  // Column 3 holds the "Log out" button. The row is checked against both ends of the list before
  // it is used as an index.
  if (hit.col == 3 && hit.row >= 0 && hit.row < static_cast<int>(list.size())) {
    const json one = list[static_cast<std::size_t>(hit.row)].is_object() ? list[static_cast<std::size_t>(hit.row)]
                                                                         : json::object();
    askLogout(s, prof, &one);
  }
  p.nl();
  // Offered from two sessions up; with a single one, the button in its row does the same.
  if (list.size() >= 2 && notedButton(p, "Log out all devices", "u.logout.all", true, "danger"))
    askLogout(s, prof, nullptr);
}

void usersTab::drawModeration(adminScene& s, pane& p, const json& prof, const std::vector<std::string>& titles) {
  std::int64_t id = 0;
  jsonx::field(prof, "id", id);
  // Staff looking at their own account are not offered a ban or a deletion.
  const bool self = id == s.selfID;
  const bool banned = loose::flag(prof, "banned");
  const bool forced = loose::flag(prof, "two_factor_forced");
  // The condition fails only for one's own account while it is not banned; a ban can be lifted on
  // any account.
  if (notedButton(p, banned ? "Unban account" : "Ban account", "u.ban", banned || !self, banned ? "good" : "danger"))
    askBan(s, prof);
  // The tests come before the button in the chain, so for a confirmed address or one's own account
  // it is not drawn at all.
  if (!loose::flag(prof, "email_verified") && !self && notedButton(p, "Delete account", "u.delete", true, "danger"))
    askDeleteUnverified(s, prof);
  // An account with titles is not offered the force button, but one already forced keeps it, or
  // the requirement could not be lifted here.
  if ((titles.empty() || forced) &&
      notedButton(p, forced ? "Stop requiring 2FA" : "Force 2FA", "u.force", true, forced ? "good" : "danger"))
    askForce(s, prof);
  // With no remembered devices there is nothing to forget, and the condition passed is false.
  if (notedButton(p, "Forget remembered devices", "u.forget", loose::whole(prof, "trusted_devices") > 0))
    askForget(s, prof);
  const bool support = loose::flag(prof, "support_access");
  if (notedButton(p, support ? "Remove support access" : "Give support access", "u.support", true,
                  support ? "danger" : ""))
    askSupport(s, prof);
}

}  // namespace qm::desk
