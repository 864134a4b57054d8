/*
 * Reads the login server's JSON answers into the account records and carries out the account
 * operations of Client. The from_json overloads copy fields by their wire names, and the bigger
 * records hand their nested objects to the smaller ones' overloads. An operation that needs the
 * password first turns login and password into a credential, then posts it with the session token.
 * Failures come back as the error half of std::expected, so a caller must test the result before
 * using it. QRModules stands apart: it works on the SVG text of a two-factor setup without asking
 * the server.
 */
#include "core/auth/account.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/jsonread.h"

namespace qm::auth {

using nlohmann::json;

namespace {

// Strips white space at both ends and keeps what is inside: " 12 34 " gives "12 34", and text of
// blanks alone gives an empty string. The cast matters because std::isspace is undefined for
// negative char values, which UTF-8 bytes can be.
std::string trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}


// Tells an absent record from one with default values: no object under key gives nullopt. The
// unqualified from_json is chosen by T through argument-dependent lookup, so each T needs an
// overload in its own namespace.
template <class T>
std::optional<T> optionalOf(const json& j, const char* key) {
  const json* m = wire::object(j, key);
  if (!m) return std::nullopt;
  T v;
  from_json(*m, v);
  return v;
}

// Merges into out: a key already there is overwritten, other entries stay, and a null or
// non-object m changes nothing.
void amounts(const json* m, std::map<std::string, int64_t>& out) {
  if (!m || !m->is_object()) return;
  for (auto it = m->begin(); it != m->end(); ++it) {
    // Starting at 0 means that a value which leaves v untouched is still stored, as 0.
    int64_t v = 0;
    wire::value(it.value(), v);
    out[it.key()] = v;
  }
}

// A decimal number at p (at least one digit, at most 9), advancing p.
bool number(std::string_view s, size_t& p, long& out) {
  // p and out may have changed even when the result is false, so callers parse with a position of
  // their own. Nine digits reach at most 999999999, which fits a 32-bit long.
  size_t start = p;
  out = 0;
  while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])) && p - start < 9) out = out * 10 + (s[p++] - '0');
  // A run of ten or more digits is refused instead of cut: after nine of "1234567890" the next
  // character is still a digit.
  return p > start && (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p])));
}

}  // namespace

// The link is tested first, as reading HasPassword through an empty optional would be undefined.
bool Account::GoogleOnly() const { return Google && !Google->HasPassword; }

bool GoogleOnly(const Account* a) { return a && a->GoogleOnly(); }

// Trailing slashes are dropped first, so a site given with or without them yields the same
// addresses.
std::vector<LegalDoc> DefaultLegalDocs(std::string_view site) {
  std::string base(site);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return {
      {"tos", "Terms and Conditions", base + "/tos/"},
      {"eula", "End-User License Agreement", base + "/eula/"},
      {"privacy", "Privacy Policy", base + "/privacy/"},
  };
}

void from_json(const json& j, GoogleInfo& v) {
  wire::get(j, "email", v.Email);
  wire::get(j, "has_password", v.HasPassword);
  wire::get(j, "pending_email", v.PendingEmail);
}

void from_json(const json& j, EmailHold& v) {
  using wire::get;
  get(j, "on", v.On);
  get(j, "state", v.State);
  get(j, "cause", v.Cause);
  get(j, "reason", v.Reason);
  get(j, "email", v.Email);
  get(j, "message", v.Message);
  get(j, "need", v.Need);
  get(j, "can_retry", v.CanRetry);
  get(j, "can_change", v.CanChange);
  get(j, "waiting", v.Waiting);
  get(j, "unusable", v.Unusable);
}

void from_json(const json& j, Deletion& v) {
  using wire::get;
  get(j, "state", v.State);
  get(j, "pending", v.Pending);
  get(j, "paused", v.Paused);
  get(j, "text", v.Text);
  get(j, "email", v.Email);
  get(j, "expires_at", v.ExpiresAt);
  get(j, "confirmed_at", v.ConfirmedAt);
  get(j, "delete_at", v.DeleteAt);
  get(j, "day", v.Day);
  get(j, "next_at", v.NextAt);
  get(j, "next_why", v.NextWhy);
  jsonread::field(j, "log", v.Log);
}

void from_json(const json& j, DeletionStep& v) {
  wire::get(j, "at", v.At);
  wire::get(j, "text", v.Text);
}

void from_json(const json& j, LegalNeeds& v) {
  wire::get(j, "docs", v.Docs);
  wire::get(j, "age13", v.Age13);
}

void from_json(const json& j, Account& v) {
  using wire::get;
  get(j, "id", v.ID);
  get(j, "username", v.Username);
  get(j, "email", v.Email);
  get(j, "email_verified", v.Verified);
  get(j, "two_factor", v.TwoFactor);
  get(j, "two_factor_required", v.TwoFactorRequired);
  get(j, "two_factor_locked_by", v.TwoFactorLockedBy);
  get(j, "on_hold", v.OnHold);
  // Assigning the optionals clears a record that the answer no longer has. The premium and role
  // maps further down are filled key by key and never emptied, so entries already in v would
  // survive; Me passes a fresh Account for this reason.
  v.EmailHold = optionalOf<auth::EmailHold>(j, "email_hold");
  v.Deletion = optionalOf<auth::Deletion>(j, "deletion");
  v.Vacation = optionalOf<auth::Vacation>(j, "vacation");
  get(j, "legal_needed", v.LegalNeeded);
  get(j, "test_accounts", v.TestAccounts);
  get(j, "staff_view", v.StaffView);
  v.Google = optionalOf<GoogleInfo>(j, "google");
  v.LegalNeeds = optionalOf<auth::LegalNeeds>(j, "legal_needs");
  if (const json* p = wire::object(j, "premium")) {
    amounts(wire::member(*p, "global"), v.Premium.Global);
    if (const json* w = wire::object(*p, "worlds")) {
      // The index creates the world's entry before amounts looks at the value, so a world whose
      // value is not an object is still listed, with an empty map.
      for (auto it = w->begin(); it != w->end(); ++it) amounts(&it.value(), v.Premium.Worlds[it.key()]);
    }
  }
  if (const json* r = wire::object(j, "roles")) {
    get(*r, "super_admin", v.Roles.SuperAdmin);
    if (const json* w = wire::object(*r, "worlds")) {
      for (auto it = w->begin(); it != w->end(); ++it) {
        // Declared inside the loop so that a level which cannot be read becomes 0 and not the
        // level of the world before.
        int level = 0;
        wire::value(it.value(), level);
        v.Roles.Worlds[it.key()] = level;
      }
    }
  }
}

void from_json(const json& j, TwoFactorSetup& v) {
  wire::get(j, "secret", v.Secret);
  wire::get(j, "otpauth_uri", v.URI);
  wire::get(j, "qr_svg", v.QRSVG);
}

void from_json(const json& j, LegalInfo& v) {
  wire::get(j, "version", v.Version);
  wire::get(j, "require", v.Require);
  // Entries that are not objects are skipped, and the rest are appended to whatever v.Documents
  // already holds.
  if (const json* l = wire::member(j, "documents"); l && l->is_array()) {
    for (const json& e : *l) {
      if (!e.is_object()) continue;
      LegalDoc d;
      wire::get(e, "id", d.ID);
      wire::get(e, "title", d.Title);
      wire::get(e, "url", d.URL);
      v.Documents.push_back(std::move(d));
    }
  }
}

// Replaces j whole and writes every flag, the false ones too, so the server sees what was not
// accepted.
void to_json(json& j, const LegalAccept& v) {
  j = json{{"version", v.Version}, {"tos", v.ToS},     {"eula", v.EULA},
           {"privacy", v.Privacy}, {"age13", v.Age13}, {"standards", v.Standards}};
}

void from_json(const json& j, BotCheck& v) {
  using wire::get;
  get(j, "needed", v.Needed);
  get(j, "ok", v.OK);
  get(j, "token", v.Token);
  get(j, "image", v.Image);
  get(j, "expired", v.Expired);
  get(j, "locked", v.Locked);
  get(j, "message", v.Message);
  get(j, "wrong", v.Wrong);
  get(j, "wrong_limit", v.WrongLimit);
}

// Reads one narrow form of SVG: the viewBox gives the size, and each dark module is a path piece
// of its own such as "M10 6h1v1h-1z". Anything drawn in another way is not seen.
std::expected<std::vector<std::vector<bool>>, Error> QRModules(std::string_view svg) {
  constexpr std::string_view head = "viewBox=\"0 0 ";
  size_t at = svg.find(head);
  long w = 0, h = 0;
  bool found = false;
  // The first viewBox of the exact form counts; a malformed one is skipped.
  while (at != std::string_view::npos) {
    size_t p = at + head.size();
    // The order of the tests matters: number leaves p just behind the digits, and ++p steps over
    // the space only once it is known to be there. A viewBox of "0 0 33 33" gives w = 33 and so a
    // grid of 25 × 25.
    if (number(svg, p, w) && p < svg.size() && svg[p] == ' ' && number(svg, ++p, h) && p < svg.size() &&
        svg[p] == '"') {
      found = true;
      break;
    }
    at = svg.find(head, at + 1);
  }
  // The smallest QR code has 21 modules a side, which with the quiet zone makes 29. The bounds
  // also keep n between 21 and 72, so a hostile or broken size cannot ask for a huge grid.
  if (!found || w < 29 || w > 80) return std::unexpected(Error(ErrQR));

  const long n = w - 8;  // the quiet zone of 4 modules on each side is left out
  std::vector<std::vector<bool>> grid(n, std::vector<bool>(n, false));
  constexpr std::string_view tail = "h1v1h-1z";
  bool any = false;
  for (size_t p = svg.find('M'); p != std::string_view::npos; p = svg.find('M', p + 1)) {
    size_t q = p + 1;
    long x = 0, y = 0;
    if (!number(svg, q, x) || q >= svg.size() || svg[q] != ' ') continue;
    // The exact tail tells a module from other shapes: a background such as "M0 0h33v33H0z" fails
    // here and is passed over.
    if (!number(svg, ++q, y) || svg.substr(q, tail.size()) != tail) continue;
    // x is the column and y the row, both shifted by the quiet zone: "M10 6" sets grid[2][6],
    // while x = 3 gives column -1 and fails the whole picture.
    long row = y - 4, col = x - 4;
    if (row < 0 || col < 0 || row >= n || col >= n) {
      return std::unexpected(Error(ErrQR, std::string(ErrQR.text) + ": a module outside the picture"));
    }
    grid[row][col] = true;
    any = true;
  }
  // A picture without one readable module is an error, so the caller never gets a blank grid as a
  // success.
  if (!any) return std::unexpected(Error(ErrQR));
  return grid;
}

// An answer without "account" is still a success and gives a default Account, whose ID is 0.
std::expected<Account, Error> Client::Me(const Ctx& ctx, std::string_view token) const {
  auto r = wire::call(*this, ctx, "GET", "/api/me", nullptr, token);
  if (!r) return std::unexpected(r.error());
  Account a;
  if (const json* m = wire::member(*r, "account")) from_json(*m, a);
  return a;
}

std::expected<void, Error> Client::ChangeEmail(const Ctx& ctx, std::string_view token, std::string_view login,
                                               std::string_view password, std::string_view newEmail,
                                               std::string_view code) const {
  // When no credential can be made, the change itself is never posted. The same holds for the
  // other operations that take a password.
  auto cred = credentialFor(ctx, login, password);
  if (!cred) return std::unexpected(cred.error());
  json body = {{"credential", *cred}, {"new_email", trimmed(newEmail)}, {"code", code}};
  return do_(ctx, "POST", "/api/email", &body, token, nullptr);
}

// Begins turning two-factor sign-in on: the result holds the key and its QR picture, which
// QRModules can read. FinishTwoFactor then sends a code to enable it.
std::expected<TwoFactorSetup, Error> Client::StartTwoFactor(const Ctx& ctx, std::string_view token,
                                                            std::string_view login, std::string_view password) const {
  auto cred = credentialFor(ctx, login, password);
  if (!cred) return std::unexpected(cred.error());
  json body = {{"credential", *cred}};
  return wire::fetch<TwoFactorSetup>(*this, ctx, "POST", "/api/2fa/setup", &body, token);
}

// Returns the recovery codes of the answer; the list is empty, and the call still a success, when
// the answer has none.
std::expected<std::vector<std::string>, Error> Client::FinishTwoFactor(const Ctx& ctx, std::string_view token,
                                                                       std::string_view code) const {
  json body = {{"code", trimmed(code)}};
  auto r = wire::call(*this, ctx, "POST", "/api/2fa/enable", &body, token);
  if (!r) return std::unexpected(r.error());
  std::vector<std::string> codes;
  wire::get(*r, "recovery_codes", codes);
  return codes;
}

std::expected<void, Error> Client::DisableTwoFactor(const Ctx& ctx, std::string_view token, std::string_view login,
                                                    std::string_view password, std::string_view code) const {
  auto cred = credentialFor(ctx, login, password);
  if (!cred) return std::unexpected(cred.error());
  json body = {{"credential", *cred}, {"code", trimmed(code)}};
  return do_(ctx, "POST", "/api/2fa/disable", &body, token, nullptr);
}

std::expected<Deletion, Error> Client::RequestDeletion(const Ctx& ctx, std::string_view token,
                                                       std::string_view login, std::string_view password,
                                                       std::string_view confirm, std::string_view code) const {
  auto cred = credentialFor(ctx, login, password);
  if (!cred) return std::unexpected(cred.error());
  json body = {{"credential", *cred}, {"confirm", trimmed(confirm)}, {"code", trimmed(code)}};
  auto r = wire::call(*this, ctx, "POST", "/api/account/delete-request", &body, token);
  if (!r) return std::unexpected(r.error());
  Deletion d;
  // The record sits under "deletion"; without it the caller gets a default Deletion, with Pending
  // false.
  if (const json* m = wire::member(*r, "deletion")) from_json(*m, d);
  return d;
}

// The hold is decoded from the top level of the answer, not from a key within it as in Me.
std::expected<EmailHold, Error> Client::RetryHeldEmail(const Ctx& ctx, std::string_view token,
                                                       std::string_view address) const {
  json body = {{"email", trimmed(address)}};
  return wire::fetch<EmailHold>(*this, ctx, "POST", "/api/email-hold/retry", &body, token);
}

std::expected<EmailHold, Error> Client::ChangeHeldEmail(const Ctx& ctx, std::string_view token,
                                                        std::string_view address) const {
  json body = {{"email", trimmed(address)}};
  return wire::fetch<EmailHold>(*this, ctx, "POST", "/api/email-hold/change", &body, token);
}

std::expected<LegalInfo, Error> Client::Legal(const Ctx& ctx) const {
  return wire::fetch<LegalInfo>(*this, ctx, "GET", "/api/legal", nullptr, "");
}

std::expected<BotCheck, Error> Client::BotChallenge(const Ctx& ctx, std::string_view token) const {
  return wire::fetch<BotCheck>(*this, ctx, "POST", "/api/bot/challenge", nullptr, token);
}

// Two tokens are at work: token is the session's, as in the other calls, and checkToken names the
// check being answered and travels in the body. The result is a BotCheck again, so the caller
// reads OK, Wrong or Locked from it; a returned value alone does not mean that the answer was
// right.
std::expected<BotCheck, Error> Client::BotAnswer(const Ctx& ctx, std::string_view token,
                                                 std::string_view checkToken, std::string_view answer) const {
  json body = {{"token", checkToken}, {"answer", answer}};
  return wire::fetch<BotCheck>(*this, ctx, "POST", "/api/bot/answer", &body, token);
}

// Needs the session token alone, while RequestDeletion also asks for the password and a
// confirmation.
std::expected<void, Error> Client::CancelDeletion(const Ctx& ctx, std::string_view token) const {
  return do_(ctx, "POST", "/api/deletion/cancel", nullptr, token, nullptr);
}

// True means that the server reported the address as verified already; without that field in the
// answer the result is false.
std::expected<bool, Error> Client::ResendVerification(const Ctx& ctx, std::string_view token) const {
  auto r = wire::call(*this, ctx, "POST", "/api/resend-verification", nullptr, token);
  if (!r) return std::unexpected(r.error());
  bool already = false;
  wire::get(*r, "already_verified", already);
  return already;
}

std::expected<void, Error> Client::AcceptLegal(const Ctx& ctx, std::string_view token,
                                               const LegalAccept& accept) const {
  json body;
  to_json(body, accept);
  return do_(ctx, "POST", "/api/legal/accept", &body, token, nullptr);
}

}  // namespace qm::auth
