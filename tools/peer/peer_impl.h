// The peer's inner state, shared by the files that serve its routes.
#pragma once

#include "crypto.h"
#include "peer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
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
inline constexpr int kTwoFactorDays = 7;
// Wrong authenticator codes in a row before a saved sign-in is locked out.
inline constexpr int kCodeTries = 5;
// Wrong passwords in a row before sign-in of that account is slowed down.
inline constexpr int kPasswordTries = 10;
inline constexpr std::string_view kLegalVersion = "2026-01";

struct Device {
  std::string name;
  std::int64_t until = 0;      // remembered until (Unix ms)
  std::int64_t codeUntil = 0;  // skips the authenticator code until (Unix ms)
  int wrongCodes = 0;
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
  int wrongPasswords = 0;
  bool onHold = false;
  bool legalNeeded = false;
  bool staffView = false;
  bool superAdmin = false;
  std::map<std::string, int> worldRoles;
  json premium = json::object();
  std::map<std::string, Device> devices;  // by fingerprint
  json settings = json::object();         // vacation, prefs, notifications, client state
};

struct Session {
  std::uint64_t account = 0;
  std::int64_t expiresAt = 0;
  std::string deviceFp;  // the remembered device this session may be resumed on
};

struct ResetTicket {
  std::uint64_t account = 0;
  std::int64_t expiresAt = 0;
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
};

struct Peer::Impl {
  PeerOptions opts;
  httplib::Server svr;
  std::thread thread;
  int port = 0;
  std::string error;
  std::atomic<std::int64_t> clockOffset{0};

  std::mutex mu;  // guards everything below
  std::map<std::uint64_t, Account> accounts;
  std::map<std::string, Session> sessions;  // by token
  std::map<std::string, ResetTicket> resets;
  std::map<std::string, std::uint64_t> confirms;  // address-confirmation tokens
  std::uint64_t nextId = 1000;
  Bytes peerKey;  // makes stand-in salts for unknown logins
  json worlds = json::array(), mail = json::array(), store = json::object();
  std::vector<Rule> rules;
  std::set<std::string> tickets, challenges;
  json requests = json::array();
  json outbox = json::array();

  std::int64_t now() const;
  bool load();
  void routes();
  void authRoutes();
  void accountRoutes();
  void settingsRoutes();
  void controlRoutes();
  // Every served route goes through `guard` first, once its body is read:
  // the trace, the version check and the scripted faults. True when it answered.
  bool guard(const httplib::Request& req, httplib::Response& res);
  void get(const std::string& path, httplib::Server::Handler h);
  void post(const std::string& path, httplib::Server::Handler h);
  void record(const httplib::Request& req);

  // Helpers for the route files; all expect `mu` held where they touch state.
  Account* byLogin(std::string_view login);
  Account* bearer(const httplib::Request& req, httplib::Response& res);
  std::string newSession(Account& a, std::string deviceFp);
  json accountJson(const Account& a) const;
  void revokeSessions(std::uint64_t account, std::string_view keep);
  bool codeOK(Account& a, const Bytes& secret, std::string_view code, bool allowRecovery);
};

// Replies with the refusal envelope {"error", "message", "field"}.
void refuse(httplib::Response& res, int status, std::string_view code, std::string_view message,
            std::string_view field = {});
void reply(httplib::Response& res, const json& body, int status = 200);
// The request body as a JSON object; an empty body is the empty object.
// Nothing (and a 400 written) when it is not an object.
std::optional<json> bodyOf(const httplib::Request& req, httplib::Response& res);
std::string str(const json& j, const char* key);
std::string trim(std::string_view s);
std::string lower(std::string_view s);
// A credential text of 32 bytes, a salt of 16..64 bytes and parameters in the
// bounds and no weaker than the peer's current ones; the field at fault or empty.
std::string checkNewCredential(const json& cred, const json& salt, const json& params, Bytes& credOut,
                               Bytes& saltOut, Params& paramsOut);
std::optional<Params> paramsOf(const json& j);
json paramsJson(const Params& p);

}  // namespace qm::peer
