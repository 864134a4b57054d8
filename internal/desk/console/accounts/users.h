// The Users tab: the account search with its nine filters and paging, the
// list of one page of accounts, and the account opened beside it. One
// usersTab per console scene (adminScene::users), made by this room.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/accounts/mail.h"
#include "internal/desk/console/accounts/notes.h"
#include "internal/desk/console/accounts/testaccounts.h"
#include "internal/desk/console/frame/logs.h"
#include "internal/desk/console/frame/poller.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

struct adminScene;
struct pane;

// One filter of the search: its query key (also the suffix of its
// drop-down's id "u.f." + key), caption and options; the first option's
// empty value leaves the filter out.
struct userFilter {
  std::string key;
  std::string label;
  std::vector<opt> opts;
};
// The nine filters in their order on the page. The world filter's options
// are made when drawn (worldFilterOpts).
extern const std::vector<userFilter> userFilters;
// The titles of world staff roles, by role value.
extern const std::map<std::string, std::string, std::less<>> roleTitle;

struct usersTab {
  int offset = 0;   // index of the first listed account
  int limit = 50;   // page size
  std::int64_t total = 0;
  std::vector<nlohmann::json> rows;  // the page's accounts, in the server's order
  bool loaded = false;               // a search reply (success or failure) came
  // The searches: only the newest one's reply is applied, so a slow reply
  // to an older search never replaces a newer page.
  poller search;

  std::int64_t sel = 0;                // the selected account; 0: none
  std::optional<nlohmann::json> prof;  // its profile, absent while it loads
  std::string profErr;
  std::string msg;  // the profile page's status line
  bool msgBad = false;
  // The line answers the Premium window's level buttons: it stands under
  // them there, not after the balance at the window's end.
  bool msgOfLevel = false;
  // A membership Give is on its way: no other is sent meanwhile (each adds
  // its months).
  bool giving = false;
  std::vector<nlohmann::json> worldsOf;
  std::string worldsEr;
  nlohmann::json refundable = nlohmann::json::object();  // the refundable value of the selected account
  std::int64_t refundableFor = 0;                        // the account refundable was read for
  // The selected account's referral record ("count", "referred_by", "code",
  // "referrals"); empty until its reply comes.
  nlohmann::json refs = nlohmann::json::object();
  // The last billing-log read ("on_hold", "audit"); kept across accounts
  // until the new one's reply comes.
  std::optional<nlohmann::json> billState;
  std::int64_t billStateFor = 0;  // the account billState was read for

  // Starts one search for the text of "u.q", the filters, offset and limit.
  void load(adminScene& s);
  // Applies a search reply.
  void applySearch(adminScene& s, const nlohmann::json* reply, const std::string& failure);
  // The tab: the list beside the selected account's page (split view).
  void draw(adminScene& s, Image& dst, rect area);
  void drawList(adminScene& s, Image& dst, rect r);
  notesPanel notes;  // the staff notes of the selected account
  // The account's log entries, made on the first profile load of a newly
  // chosen account.
  std::unique_ptr<logPanel> logs;

  // Selects an account and loads it: another account than the selected one
  // drops what was shown of the old one first.
  void open(adminScene& s, std::int64_t id);
  // Loads the selected account's profile again (then its worlds and the
  // list); a reply for an account no longer selected is dropped.
  void reloadProfile(adminScene& s);
  void loadWorldsOf(adminScene& s);
  // Posts one change of the selected account (suffix after its path); the
  // status line takes done's text of the reply, or the failure.
  void change(adminScene& s, const std::string& suffix, nlohmann::json body,
              std::function<std::string(const nlohmann::json&)> done);
  // The refundable value of the selected account (kept when the read fails).
  void loadRefundable(adminScene& s);
  // The selected account's billing state and referral record, each kept
  // when its read fails or answers for an account no longer selected.
  void loadBilling(adminScene& s);
  void loadReferrals(adminScene& s);
  // The "Premium" pop-up's body.
  void drawPremium(adminScene& s, pane& p, const nlohmann::json& prof);
  // The "Worlds" pop-up's body.
  void drawWorldsOf(adminScene& s, pane& p, const nlohmann::json& prof);
  // A click in the worlds table (row, column) of the account named name.
  void worldClick(adminScene& s, const std::string& name, int row, int col);
  // The moderation actions: each asks first, then posts and reports in msg.
  void askBan(adminScene& s, const nlohmann::json& prof);
  // The deletion of an unconfirmed account; a reason under 5 bytes is
  // refused in msg and nothing is sent.
  void askDeleteUnverified(adminScene& s, const nlohmann::json& prof);
  void askForce(adminScene& s, const nlohmann::json& prof);
  void askForget(adminScene& s, const nlohmann::json& prof);
  void askSupport(adminScene& s, const nlohmann::json& prof);
  void askTestPermission(adminScene& s, const nlohmann::json& prof);
  // One session (or all of them when session is null).
  void askLogout(adminScene& s, const nlohmann::json& prof, const nlohmann::json* session);
  // A post that does not go through change; deleted: the account is gone.
  void post(adminScene& s, const std::string& path, nlohmann::json body, std::string done, bool deleted);
  // The "Logged-in sessions" pop-up's body and the page's moderation row.
  void drawSessions(adminScene& s, pane& p, const nlohmann::json& prof);
  void drawModeration(adminScene& s, pane& p, const nlohmann::json& prof, const std::vector<std::string>& titles);
  // The device and network watch of the account watchFor (0: none asked);
  // a reply for another account than the one last asked for is dropped.
  std::optional<nlohmann::json> watch;
  std::int64_t watchFor = 0;
  std::string watchErr;
  void loadWatch(adminScene& s, std::int64_t id);
  // The "Device and network" pop-up's body (reads the watch of sel when it
  // has not been asked for) and the device ban it offers.
  void drawWatch(adminScene& s, pane& p, const nlohmann::json& prof);
  void askBanDevice(adminScene& s, const nlohmann::json& prof);
  // The "Manage vacation" pop-up's body, its reason check (the status line
  // says what is missing) and its two changes.
  void drawVacation(adminScene& s, pane& p, const nlohmann::json& prof);
  std::optional<std::string> vacationReason();
  void askSetVacationEnd(adminScene& s, const nlohmann::json& prof);
  void askEndVacation(adminScene& s, const nlohmann::json& prof, const std::string& state);
  // The page side: the selected account's profile.
  void drawProfile(adminScene& s, Image& dst, rect r);
  // The dim line over the list ("" before the first reply).
  std::string countLine() const;
  // The profile's deletion block (nothing while no deletion is under way)
  // and its cancellation, asked with a reason of 5 bytes or more; a short
  // one is refused in msg and nothing is sent.
  void drawDeletionOfProfile(adminScene& s, pane& p, const nlohmann::json& account);
  void askCancelDeletion(adminScene& s, const nlohmann::json& account);
  // Staff mail: the profile's "Send mail..." button, the pop-up for the
  // selected account (its form kept while the account stays the same) with
  // its body, the account's mail list, and the reward of the form.
  mailForm mail;
  void drawMailButton(adminScene& s, pane& p);
  void openMail(adminScene& s);
  void loadMailList(adminScene& s);
  auth::MailReward mailRewardOf() const;
  std::string mailRewardWordsOf(const auth::MailReward& r) const;
  void drawMail(adminScene& s, pane& p);
  // Test accounts: the own window ("u.test") with every owner's list, and
  // one owner's window ("u.owntest"); a late reply for another owner is
  // dropped.
  testAccountsState ta;
  ownerTestsState ot;
  // The reviewer accounts' pop-up (made and drawn by the billing room).
  std::shared_ptr<struct reviewersState> rv;
  void loadTestAccounts(adminScene& s);
  void openTestAccounts(adminScene& s);
  void drawTestAccounts(adminScene& s, pane& p);
  void drawAllTestAccounts(adminScene& s, pane& p);
  void askDeleteTest(adminScene& s, const nlohmann::json& e, const std::string& name, const char* op);
  void openOwnerTests(adminScene& s, const std::string& name, std::int64_t owner);
  void loadOwnerTests(adminScene& s);
  void drawOwnerTests(adminScene& s, pane& p);
  // The test accounts' line under a row, when it answers one of keys; and
  // whether it answers a row of kind that list no longer has.
  void lineUnder(pane& p, const std::vector<std::string>& keys) const;
  bool lineGone(const std::vector<nlohmann::json>& list, const std::string& kind) const;
};

// The highest QMC balance staff can set.
inline constexpr std::int64_t kMaxBalance = 1000000000000;
// A typed exact balance: blanks at both ends and every "," left out, a
// whole number from 0 to kMaxBalance; none otherwise.
std::optional<std::int64_t> parseBalance(std::string_view text);
// Whether a step of the balance keeps it at 0 or more (the sum held at
// int64's limits: a balance read from the server may be at either).
bool stepAllowed(std::int64_t balance, std::int64_t step);

// The search query: "q" always, "offset", "limit" and each non-empty filter
// value by its key, keys in ascending order.
formValues usersQuery(std::string_view text, const std::map<std::string, std::string>& filters, int offset,
                      int limit);
// The world filter's options: "Any world", then the known worlds by name.
std::vector<opt> worldFilterOpts(const adminScene& s);
// The staff titles of an account: "SuperAdmin", "Support", then per world
// role (worlds by id) its title, " - " and the world's name.
std::vector<std::string> titlesOf(const adminScene& s, const nlohmann::json& account);
// A list row's tags: the titles, "BANNED", then "TEST" or "unverified".
std::vector<std::string> rowTags(const adminScene& s, const nlohmann::json& account);
// The notices pop-up's text of one notice ("warning: ..." or "towns deleted: ...").
std::string noticeText(const nlohmann::json& notice);
// Whether the account plays in a world of the worlds list ("known" and "member").
bool playedWorld(const nlohmann::json& world);
// One row of the worlds table.
trow worldRow(const nlohmann::json& world);
// A session's device label: "[hidden]" while hiding, "(unnamed)" (in a
// confirmation "(unnamed device)") when empty.
std::string sessionLabel(bool hide, const nlohmann::json& session, bool inConfirm);
// Whether a deletion reason is long enough: 5 bytes after trimming.
bool deletionReasonOk(std::string_view reason);
// One row of the accounts table.
trow userRow(const adminScene& s, const nlohmann::json& account, std::int64_t sel);

}  // namespace qm::desk
