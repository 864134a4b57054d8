// The administrative interface under "/api/admin/": one guard (routes.cpp)
// and the areas, in a folder per room of the console. The guard checks, in this order, the session's token
// (401), staff rights of any kind (403), that the area exists (404
// "not_found"), the area's own right (403), and two-factor sign-in for any
// method but GET (403 "two_factor_required"); only then does the area's
// handler run, with the peer's lock held. A write that the handler accepted
// (a status below 300) is recorded in adminWrites.
//
// A new area: a file in its room's folder with a function that registers it
// (declared below and called from adminRoutes, or from its room's routes.cpp),
// and its line in the CMakeLists.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "peer_impl.h"

namespace qm::peer {

// Whether v is a JSON whole number from lo to hi.
inline bool wholeIn(const json& v, std::int64_t lo, std::int64_t hi) {
  return v.is_number_integer() && v.get<std::int64_t>() >= lo && v.get<std::int64_t>() <= hi;
}

// The kinds a field of a request body may have; a field may allow several
// (kText | kNull).
enum fieldKind : unsigned {
  kText = 1, kWhole = 2, kNumber = 4 | 2, kFlag = 8, kList = 16, kObject = 32, kNull = 64, kAny = 127
};
struct adminField {
  const char* name;
  unsigned kinds;
};
// The body of an admin write read against the fields its route knows: the
// object itself, or nothing with a 400 "bad_request" written (naming the
// field) when it is not an object, has a field the route does not know, or
// a field of another kind. Every route reads its body through this before it
// changes anything, so a refused request changes nothing.
std::optional<json> adminBody(adminReq& r, std::initializer_list<adminField> known);

// Whether a has staff rights of any kind: a super administrator, or a role
// of level 1 or more in a world.
bool isStaff(const Account& a);
// The rights the guard offers the areas: full staff rights (a super
// administrator), and a role in the world named by seg[1] (any world when
// there is no seg[1]).
bool fullRights(Peer::Impl& p, adminReq& r);
bool worldRights(Peer::Impl& p, adminReq& r);
// Staff read; only full staff rights change anything.
bool readOrFull(Peer::Impl& p, adminReq& r);
// Whether a has a role of level 1 or more in world w, or full rights.
bool mayRunWorld(const Account& a, const std::string& w);
// Whether a may change world w: full rights, or its Server Admin (level 2
// or more); a Server Moderator only reads.
bool mayChangeWorld(const Account& a, const std::string& w);
// worlds/worlds.cpp: a world's console-only state in its fixture record
// ("peer"."admin", made when missing), which its changes write.
json& worldAdminState(json& world);
// worlds/worlds.cpp: a world as the console sees it: the fixture record with its
// times filled in, "online", "registered", "started", "last_seen" and the
// console-only state laid over it.
json adminWorldRecord(Peer::Impl& p, const json& world);
// An account id of a path: a decimal number, at most 18 digits.
bool decimalId(const std::string& s, std::uint64_t& out);

// The areas, each in its own file.
void adminUsersArea(Peer::Impl& p);   // accounts/users.cpp: "users"
void adminWorldsArea(Peer::Impl& p);  // worlds/worlds.cpp: "worlds"
void adminAlertsArea(Peer::Impl& p);  // frame/alerts.cpp: "alerts", "ledger-alerts"
void adminAlertBookArea(Peer::Impl& p);  // frame/alertbook.cpp: "alert-book"
void adminLogsArea(Peer::Impl& p);       // frame/logs.cpp: "logs"
void adminBansArea(Peer::Impl& p);       // accounts/bans.cpp: "bans"
void adminSecurityArea(Peer::Impl& p);   // accounts/security.cpp: "security"
void adminWatchArea(Peer::Impl& p);      // accounts/watch.cpp: "watch"
// accounts/deletions.cpp: "deletions" and the Users area's "users/<id>/cancel-deletion"
// (after adminUsersArea).
void adminDeletionsArea(Peer::Impl& p);
void adminBouncesArea(Peer::Impl& p);  // accounts/bounces.cpp: "email-bounces"
// accounts/mail.cpp: the Users area's "users/<id>/mail".
void adminMailArea(Peer::Impl& p);
// accounts/testaccounts.cpp: "test-accounts" and the Users area's "users/<id>/test-accounts".
void adminTestAccountsArea(Peer::Impl& p);
// worlds/newworlds.cpp: "world-options", "world-backups" and "scheduled"; and the
// Worlds area's POST "worlds" that makes a world (a SuperAdmin only).
void adminNewWorldsArea(Peer::Impl& p);
bool adminCreateWorld(Peer::Impl& p, adminReq& r);
// accounts/deletions.cpp: the account's deletion as staff see it (with its next step,
// "requested_at" and "log"); null when none is under way.
json adminDeletionView(Peer::Impl& p, const Account& a);
// accounts/devicewatch.cpp: an account's "watch" and "watch/ban-device" under
// "users/<id>/"; accounts/vacations.cpp: its "vacation/set-end" and "vacation/end".
bool adminUserWatch(Peer::Impl& p, adminReq& r, Account& a);
bool adminUserVacation(Peer::Impl& p, adminReq& r, Account& a);
// worlds/settings.cpp: a world's "hunger", "queue-slots", "train-factors",
// "tiered-protection", "role", "remove-player" and "inactive" under
// "worlds/<id>/", in the Worlds area's table of a world's routes.
void adminWorldSettingsRoutes(Peer::Impl& p);
// worlds/ends.cpp: a world's "reset" (its end information, "reset/verify"
// and the reset), "remove-server" and "retire" under "worlds/<id>/".
void adminWorldEndRoutes(Peer::Impl& p);
// worlds/rulebook.cpp: a world's "rules", "rules/upgrade" and the rule changes under
// "worlds/<id>/"; the rule book's summary ("rules", "rules_pending") of a
// world row, for the worlds the rule book names.
void adminRuleBookRoutes(Peer::Impl& p);
void ruleSummary(Peer::Impl& p, const json& world, json& row);
// events/routes.cpp: a world's events under "worlds/<id>/": its boon stages and
// Ruined Surges, the Ruined Relic, King of the Hill and final-assault
// events, the end of the world and the alpha-feedback switch.
void adminEventsRoutes(Peer::Impl& p);
// events/stages.cpp: a world's "stages" (boon stages and Ruined Surges with their
// runs), for adminEventsRoutes.
void adminStagesRoutes(Peer::Impl& p);
// events/empire.cpp: a world's "invasion", "hill" and "apoc".
void adminEmpireEventsRoutes(Peer::Impl& p);
// quests/routes.cpp: the global and per-world quest documents, the global quest
// lines a world runs, and the global and per-world activity packs.
void adminQuestsRoutes(Peer::Impl& p);
// quests/docs.cpp: "global-quests" and a world's "quests" (the quest
// documents), for adminQuestsRoutes; the global set ({"lines", "quests"});
// and the global lines world runs ({"lines_on", "off"} in its console
// state's "global_quests"), which its documents and deletes read.
void adminQuestDocRoutes(Peer::Impl& p);
json& globalQuestDoc(Peer::Impl& p);
json& worldGlobalChoice(Peer::Impl& p, json& world);
// quests/packs.cpp: "global-packs" and a world's "global-packs" (from adminQuestsRoutes).
void adminPacksRoutes(Peer::Impl& p);
// quests/global.cpp: a world's "global-quests" (the global lines it runs,
// with its players' counts); why a choice of global lines and of quests
// turned off cannot be taken (empty: it can).
void adminGlobalQuestLinesRoutes(Peer::Impl& p);
std::string globalQuestChoiceError(Peer::Impl& p, const json& lines, const json& off);
// items/routes.cpp: the daily sign-in chains (the master and a world's), the
// chat's emoji, the items' overview, defaults and shop, a world's items.
void adminItemsRoutes(Peer::Impl& p);
// items/daily.cpp: a world's "daily" (its sign-in chains: the document, "save"
// and "reset"), for adminItemsRoutes; why the login server would refuse a
// setup of chains with the items of overview ({"id", "name"}), empty when
// it takes it.
void adminDailyRoutes(Peer::Impl& p);
std::string adminDailySetupProblem(const json& setup, const json& overview);
// items/emoji.cpp: "emoji" (the game's emoji and their pictures), for adminItemsRoutes.
void adminEmojiRoutes(Peer::Impl& p);
// items/overview.cpp: the area "items" ("overview", "defaults" and "shop"),
// for adminItemsRoutes.
void adminItemsOverviewRoutes(Peer::Impl& p);
// items/dailymaster.cpp: "daily/defaults" (the master chains) with "/apply", and
// the action "eligible" of a world's "daily" (wrapping adminDailyRoutes').
void adminDailyMasterRoutes(Peer::Impl& p);
// items/worlditems.cpp: a world's "items" with "follow" and "sync-global", for
// adminItemsRoutes (it seeds the global defaults, itemDefaults); after a
// change of the global defaults, every world's standards again and the new
// numbers given to the worlds that follow them.
void adminWorldItemsRoutes(Peer::Impl& p);
void adminItemDefaultsSaved(Peer::Impl& p);
// billing/routes.cpp: the billing settings, keys and processors, free months, an
// account's books and holds, member rewards, membership, referrals, the
// review list and reviewers, the transaction report, e-mail templates and
// the sign-in settings.
void adminBillingRoutes(Peer::Impl& p);
// ops/routes.cpp: the worlds' server programs and their updates, monitoring, the
// machine agents, automatic updates, backups, new-world server builds and
// the world history.
void adminOpsRoutes(Peer::Impl& p);
// fleet/logs.cpp: "machine-logs" (a core machine's last log lines, the
// incident package and its compressed exports), for adminFleetRoutes.
void adminFleetLogsRoutes(Peer::Impl& p);
// ops/backups.cpp: "backups" (the state, a round, the access check, the key,
// the policy, the stores and their budget, files, retiring and removing)
// and "downloads" (the client's public bucket), for adminOpsRoutes.
void adminOpsBackupsRoutes(Peer::Impl& p);
// ops/builds.cpp: "builds" (new-world server builds), for adminOpsRoutes;
// and, for the Worlds area's POST "worlds", whether a world made with
// "build" may be made on that build (refused in r when not), and the build
// marked "created" once the world is.
void adminOpsBuildsRoutes(Peer::Impl& p);
bool adminBuildTakesWorld(Peer::Impl& p, adminReq& r, const json& body);
void adminBuildWorldCreated(Peer::Impl& p, const json& body, const std::string& world);
// ops/agents.cpp: "agents" (the machine agents, their update orders and
// tokens), "auto-update", and the agents' own "/api/agent/report".
void adminOpsAgentsRoutes(Peer::Impl& p);
// ops/updates.cpp: the worlds' server programs ("worlds/update", "worlds/update-all"
// and a world's "update", "restart", "agent-log"), after adminWorldsArea.
void adminOpsUpdatesRoutes(Peer::Impl& p);
// ops/worldhistory.cpp: "world-history", every world ever made, newest first.
void adminWorldHistoryRoutes(Peer::Impl& p);
// ops/monitor.cpp: "monitor/overview", "monitor/events" and "monitor/instance"
// (the Servers tab), for adminOpsRoutes.
void adminOpsMonitorRoutes(Peer::Impl& p);
// fleet/routes.cpp: the server fleet: scaling and budgets, machines and
// provisioning, the controller with its standby and tunnel, the core pair,
// the balancer, machine logs, repairs and hardware keys.
void adminFleetRoutes(Peer::Impl& p);
// fleet/hwkeys.cpp: "hardware-keys" (the register, the upload policy, the
// approvals' challenges and the machine orders), for adminFleetRoutes.
void adminFleetHWKeysRoutes(Peer::Impl& p);
// fleet/spin.cpp: "spin/estimate", "spin/config" and "spin/now", which
// fleet/scaling.cpp's "spin" area hands on with its categories, its machine
// list and the scaling record as it stands.
bool adminFleetSpinWrites(Peer::Impl& p, adminReq& r, json& categories, json& machines, const json& record);
// fleet/scaling.cpp: the money check of the orders that make or grow
// machines besides "spin/now". refused answers 409 (and returns true) when
// usd a month more would take the category's cost over its budget (only
// when category is not empty) or the fleet's projected cost over the
// overall Max, or when no Max is set; what names the thing in the
// message. take books usd a month more on the category (the fleet outside
// the categories when empty); a negative usd is a machine that went.
struct fleetMoney {
  std::function<bool(adminReq& r, const std::string& category, double usd, const std::string& what)> refused;
  std::function<void(const std::string& category, double usd)> take;
};
// fleet/scaling.cpp: "scaling", "spin/max", "scaling/budget", "machines",
// "controller" and "standby", for adminFleetRoutes; the money check of its
// record for the routes registered after it.
std::shared_ptr<fleetMoney> adminFleetScalingRoutes(Peer::Impl& p);
// fleet/controller.cpp: "controller" with its create and tunnel, "standby"
// with its create (both checked against the overall Max), and the console
// and removal of those machines.
void adminFleetControllerRoutes(Peer::Impl& p, std::shared_ptr<fleetMoney> money);
// fleet/controller.cpp: a WireGuard public key: the standard Base64 of
// exactly 32 bytes (43 characters, the last carrying only 2 bits, and one "=").
bool wireguardKey(const std::string& k);
// fleet/core.cpp: "corepair" (the core pair's record; its actions register
// on its state, fleet/corepair.h), for adminFleetRoutes.
void adminFleetCoreRoutes(Peer::Impl& p, std::shared_ptr<fleetMoney> money);
// fleet/lb.cpp: "lb" (the balancer in front of the core pair, its health
// door and check, drains and the take-out of failed machines), for
// adminFleetRoutes.
void adminFleetLBRoutes(Peer::Impl& p);
// fleet/prov.cpp: "provisioning", for adminFleetRoutes; and the writes of the
// machine list ("machines/remove", "machines/price", "machines/repair"),
// which fleet/scaling.cpp's "machines" hands on with its list.
void adminFleetProvRoutes(Peer::Impl& p);
bool adminFleetMachineWrites(Peer::Impl& p, adminReq& r, json& list);
// billing/config.cpp: "billing/" settings, xsolla, processors and switch;
// "premium/free-months"; "email-templates".
void adminBillingConfigRoutes(Peer::Impl& p);
// billing/rewards.cpp: "premium/member-rewards", "premium/member-deals",
// "review-list", "referrals" and "reviewers", for adminBillingRoutes.
void adminBillingRewardsRoutes(Peer::Impl& p);
// billing/rewards.cpp: a banned account's devices and sign-in addresses put
// on the review list (an entry already there gains the account).
void adminReviewListAddBanned(Peer::Impl& p, const Account& a);
// billing/books.cpp: an account's books ("qmc-log", "item-log", "billing-log"
// with filters and cursors), "audit", "hold" and "membership" under
// "users/<id>/", and one entry by id ("item-entry", "billing-entry",
// "qmc-entry"); the membership of the profile record.
void adminBillingBooksRoutes(Peer::Impl& p);
json adminMembershipOf(Peer::Impl& p, const Account& a);
// worlds/milestones.cpp: a world's "milestones" (the averages of its players').
void adminMilestonesRoutes(Peer::Impl& p);
// worlds/zones.cpp: a world's "zones", carried out by the world side.
void adminZonesRoutes(Peer::Impl& p);
// worlds/winners.cpp: a world's "winners" with "/setup", "/preview", "/declare",
// and its "massmail".
void adminWinnersRoutes(Peer::Impl& p);
// worlds/winners.cpp: a world's winners document (made when missing), and the
// refusal's message of a prize setup a real server would refuse (empty when
// it is a setup).
json& adminWinnersDoc(json& world);
std::string adminBadWinnersSetup(const json& setup);
// events/endworld.cpp: a world's "endworld" (ending it with its prizes, paying
// them) and "feedback" (the alpha-feedback switch) under "worlds/<id>/".
void adminEndWorldRoutes(Peer::Impl& p);
// worlds/worlds.cpp: world id's fixture record; null when there is none.
json* adminFixtureWorld(Peer::Impl& p, const std::string& id);
// accounts/mail.cpp: every item of the shops once ({"id", "name"}), in shop order.
json adminItemOverview(Peer::Impl& p);
// accounts/bans.cpp: a world's "bans/<id>/undo" and "bans/<id>/permanent" under
// "worlds/<world>/", for the Worlds area.
bool adminWorldBanDecision(Peer::Impl& p, adminReq& r);
// accounts/bans.cpp: a world's "staff-actions" and their "staff-actions/ack".
bool adminStaffActions(Peer::Impl& p, adminReq& r);
// accounts/bans.cpp: each world row's "bans_waiting" and "staff_alerts" (by "id").
void addWorldTags(Peer::Impl& p, adminReq& r, json& rows);
// The "ban_waiting" alerts of the worlds' ban books, one per world with bans
// waiting; none without a world side (the stored alerts stand then).
std::optional<json> banWaitingAlerts(Peer::Impl& p, adminReq& r);

}  // namespace qm::peer
