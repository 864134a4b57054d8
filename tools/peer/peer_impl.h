// The peer's inner state, shared by the files that serve its routes.
#pragma once

#include "crypto.h"
#include "peer.h"
#include "testsign.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qm::peer {

using json = nlohmann::json;

inline constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// A remembered device is trusted this long, and skips the authenticator code
// for the shorter period after the last code.
inline constexpr std::int64_t kRememberMs = 30 * kDayMs;
inline constexpr std::int64_t kMonthMs = 30 * kDayMs;

// Text for an HTML page; the peer's pages show mostly its own values, but a
// state value comes from the address bar.
inline std::string html(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
inline constexpr int kTwoFactorDays = 7;
// Wrong authenticator codes in a row before a saved sign-in is locked out.
inline constexpr int kCodeTries = 5;
// Wrong passwords or authenticator codes in a row before sign-in of that
// account is locked out.
inline constexpr int kPasswordTries = 10;
// A lockout (of an account's sign-in or of a saved sign-in) ends after this
// long on the peer's clock, or at a password reset.
inline constexpr std::int64_t kLockoutMs = 15 * 60 * 1000;
inline constexpr std::string_view kLegalVersion = "2026-01";

struct Device {
  std::string name;
  std::int64_t until = 0;      // remembered until (Unix ms)
  std::int64_t codeUntil = 0;  // skips the authenticator code until (Unix ms)
  int wrongCodes = 0;
  std::int64_t lockedUntil = 0;  // the saved sign-in's codes are refused until (Unix ms)
};

struct Account {
  std::uint64_t id = 0;
  std::string username;
  std::string email;
  bool verified = true;
  bool pending = false;  // waits for its address to be confirmed before any sign-in
  std::string scheme = "qmc1";
  std::string legacyPassword;  // only for a "legacy" account, until it is upgraded
  Bytes salt;
  Params params;
  Bytes credential;
  bool twoFactor = false;
  bool twoFactorRequired = false;
  Bytes totpSecret;
  Bytes pendingSecret;  // set up but not yet confirmed
  std::int64_t lastStep = -1;  // a code's step is accepted once only
  std::vector<std::string> recoveryCodes;
  int wrongPasswords = 0;        // wrong passwords and sign-in codes in a row
  std::int64_t lockedUntil = 0;  // sign-in is refused until (Unix ms)
  bool onHold = false;
  bool banned = false;  // by staff, until they unban it ("ban" in settings says when, who, why)
  bool legalNeeded = false;
  // What must still be accepted while legalNeeded: ids among "tos", "eula",
  // "privacy" and "standards", and the age statement.
  std::vector<std::string> legalDocs = {"tos", "eula", "privacy"};
  bool legalAge13 = true;
  bool staffView = false;
  bool superAdmin = false;
  bool testPermission = false;  // may own test accounts without being a super administrator
  std::map<std::string, int> worldRoles;
  std::uint64_t persona = 0;  // the staff member's own player account (super administrators)
  json premium = json::object();
  // The Google link: the Google identity ("sub") and its address; an account
  // made through Google has no password until one is added.
  std::string googleSub, googleEmail;
  bool hasPassword = true;
  std::map<std::string, Device> devices;  // by fingerprint
  json settings = json::object();         // vacation, prefs, notifications, client state
};

struct Session {
  std::uint64_t account = 0;
  std::int64_t expiresAt = 0;
  std::string deviceFp;  // the remembered device this session may be resumed on
  std::string id;        // public: what "/api/sessions" lists and ends it by
  std::int64_t createdAt = 0;
  std::string device, label;  // the device's name at sign-in; a server label
};

struct ResetTicket {
  std::uint64_t account = 0;
  std::int64_t expiresAt = 0;
};

// A Google sign-in flow. The peer cannot talk to Google, so it plays Google's
// part too: the browser step ends at "/api/google/callback" with a code that
// the peer's own Google stand-in signed (see login/google.cpp).
struct GoogleFlowState {
  std::string purpose;        // "signin", "confirm" or "link"
  std::uint64_t account = 0;  // who started a "confirm" or "link" flow
  std::int64_t expiresAt = 0;
  std::string state;          // names the flow in the browser's addresses (never the ticket)
  std::string status = "pending";
  std::string sub, email;     // the Google identity, once the browser step is done
  std::string confirm;        // the confirmation value of a "confirm" flow
  std::string code, message;  // why a flow failed
  bool used = false;          // a sign-in or registration took it
};

// A Google confirmation: proves the player for one account action.
struct GoogleConfirmation {
  std::uint64_t account = 0;
  std::int64_t expiresAt = 0;
};

// What an account holds in the store beyond its balance (the balance is
// premium.global.qmc of the account). Ledgers are oldest first; an entry's
// "seq" is its cursor.
struct StoreState {
  std::vector<json> qmcLog, itemLog, billingLog, purchases;
  std::map<std::string, std::int64_t> items;  // item id -> count ("world_membership" among them)
  std::map<std::string, std::int64_t> worldUntil;
  std::map<std::string, bool> worldRecurring, worldPermanent;
  std::vector<std::string> freeWorlds;  // worlds on a free slot of the account membership
  // When each free world was chosen: it stays chosen for "lock_days".
  std::map<std::string, std::int64_t> freeSince;
  std::int64_t memberUntil = 0;
  json subscription;  // null: none
  std::int64_t points = 0, monthsBought = 0, qmcBought = 0;
};

// A checkout at the stand-in billing provider: no money moves, ever.
struct Checkout {
  std::uint64_t account = 0;
  std::string product;
  std::int64_t expiresAt = 0;
  bool paid = false;
};

// A scripted answer for one path and method, used `times` times.
struct Rule {
  std::string path;
  std::string method;  // empty: any
  int times = 1;
  std::string fault;   // a named fault, or empty for `answer`
  json answer;         // {"status", "body", "headers"}
  std::int64_t retryAfter = 1;
  int difficulty = 8;
  std::string ticketIn = "body";  // "body" or "header"
  std::size_t size = 0;           // oversized body length; 0: 1 MiB + 1
  std::int64_t delayMs = 50;      // "slow": the pause between pieces of a download
  json set = json::object();      // "manifest": members that replace the manifest's
};

// One release line under "/dl/": its manifest, the file of its build and
// whether a co-signature is served with it.
struct Release {
  std::string manifest;        // "manifest.json", ...
  std::string prefix, ending;  // the release file is prefix + version + ending
  bool hwsig = true;
  std::int64_t version = 1;
  std::int64_t minVersion = 0;
  std::shared_ptr<const std::string> bytes;  // the release file
  // What the signatures sign: the manifest this line served last (so that a
  // scripted change of the manifest comes with signatures that match it,
  // and a byte changed after signing with signatures that do not).
  std::string signedBytes;

  std::string fileName() const { return prefix + std::to_string(version) + ending; }
};

// One request to the administrative interface, past its guard (admin/admin.h).
struct adminReq {
  const httplib::Request& req;
  httplib::Response& res;
  Account& me;
  std::vector<std::string> seg;  // the path's segments after "/api/admin/"
  const std::string& method;
  // The peer's lock, held while the handler runs; a handler that asks the
  // world side gives it back for that time (the world side calls into this
  // side under its own lock).
  std::unique_lock<std::mutex>* lock = nullptr;
  bool write() const { return method != "GET"; }
};

// An area of the administrative interface (admin/admin.h).
struct adminArea {
  // Whether me may use this request; refuses it itself (res) when not.
  std::function<bool(Peer::Impl&, adminReq&)> allowed;
  // Answers the request; false when the area has no such path (the guard
  // then answers 404 "not_found").
  std::function<bool(Peer::Impl&, adminReq&)> handle;
};

struct Peer::Impl {
  PeerOptions opts;
  httplib::Server svr;
  std::thread thread;
  int port = 0;
  std::string error;
  std::atomic<std::int64_t> clockOffset{0};
  std::atomic<std::int64_t> lateBuilt{0};  // answers of "late" scripts built so far (held back to send)
  // The peer's clock when it started: the fixtures' times "from now" count
  // from here, so that a fixed opening time stays where it was.
  std::int64_t startedMs = 0;
  std::atomic<WorldServer*> worldSide{nullptr};  // the running world side, for the world list

  std::mutex mu;  // guards everything below
  // "hold" scripts: the held requests in order of arrival wait until as many
  // releases (POST /__peer/release) came, or the peer stops.
  std::condition_variable held;
  std::int64_t heldIn = 0, released = 0;
  bool stopping = false;
  std::map<std::uint64_t, Account> accounts;
  std::map<std::string, Session> sessions;  // by token
  std::map<std::string, ResetTicket> resets;
  std::map<std::string, std::uint64_t> confirms;  // address-confirmation tokens
  std::uint64_t nextId = 1000;
  Bytes peerKey;  // makes stand-in salts for unknown logins
  json worlds = json::array(), mail = json::array(), store = json::object();
  json boards = json::object(), excursions = json::object();
  json google = json::object();  // "enabled", "client_id"
  json hints = json::object();   // the hints catalog (hints.json), served as it stands
  json feedbackCfg = json::object();  // feedback.json: "enabled" per world, "logs_limit_bytes"
  Bytes googleKey;               // the Google stand-in's signing key
  std::map<std::string, GoogleFlowState> flows;           // by ticket
  std::map<std::string, GoogleConfirmation> googleConfirms;  // by value
  std::set<std::string> spentCodes;  // Google codes are good once
  std::map<std::uint64_t, StoreState> stores;
  std::map<std::string, Checkout> checkouts;  // by session
  std::map<std::uint64_t, json> towns;        // the Vodu Zivaruruv town of an account
  std::uint64_t nextSeq = 1, nextMail = 1;
  std::vector<Rule> rules;
  std::vector<Release> releases;
  std::unique_ptr<testsign::Keys> signer;
  std::set<std::string> tickets, challenges;
  json requests = json::array();
  json outbox = json::array();
  // Queues an address-confirmation mail; a person's run (not quiet) prints
  // its link on standard error, the peer's stand-in for a mailbox, so an
  // account made locally can be confirmed.
  void sendConfirmation(const std::string& to, const std::string& token);
  // The anti-automation check: pictures handed out by token, wrong answers
  // by account, and the scripted outcomes of the next requests.
  struct BotPicture {
    std::uint64_t account = 0;
    std::string code;
    std::int64_t madeAt = 0;
  };
  std::map<std::string, BotPicture> botPics;
  std::map<std::uint64_t, int> botWrong;
  std::string botNextChallenge, botNextAnswer;
  std::int64_t botDelayMs = 1000;
  std::string botLastCode;

  std::int64_t now() const;
  bool load();
  void routes();
  void authRoutes();
  void accountRoutes();
  void settingsRoutes();
  // Brings an account's vacation record up to now (a lapsed request, a
  // schedule begun, a vacation over), and the cooldown after one that ran
  // from started to ended.
  void settleVacation(Account& a);
  std::int64_t vacationCooldownEnd(std::int64_t started, std::int64_t ended) const;
  void googleRoutes();
  void storeRoutes();
  void mailRoutes();
  void adminRoutes();
  // The administrative interface's areas by the path's first segment after
  // "/api/admin/" (admin/admin.h), and the writes it accepted: {"account",
  // "method", "path", "body"}, oldest first.
  std::map<std::string, adminArea> adminAreas;
  json adminWrites = json::array();
  // The routes of one world under "worlds/<id>/" by the segment after the id
  // (admin/worlds/worlds.cpp serves the rest); each gets the world's fixture record.
  std::map<std::string, std::function<bool(Peer::Impl&, adminReq&, json& world)>> adminWorldRoutes;
  // The worlds behind the newest programs that an account may see, as the
  // automatic updates name them: {"name", "supported", "reason"} in list
  // order (admin/ops/updates.cpp, from the worlds' program records).
  std::function<json(Peer::Impl&, const Account&)> opsBehind;
  // The ends of a world (admin/worlds/ends.cpp): the one-use tickets of the
  // two-factor check, by ticket, and the wrong codes in a row by account.
  struct endTicket {
    std::uint64_t account = 0;
    std::string world, action;
    std::int64_t expiresAt = 0;
  };
  std::map<std::string, endTicket> endTickets;
  std::map<std::uint64_t, std::pair<int, std::int64_t>> endCodeTries;  // (wrong codes, locked until)
  // The availability checks of new worlds' ids and names (admin/worlds/newworlds.cpp).
  json newWorldChecks = json::array();
  // The new-world server builds (admin/ops/builds.cpp); null until first used.
  json opsBuilds;
  // The standard rule book and the worlds' saved rules (rule-book.json; null without it).
  json ruleBook;
  // The quest documents' seeds and the global quest set (admin/quests/docs.cpp,
  // quest-docs.json); null until first asked for.
  json questDocs;
  // The players' counts and the last hand-out of each world's global quest
  // lines (admin/quests/global.cpp, global-quest-lines.json).
  json globalQuestLines;
  // The open high-priority alerts (alerts.json: {"alerts": [...]}), each an
  // object with its "kind"; a ledger alert is dismissed by its "ledger_id".
  json alertList = json::array();
  // The e-mail bounces (admin/accounts/bounces.cpp): {"config", "entries", "archives"}.
  json emailBounces = json::object();
  // Member rewards, deals and reviewers (admin/billing/rewards.cpp,
  // billing-rewards.json); null until first asked for.
  json billingRewards;
  // Worlds that do not answer the Bans area (admin/accounts/bans.cpp), by id.
  std::set<std::string> bansUnreachable;
  // The remember-device policy of two-factor sign-in (admin/accounts/security.cpp):
  // days by kind of account; a script turns the policy off.
  std::map<std::string, std::int64_t> rememberDays = {{"super_admin", 1}, {"server_admin", 1}, {"staff", 3}, {"player", 7}};
  bool rememberSupported = true;
  // The alert book and the activity log of the administrative interface
  // (admin/frame/alertbook.cpp, admin/frame/logs.cpp), read from their fixtures at start.
  std::vector<json> alertBook;   // every alert, newest first; "peer" holds the peer's own notes
  std::vector<json> logEntries;  // every log entry, oldest first; "peer" as above
  // Each takes its fixture (null when the file is absent); false, with
  // `error` set, when the fixture is malformed.
  bool loadAlertBook(const json& fixture);
  bool loadLogs(const json& fixture);
  // The update files under "/dl/" (login/dl.cpp), and their start-up.
  void dlRoutes();
  bool loadReleases();
  void worldListRoutes();  // world/peer.cpp
  void personaRoutes();    // world/peer.cpp
  void controlRoutes();
  // The anti-automation check "/api/bot/..." and its control route (login/bot.cpp).
  void botRoutes();
  void emojiRoutes();  // the uploaded emoji's sizes and pictures (login/emoji.cpp)
  // The game's emoji as staff see them ({"name", "emoji", "code", "custom",
  // "override", "premium", "disabled", "animated", "size", "dw", "dh",
  // "large", "ver"}), seeded by emojiRoutes and changed by the administrative
  // "emoji" area, and the pictures staff uploaded, by name. Guarded by mu.
  json emojiBook = json::array();
  std::map<std::string, std::string> emojiPics;
  std::int64_t emojiVer = 1;  // the last picture version handed out
  // The items' global new-world defaults, one per item of inventory.json in
  // its order ({"id", "limit", "premium", "days", "premium_days",
  // "members_only"}), seeded by the world item settings (admin/items/worlditems.cpp)
  // and given to every world that follows them. Guarded by mu.
  json itemDefaults = json::array();
  void hintsRoutes();  // the hints catalog "/api/hints" (login/hints.cpp)
  void feedbackRoutes();  // feedback, its per-world switch and the log upload (login/feedback.cpp)
  // Every served route goes through `guard` first, once its body is read:
  // the trace, the version check and the scripted faults. True when it answered.
  bool guard(const httplib::Request& req, httplib::Response& res);
  void get(const std::string& path, httplib::Server::Handler h);
  void post(const std::string& path, httplib::Server::Handler h);
  // Any method (GET, POST, PUT, PATCH, DELETE) through the same guard.
  void route(const std::string& method, const std::string& path, httplib::Server::Handler h);
  void record(const httplib::Request& req);

  // Helpers for the route files; all expect `mu` held where they touch state.
  Account* byLogin(std::string_view login);
  Account* bearer(const httplib::Request& req, httplib::Response& res);
  std::string newSession(Account& a, std::string deviceFp);
  json accountJson(const Account& a) const;
  void revokeSessions(std::uint64_t account, std::string_view keep);
  bool codeOK(Account& a, const Bytes& secret, std::string_view code, bool allowRecovery);
  // One more wrong password or sign-in code of a: the kPasswordTries-th in
  // a row locks its sign-in out for kLockoutMs.
  void wrongSignIn(Account& a);
  // The seconds left of a's sign-in lockout, 0 when it is not locked out.
  std::int64_t lockedFor(const Account& a) const;
  // The end of every sign-in once the login is proven (password or Google):
  // the address, hold and authenticator checks, the remembered device and the
  // session. False when it refused.
  bool finishLogin(Account& a, const json& b, httplib::Response& res, bool upgraded);
  // "/api/login" with a "google_ticket" instead of a credential.
  void googleLogin(const json& b, httplib::Response& res);
  // Whether the request carries a Google confirmation for this account in
  // "X-Google-Confirm"; a confirmation is good for one action.
  bool googleConfirmed(const httplib::Request& req, const Account& a);
  // A Google stand-in's signed assertion of an identity, used as the code of
  // the browser step and as a native signer's id token.
  // claimsOver (an object) replaces claims of the stand-in's own.
  std::string googleAssertion(std::string_view sub, std::string_view email, std::int64_t ttlMs,
                              const json& claimsOver = json::object());
  StoreState& storeOf(const Account& a);
  // The account membership runs now; the account is a member of world w
  // (paid time, a permanent one, or a free slot of a running membership).
  bool accountMember(const Account& a) const;
  bool worldMember(const Account& a, const std::string& w) const;
  // The premium level that the account's points reach (store.json "steps").
  int premiumLevel(const Account& a) const;
  // The account record's "premium": the fixture's values, with the level and
  // the world memberships as the store has them now.
  json premiumOf(const Account& a) const;
  std::int64_t qmc(const Account& a) const;
  // Changes the balance by delta and writes the premium-currency ledger; a
  // spending (kind "debit", delta below 0) is written as a positive amount.
  void addQmc(Account& a, std::int64_t delta, std::string_view kind, std::string_view text);
  bool knownWorld(std::string_view id) const;
  std::string worldName(std::string_view id) const;
  std::string baseURL() const;
};

// The scripted faults that the "/dl/" routes play themselves (not guard),
// and the kind of update file each is for; "" when name is none of them.
// Kinds: "manifest", "sig", "hwsig", "file", "any".
std::string_view dlFaultKind(std::string_view name);
// The scripted faults that the machine logs' export route plays itself
// (admin/fleet/logs.cpp): "log_slow", "log_cut", "log_not_gzip".
bool logsFault(std::string_view name);
// The kind of update file at path ("manifest", "sig", "hwsig" or "file"),
// "" for a path outside "/dl/".
std::string dlPathKind(std::string_view path);

// Whether `sentB64` is the account's password credential. An account without
// a password (made through Google) or of another scheme has none to match,
// whatever is sent, the empty text included.
bool credentialMatches(const Account& a, std::string_view sentB64);

// A new account's user name: 3 to 20 letters, digits, "_" or "-". False when
// it is one; else true with the 400 "bad_username" refusal written (the same
// rule and sentence for a password and a Google registration).
bool badNewUsername(std::string_view u, httplib::Response& res);
// One "@" with text either side.
bool goodEmail(std::string_view e);
// The body's "accept" accepts every current legal document, the age and the
// community standards.
bool legalAccepted(const json& body);
// Takes an account record's "legal_needs" ({"docs": ids among "tos", "eula",
// "privacy" and "standards", "age13": bool}) into a; false, with a left
// alone, when needs is not of that form.
bool readLegalNeeds(Account& a, const json& needs);

// The path segments after `prefix` of the raw request target, each
// percent-decoded: nothing (and a 400 or 404 written) when the target does
// not start with prefix, a segment is empty, made only of dots, badly
// escaped or holds a control character, or there are not `n` of them (0: any
// number).
std::optional<std::vector<std::string>> segments(const httplib::Request& req, std::string_view prefix, std::size_t n,
                                                 httplib::Response& res);
// An integer query parameter: `def` when absent; nothing (and a 400 written)
// when it is not a decimal integer within lo..hi.
std::optional<std::int64_t> intParam(const httplib::Request& req, const char* key, std::int64_t def, std::int64_t lo,
                                     std::int64_t hi, httplib::Response& res);

// Replies with the refusal envelope {"error", "message", "field"}.
void refuse(httplib::Response& res, int status, std::string_view code, std::string_view message,
            std::string_view field = {});
void reply(httplib::Response& res, const json& body, int status = 200);
// A loopback address of port 0 ("http://127.0.0.1:0/w1") points at the world
// server that runs beside the login side: its real port (above 0) is filled in.
std::string withWorldPort(const std::string& url, int port);
// A world of the fixture as account a sees it (world/peer.cpp), its "peer"
// notes taken out and their times from now filled in; null when it is not
// listed to a. Without an account every world is listed.
json worldFor(const json& e, const Account* a, bool joined, std::int64_t startedMs);
// The request body as a JSON object; an empty body is the empty object.
// Nothing (and a 400 written) when it is not an object.
std::optional<json> bodyOf(const httplib::Request& req, httplib::Response& res);
std::string str(const json& j, const char* key);
// The characters of UTF-8 text s (the rules count characters, not bytes).
std::size_t runes(std::string_view s);
// Every value under a secret key (a password, a code, a token, a ticket...)
// of j, at any depth, replaced by "(redacted)".
void redactSecrets(json& j);
// A fixture file's JSON; nothing when it is missing or not JSON.
std::optional<json> readJson(const std::string& path);
std::string trim(std::string_view s);
std::string lower(std::string_view s);
// A credential text of 32 bytes, a salt of 16..64 bytes and parameters in the
// bounds and no weaker than the peer's current ones; the field at fault or empty.
std::string checkNewCredential(const json& cred, const json& salt, const json& params, Bytes& credOut,
                               Bytes& saltOut, Params& paramsOut);
std::optional<Params> paramsOf(const json& j);
json paramsJson(const Params& p);

}  // namespace qm::peer
