// The login-server client: every request to the login server goes through
// one call frame, Client::do_; the endpoint methods are thin wrappers on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>
#include <map>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/auth/errors.h"

namespace qm::netretry {
struct HTTPClient;
}

namespace qm::auth {

// Named failures of the call frame.
// A wait in the server's queue, a rate limit or a busy answer would run past
// the call's patience.
inline constexpr ErrId ErrGaveUp{"auth: the servers stayed too busy"};
// The caller's context ended: it gave up (stop) or its deadline passed.
inline constexpr ErrId ErrCanceled{"auth: the call was given up"};
inline constexpr ErrId ErrDeadline{"auth: the call timed out"};
// The request did not reach the login server or its answer did not arrive;
// the error's text is the transport's own (it names at most host and port).
inline constexpr ErrId ErrNetwork{"auth: the login server could not be reached"};
// A success answer that is no JSON (empty, cut at 1 MiB or malformed).
inline constexpr ErrId ErrDecode{"auth: the login server's answer could not be read"};
// BaseURL + path is not an absolute http or https address, or path does not
// begin with "/".
inline constexpr ErrId ErrBadURL{"auth: the login server's address is not an http or https address"};
// A secret (a session token or saved sign-in, a Google confirmation, or a
// body with a password, credential, code or token) would travel over plain
// http to another computer; plain http is allowed for this computer
// (netretry::loopbackHost) only.
inline constexpr ErrId ErrInsecureURL{"auth: refusing to send a sign-in secret over plain http to another computer"};

// The address of a request to the login server: base without trailing "/"
// followed by path, checked as the call frame checks it. Fails with ErrBadURL
// when path does not begin with "/" or the result is not an absolute http or
// https address, and with ErrInsecureURL when secret and it is plain http to
// a host other than this computer, as curl reads the host.
std::expected<std::string, Error> checkedURL(std::string_view base, std::string_view path, bool secret);

// The caller's context of one call: a deadline and a way to give up early.
// The call frame and every wait inside it end when either comes.
struct Ctx {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::stop_token stop;

  static Ctx withTimeout(std::chrono::milliseconds d, std::stop_token st = {}) {
    return Ctx{std::chrono::steady_clock::now() + d, std::move(st)};
  }
  // Whether the deadline has passed or the caller gave up.
  bool done() const { return stop.stop_requested() || std::chrono::steady_clock::now() >= deadline; }
};

struct BreachChecker;  // a checker of leaked passwords; the program has none
struct Params;         // key-derivation parameters (credential.h)
struct PreloginInfo;   // the prelogin answer (credential.h)
struct NewCredential;  // a new credential and its salt (credential.h)
struct DeviceSession;  // one signed-in session of the account (device.h)
struct DeviceInfo;     // the device identity (device.h)
struct Session;        // sign-in, registration, resume, passwords (signin.h)
struct Account;        // the account and its security (account.h)
struct TwoFactorSetup;
struct Deletion;
struct EmailHold;
struct LegalInfo;
struct LegalAccept;
struct BotCheck;
struct GoogleFlow;     // Google sign-in (google.h)
struct GoogleResult;
struct Vacation;       // account settings (settings.h)
struct TestAccountList;
struct ReferralView;
struct NotifyPrefs;
struct NotifyView;
struct PushTestResult;
struct Prefs;
struct Shop;           // the store (store.h)
struct QMCHistory;
struct ItemHistory;
struct BillingHistory;
struct PremiumSummary;
struct WorldPremium;
struct Catalog;
struct PackPrice;
struct WorldItemUse;
struct Mailbox;        // mailbox, old worlds, boards, Vodu Zivaruruv (mailbox.h)
struct mailCounts;
struct Winners;
struct EventBoards;
struct OldWorld;
struct Excursion;
struct ExcursionTown;
struct TownAction;
struct Downloaded;     // the administrative interface (admin.h)
struct DownloadWriter;

// The login-server client: a plain value made per call (or a few) with the
// login address and the build number; it holds no connection or cache.
struct Client {
  std::string BaseURL;  // trailing "/" are cut before the path is appended
  int Version = 0;      // sent as "X-QM-Client-Version" when above 0
  const BreachChecker* Breach = nullptr;
  bool AllowLegacy = false;
  std::chrono::milliseconds Patience{0};  // 0 or less: 120 s
  std::string GoogleConfirm;              // sent as "X-Google-Confirm" when set
  // The HTTP client to send through, as it is (its own time-out and
  // transport); only the staff console sets it. Null: each request gets
  // netretry::Client(30 s), the retrying transport over the process-wide one.
  std::shared_ptr<const netretry::HTTPClient> HTTP;
  // How the frame waits (queue, rate limit, busy); it returns false when the
  // stop token fired. Null: a real sleep. Tests replace it.
  std::function<bool(std::chrono::milliseconds, std::stop_token)> Sleep;

  // The call frame: every request to the login server goes through it.
  // Sends method to BaseURL + path with body (JSON; null for none) and the
  // bearer token when not empty; waits in the server's queue, solves a proof
  // of work, waits out rate limits and busy answers within Patience, and
  // decodes a success reply into dest when given (the reply is read up to
  // 1 MiB). Fails with an APIError for a refusal; ErrGaveUp when a wait would
  // pass the patience; ErrCanceled or ErrDeadline when ctx ends; ErrNetwork,
  // ErrDecode, ErrBadURL, ErrInsecureURL or ErrPoWImpossible (pow.h). No
  // error text holds the token, a header or the body.
  std::expected<void, Error> do_(const Ctx& ctx, std::string_view method, std::string_view path,
                                 const nlohmann::json* body, std::string_view token,
                                 nlohmann::json* dest) const;

  // Credentials (credential.h; slow: call them off the UI thread).
  // POST "/api/prelogin" {"login"}; fails with ErrServerParams when "params"
  // or "current" is outside the bounds.
  std::expected<PreloginInfo, Error> Prelogin(const Ctx& ctx, std::string_view login) const;
  // A fresh salt and the credential of password under p (checked first).
  std::expected<NewCredential, Error> newCredential(std::string_view password, const Params& p) const;
  // The credential of the account's existing password: empty at once under
  // a Google confirmation; ErrLegacyAccount for a scheme other than "qmc1".
  std::expected<std::string, Error> credentialFor(const Ctx& ctx, std::string_view login,
                                                  std::string_view password) const;

  // The account's signed-in devices (device.h), with the session token.
  // GET "/api/sessions"; the reply's "sessions".
  std::expected<std::vector<DeviceSession>, Error> Devices(const Ctx& ctx, std::string_view token) const;
  // DELETE "/api/sessions/<id>" (id escaped as a path segment).
  std::expected<void, Error> ForgetDevice(const Ctx& ctx, std::string_view token, std::string_view id) const;

  // Sign-in, registration, resume and passwords (signin.h). The operations
  // that take a password check the policy and derive first: slow, so never
  // on the UI thread. None sends a token unless it takes one.
  // Prelogin, then POST "/api/login"; remember (or null) asks the server to
  // remember this device. ErrLegacyAccount, or "auth: unknown scheme ...",
  // before anything is sent for an account of another scheme.
  std::expected<Session, Error> LoginWith(const Ctx& ctx, std::string_view login, std::string_view password,
                                          std::string_view code, const DeviceInfo* remember) const;
  // POST "/api/logout" with token.
  std::expected<void, Error> Logout(const Ctx& ctx, std::string_view token) const;
  // Policy, prelogin with username, POST "/api/register". A session that
  // waits for its address to be confirmed fails with CheckEmailError.
  std::expected<Session, Error> RegisterWith(const Ctx& ctx, std::string_view username, std::string_view email,
                                             std::string_view password, const LegalAccept* accept,
                                             std::string_view ref) const;
  // POST "/api/resend-confirm"; the server's sentence.
  std::expected<std::string, Error> ResendConfirmation(const Ctx& ctx, std::string_view login) const;
  // POST "/api/session/resume" with the saved token. ErrDeviceCodeNeeded
  // when the server wants the authenticator code; ErrDeviceNotVerified when
  // it refuses the saved sign-in.
  std::expected<Account, Error> Resume(const Ctx& ctx, std::string_view savedToken, const DeviceInfo& dev) const;
  // POST "/api/session/code" with the saved token; ErrDeviceNotVerified for
  // a refused code (a rate limit stays the server's refusal).
  std::expected<Account, Error> SubmitCode(const Ctx& ctx, std::string_view savedToken, std::string_view code,
                                           const DeviceInfo& dev) const;
  // Policy, prelogin with login, POST "/api/password" with token.
  std::expected<void, Error> ChangePassword(const Ctx& ctx, std::string_view token, std::string_view login,
                                            std::string_view current, std::string_view newPassword,
                                            std::string_view code, std::string_view username,
                                            std::string_view email) const;
  // POST "/api/forgot-password"; the server's sentence or a default one.
  std::expected<std::string, Error> ForgotPassword(const Ctx& ctx, std::string_view email) const;
  // Policy, prelogin with username, POST "/api/reset-password" with the
  // e-mailed reset code.
  std::expected<void, Error> ResetPassword(const Ctx& ctx, std::string_view resetCode, std::string_view username,
                                           std::string_view email, std::string_view newPassword) const;

  // The account and its security (account.h); all with the session token.
  // Those that take a password confirm it with credentialFor first.
  std::expected<Account, Error> Me(const Ctx& ctx, std::string_view token) const;
  std::expected<void, Error> ChangeEmail(const Ctx& ctx, std::string_view token, std::string_view login,
                                         std::string_view password, std::string_view newEmail,
                                         std::string_view code) const;
  std::expected<TwoFactorSetup, Error> StartTwoFactor(const Ctx& ctx, std::string_view token, std::string_view login,
                                                      std::string_view password) const;
  // The recovery codes.
  std::expected<std::vector<std::string>, Error> FinishTwoFactor(const Ctx& ctx, std::string_view token,
                                                                 std::string_view code) const;
  std::expected<void, Error> DisableTwoFactor(const Ctx& ctx, std::string_view token, std::string_view login,
                                              std::string_view password, std::string_view code) const;
  std::expected<Deletion, Error> RequestDeletion(const Ctx& ctx, std::string_view token, std::string_view login,
                                                 std::string_view password, std::string_view confirm,
                                                 std::string_view code) const;
  std::expected<EmailHold, Error> RetryHeldEmail(const Ctx& ctx, std::string_view token,
                                                 std::string_view address) const;
  std::expected<EmailHold, Error> ChangeHeldEmail(const Ctx& ctx, std::string_view token,
                                                  std::string_view address) const;
  // GET "/api/legal", without a token.
  std::expected<LegalInfo, Error> Legal(const Ctx& ctx) const;
  std::expected<BotCheck, Error> BotChallenge(const Ctx& ctx, std::string_view token) const;
  std::expected<BotCheck, Error> BotAnswer(const Ctx& ctx, std::string_view token, std::string_view checkToken,
                                           std::string_view answer) const;
  std::expected<void, Error> CancelDeletion(const Ctx& ctx, std::string_view token) const;
  // Whether the address was already confirmed.
  std::expected<bool, Error> ResendVerification(const Ctx& ctx, std::string_view token) const;
  std::expected<void, Error> AcceptLegal(const Ctx& ctx, std::string_view token, const LegalAccept& accept) const;

  // Google sign-in (google.h).
  std::expected<GoogleFlow, Error> GoogleStart(const Ctx& ctx) const;
  // With the session token; purpose "confirm" or "link".
  std::expected<GoogleFlow, Error> GoogleStartAuth(const Ctx& ctx, std::string_view token,
                                                   std::string_view purpose) const;
  std::expected<GoogleResult, Error> GooglePoll(const Ctx& ctx, std::string_view ticket) const;
  std::expected<Session, Error> LoginGoogle(const Ctx& ctx, std::string_view login, std::string_view ticket,
                                            std::string_view code, const DeviceInfo* remember) const;
  std::expected<Session, Error> GoogleRegisterWith(const Ctx& ctx, std::string_view ticket,
                                                   std::string_view username, const LegalAccept* accept,
                                                   std::string_view ref) const;
  std::expected<void, Error> GoogleUnlink(const Ctx& ctx, std::string_view token, std::string_view login,
                                          std::string_view password) const;
  // Policy, prelogin with username, POST "/api/google/add-password".
  std::expected<void, Error> AddEmailAndPassword(const Ctx& ctx, std::string_view token, std::string_view username,
                                                 std::string_view email, std::string_view password,
                                                 std::string_view code) const;
  // The client id for a native signer; empty when Google sign-in is off or
  // the call fails.
  std::string GoogleClientID(const Ctx& ctx) const;
  // Whether Google sign-in is on; false when the call fails.
  bool GoogleEnabled(const Ctx& ctx) const;
  std::expected<GoogleFlow, Error> GoogleNative(const Ctx& ctx, std::string_view idToken) const;

  // Account settings (settings.h); all with the session token.
  std::expected<Vacation, Error> GetVacation(const Ctx& ctx, std::string_view token) const;
  std::expected<Vacation, Error> RequestVacation(const Ctx& ctx, std::string_view token, int64_t startMS,
                                                 int days) const;
  std::expected<Vacation, Error> CancelVacation(const Ctx& ctx, std::string_view token) const;
  std::expected<TestAccountList, Error> TestAccounts(const Ctx& ctx, std::string_view token) const;
  // The test account's session token.
  std::expected<std::string, Error> SwitchTestAccount(const Ctx& ctx, std::string_view token, uint32_t id) const;
  std::expected<void, Error> DeleteTestAccount(const Ctx& ctx, std::string_view token, uint32_t id) const;
  std::expected<void, Error> MakeTestAccount(const Ctx& ctx, std::string_view token,
                                             std::string_view username) const;
  std::expected<ReferralView, Error> Referral(const Ctx& ctx, std::string_view token) const;
  std::expected<NotifyView, Error> GetNotifications(const Ctx& ctx, std::string_view token) const;
  std::expected<NotifyView, Error> SetNotifications(const Ctx& ctx, std::string_view token,
                                                    const NotifyPrefs& prefs) const;
  std::expected<PushTestResult, Error> PushTest(const Ctx& ctx, std::string_view token, int delay) const;
  std::expected<void, Error> PushRegister(const Ctx& ctx, std::string_view token, std::string_view platform,
                                          std::string_view deviceToken) const;
  std::expected<Prefs, Error> GetPrefs(const Ctx& ctx, std::string_view token) const;
  std::expected<Prefs, Error> SetPrefs(const Ctx& ctx, std::string_view token, const Prefs& prefs) const;
  // The mirrored client state: name -> JSON text of its value; empty when
  // the server sends none.
  std::expected<std::map<std::string, std::string>, Error> ClientState(const Ctx& ctx,
                                                                      std::string_view token) const;
  // set: name -> JSON text of the value (each must be valid JSON); del: the
  // names to remove. Either is left out of the body when empty.
  std::expected<void, Error> SetClientState(const Ctx& ctx, std::string_view token,
                                            const std::map<std::string, std::string>& set,
                                            const std::vector<std::string>& del) const;

  // The store (store.h); all with the session token. Ids, worlds and
  // country codes are escaped; the ledgers page by cursor (0: first page).
  std::expected<auth::Shop, Error> Shop(const Ctx& ctx, std::string_view token, std::string_view world) const;
  // The new QMC balance.
  std::expected<int64_t, Error> BuyItem(const Ctx& ctx, std::string_view token, std::string_view world,
                                        std::string_view item, int n) const;
  std::expected<auth::QMCHistory, Error> QMCHistory(const Ctx& ctx, std::string_view token, uint64_t before) const;
  std::expected<auth::ItemHistory, Error> ItemHistory(const Ctx& ctx, std::string_view token, uint64_t before) const;
  std::expected<auth::BillingHistory, Error> BillingHistory(const Ctx& ctx, std::string_view token,
                                                            uint64_t before) const;
  std::expected<PremiumSummary, Error> Premium(const Ctx& ctx, std::string_view token) const;
  std::expected<auth::WorldPremium, Error> WorldPremium(const Ctx& ctx, std::string_view token,
                                                        std::string_view world) const;
  // The new QMC balance.
  std::expected<int64_t, Error> JoinWorldPremium(const Ctx& ctx, std::string_view token, std::string_view world,
                                                 std::string_view offer, bool recurring, int months) const;
  std::expected<auth::Catalog, Error> Catalog(const Ctx& ctx, std::string_view token) const;
  // The checkout page's address.
  std::expected<std::string, Error> Checkout(const Ctx& ctx, std::string_view token, std::string_view product) const;
  // Product identifier -> price; country may be empty.
  std::expected<std::map<std::string, PackPrice>, Error> Prices(const Ctx& ctx, std::string_view token,
                                                                std::string_view country) const;
  std::expected<WorldItemUse, Error> UseWorldMembershipItem(const Ctx& ctx, std::string_view token,
                                                           std::string_view world) const;
  // action: "use" or "remove".
  std::expected<void, Error> FreeWorldSlot(const Ctx& ctx, std::string_view token, std::string_view world,
                                           std::string_view action) const;
  std::expected<void, Error> CancelWorldPremium(const Ctx& ctx, std::string_view token,
                                                std::string_view world) const;
  std::expected<void, Error> ResumeSubscription(const Ctx& ctx, std::string_view token) const;
  std::expected<void, Error> CancelSubscription(const Ctx& ctx, std::string_view token) const;

  // The mailbox, old worlds, leaderboards and Vodu Zivaruruv (mailbox.h);
  // all with the session token. Worlds and boards are escaped.
  std::expected<auth::Mailbox, Error> Mailbox(const Ctx& ctx, std::string_view token) const;
  // The counts after the mail was marked read.
  std::expected<mailCounts, Error> MailRead(const Ctx& ctx, std::string_view token, std::string_view id) const;
  // world may be empty (no world chosen).
  std::expected<mailCounts, Error> MailClaim(const Ctx& ctx, std::string_view token, std::string_view id,
                                             std::string_view world) const;
  std::expected<void, Error> MailDelete(const Ctx& ctx, std::string_view token, std::string_view id) const;
  std::expected<Winners, Error> WorldWinners(const Ctx& ctx, std::string_view token, std::string_view world,
                                             std::string_view board, int offset, int limit) const;
  std::expected<EventBoards, Error> WorldEventBoards(const Ctx& ctx, std::string_view token,
                                                     std::string_view world) const;
  std::expected<std::vector<auth::OldWorld>, Error> OldWorlds(const Ctx& ctx, std::string_view token) const;
  std::expected<auth::OldWorld, Error> OldWorld(const Ctx& ctx, std::string_view token, std::string_view world) const;
  std::expected<auth::Excursion, Error> Excursion(const Ctx& ctx, std::string_view token) const;
  // The town after the order.
  std::expected<ExcursionTown, Error> ExcursionTownAct(const Ctx& ctx, std::string_view token,
                                                       const TownAction& act) const;

  // The administrative interface (admin.h). AdminCall runs the call frame
  // and gives the reply as a JSON object (JSON null: an empty object).
  std::expected<nlohmann::json, Error> AdminCall(const Ctx& ctx, std::string_view token, std::string_view method,
                                                 std::string_view path, const nlohmann::json* body) const;
  // GET BaseURL + path into w, outside the call frame (no queue, proof of
  // work or waits): any status but 200 is an APIError.
  Downloaded AdminDownload(const Ctx& ctx, std::string_view token, std::string_view path, DownloadWriter& w) const;
  // AdminDownload into the plain file name inside the folder dir, through a
  // temporary file and a rename; the file's path.
  std::expected<std::string, Error> AdminDownloadFile(const Ctx& ctx, std::string_view token, std::string_view path,
                                                      std::string_view dir, std::string_view name,
                                                      unsigned mode = 0600) const;
};

}  // namespace qm::auth
