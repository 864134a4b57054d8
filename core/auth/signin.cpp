/*
 * Signs accounts in and out, registers them, resumes saved sessions and changes or resets
 * passwords through the login server's HTTP API. Wherever a password is turned into a credential,
 * Prelogin comes first: it supplies the scheme, the salt and parameters of the existing password,
 * and the current parameters for a new one. The request bodies built here carry derived
 * credentials; the typed password itself appears only in the legacy branch of login. A new
 * password must pass CheckNewPassword before anything is derived from it. Every step returns its
 * failure as an Error and ends the operation there.
 */
#include "core/auth/signin.h"

#include <cctype>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/device.h"
#include "core/auth/jsonread.h"
#include "core/auth/policy.h"
#include "core/netretry/address.h"

namespace qm::auth {

using nlohmann::json;

namespace {

// A fixed ASCII set, so the result does not depend on the C locale as isspace would.
bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and must not outlive it; text that is all blanks
// gives an empty view.
std::string_view trimView(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The text in double quotes with escapes, so that an odd value from the
// server shows as what it is: control bytes, quotes, backslashes and bytes
// that are not UTF-8 are escaped.
std::string quoteText(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    // Held as unsigned char because plain char may be signed, and bytes from 0x80 up would then be
    // negative and fail the range tests below.
    unsigned char c = s[i];
    // The continue in each case goes on with the for loop; only the default leaves the switch and
    // reaches the code below.
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte gives the sequence length: 0xc3 means 2, 0xe2 means 3, 0xf0 means 4. A stray
    // continuation byte such as 0x80 gives 0. Bytes from 0xf5 up fall into the 3 case here and are
    // turned down by the next line.
    size_t len = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    bool ok = len > 0 && c < 0xf5 && i + len <= s.size();
    // The bytes that follow must look like 10xxxxxx. The length was checked against the end of the
    // text first, so a sequence cut short is never read past the end.
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Only this one byte is escaped, 0xff as \xff for instance, and the scan resumes at the next
      // byte, so valid text after a bad byte still shows as it is.
      out += fmt::format("\\x{:02x}", c);
      ++i;
    }
  }
  return out + "\"";
}

// Sent only when a device is to be remembered; Resume and SubmitCode identify the device by "fp"
// alone.
json deviceBody(const DeviceInfo& d) { return json{{"fp", d.FP}, {"name", d.Name}}; }

json paramsBody(const Params& p) {
  json j;
  to_json(j, p);
  return j;
}

// The credential of an existing password in its text form.
std::expected<std::string, Error> existing(std::string_view password, const PreloginInfo& info) {
  // The salt and info.Params belong to the password as it is stored now. Deriving with
  // info.Current instead would give a different credential whenever the two sets differ. A salt
  // that does not decode ends the sign-in here.
  auto salt = B64::decode(info.Salt);
  if (!salt) return std::unexpected(salt.error());
  auto cred = Derive(password, *salt, info.Params);
  if (!cred) return std::unexpected(cred.error());
  return B64::encode(std::string_view(reinterpret_cast<const char*>(cred->data()), cred->size()));
}

// Whether the login address keeps a typed password off the open network:
// https, or plain http to this machine only.
bool safeForPassword(std::string_view base) {
  // An address that cannot be parsed counts as a no, so the password is then not sent.
  auto p = netretry::parseAddress(base);
  if (!p) return false;
  return p->scheme == "https" || (p->scheme == "http" && netretry::loopbackHost(p->host));
}

// Posts without a bearer token, since the caller has no session yet.
std::expected<Session, Error> sessionCall(const Client& c, const Ctx& ctx, std::string_view path, const json& body) {
  auto r = wire::call(c, ctx, "POST", path, &body, "");
  if (!r) return std::unexpected(r.error());
  Session s;
  from_json(*r, s);
  return s;
}

// The sign-in with a password: the prelogin decides what is sent.
std::expected<Session, Error> login(const Client& c, const Ctx& ctx, std::string_view login,
                                    std::string_view password, std::string_view code, const DeviceInfo* remember) {
  auto info = c.Prelogin(ctx, login);
  if (!info) return std::unexpected(info.error());
  // The code is always included, even when empty.
  json body = {{"login", login}, {"code", code}};
  if (remember) {
    body["remember_device"] = true;
    body["device"] = deviceBody(*remember);
  }
  // The scheme comes from the server. With "qmc1" the body gets a credential derived from the
  // password, and the password itself stays out of it.
  if (info->Scheme == "qmc1") {
    auto cred = existing(password, *info);
    if (!cred) return std::unexpected(cred.error());
    body["credential"] = std::move(*cred);
  } else if (info->Scheme == "legacy") {
    // The one request that carries the typed password: only when the
    // program allows it, and never over plain http to another machine.
    if (!c.AllowLegacy || !safeForPassword(c.BaseURL)) return std::unexpected(Error(ErrLegacyAccount));
    // The same password is also derived under the current parameters, and that credential goes
    // along as "upgrade" with its own salt, all in one request.
    auto fresh = c.newCredential(password, info->Current);
    if (!fresh) return std::unexpected(fresh.error());
    body["password"] = password;
    body["upgrade"] = {{"credential", fresh->Credential}, {"salt", fresh->Salt}, {"params", paramsBody(info->Current)}};
  } else {
    // An unrecognised scheme ends the sign-in before the login request is made. The name is server
    // text, hence the quoting.
    return std::unexpected(Error("auth: unknown scheme " + quoteText(info->Scheme)));
  }
  return sessionCall(c, ctx, "/api/login", body);
}

// Resume and code replies carry {"account": Account}.
std::expected<Account, Error> accountCall(const Client& c, const Ctx& ctx, std::string_view path, const json& body,
                                          std::string_view token) {
  auto r = wire::call(c, ctx, "POST", path, &body, token);
  if (!r) return std::unexpected(r.error());
  Account a;
  // A reply without "account" is not an error: the caller gets a default Account.
  if (const json* m = wire::member(*r, "account")) from_json(*m, a);
  return a;
}

// "%XX" and "+" decoded as in a URL query; none when an escape is malformed.
std::optional<std::string> queryUnescape(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must exist: "%41" has size 3 and passes with i at 0, while "%4" has size 2 and
      // is malformed.
      if (i + 2 >= s.size()) return std::nullopt;
      int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a < 0 || b < 0) return std::nullopt;
      out += static_cast<char>(a * 16 + b);
      // Skips the two digits; the loop's own step moves past the percent sign. "%2B" thus gives
      // one plus sign, which is not looked at again and so does not become a space.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

void from_json(const json& j, Session& s) {
  wire::get(j, "token", s.Token);
  wire::get(j, "expires_at", s.ExpiresAt);
  // The account is kept as JSON text rather than decoded; when it is missing or null, s.Account is
  // left as it was.
  if (const json* a = wire::member(j, "account"); a && !a->is_null()) s.Account = a->dump();
  wire::get(j, "credential_outdated", s.CredentialOutdated);
  wire::get(j, "device_remembered_until", s.DeviceRememberedUntil);
  wire::get(j, "two_factor_days", s.TwoFactorDays);
  wire::get(j, "pending", s.Pending);
  wire::get(j, "message", s.Message);
}

// Accepts either a whole reset link or the bare code. Empty text, or text that is neither, gives
// an empty string.
std::string ResetCodeFrom(std::string_view pasted) {
  std::string_view s = trimView(pasted);
  if (s.empty()) return {};
  if (size_t at = s.find("reset="); at != std::string_view::npos) {
    std::string_view v = s.substr(at + 6);
    // The value is cut at the first delimiter before it is decoded, so an encoded "&" stays part
    // of the code. From "?reset=a%2Bb&x=1" the cut leaves "a%2Bb", which decodes to "a+b".
    v = v.substr(0, v.find_first_of("&# \t\r\n\"'<>"));
    auto dec = queryUnescape(v);
    // If an escape is malformed, the undecoded value is used rather than nothing.
    return std::string(trimView(dec ? std::string_view(*dec) : v));
  }
  // Without "reset=", a blank or one of ?, / and : marks the text as a sentence or some other
  // link, not a code.
  if (s.find_first_of(" \t\r\n?/:") != std::string_view::npos) return {};
  return std::string(s);
}

std::expected<Session, Error> Client::LoginWith(const Ctx& ctx, std::string_view login_, std::string_view password,
                                                std::string_view code, const DeviceInfo* remember) const {
  // The parameter ends in an underscore because one named login would hide the file-local function
  // called here.
  return login(*this, ctx, login_, password, code, remember);
}

std::expected<void, Error> Client::Logout(const Ctx& ctx, std::string_view token) const {
  return do_(ctx, "POST", "/api/logout", nullptr, token, nullptr);
}

std::expected<Session, Error> Client::RegisterWith(const Ctx& ctx, std::string_view username, std::string_view email,
                                                   std::string_view password, const LegalAccept* accept,
                                                   std::string_view ref) const {
  // The policy check comes first, so a password it turns down costs neither a prelogin nor a
  // derivation.
  if (auto ok = CheckNewPassword(ctx, password, username, email, Breach); !ok) return std::unexpected(ok.error());
  // Asked for a name that is only about to be registered: just info->Current is used, the
  // parameters for new credentials.
  auto info = Prelogin(ctx, username);
  if (!info) return std::unexpected(info.error());
  auto fresh = newCredential(password, info->Current);
  if (!fresh) return std::unexpected(fresh.error());
  json body = {{"username", username},
               {"email", email},
               {"credential", fresh->Credential},
               {"salt", fresh->Salt},
               {"params", paramsBody(info->Current)}};
  if (accept) to_json(body["accept"], *accept);
  if (!ref.empty()) body["ref"] = ref;
  auto s = sessionCall(*this, ctx, "/api/register", body);
  // An account waiting for its e-mail confirmation has no token yet. It is reported as
  // CheckEmailError, with the server's message if there is one, so that callers do not take the
  // reply for a usable session.
  if (s && s->Token.empty() && s->Pending) {
    if (s->Message.empty()) return std::unexpected(Error(CheckEmailError));
    return std::unexpected(Error(CheckEmailError, s->Message));
  }
  return s;
}

std::expected<std::string, Error> Client::ResendConfirmation(const Ctx& ctx, std::string_view login_) const {
  json body = {{"login", login_}};
  // A login containing "@" is sent under both keys, since it may be an address.
  if (login_.find('@') != std::string_view::npos) body["email"] = login_;
  auto r = wire::call(*this, ctx, "POST", "/api/resend-confirm", &body, "");
  if (!r) return std::unexpected(r.error());
  std::string msg;
  wire::get(*r, "message", msg);
  return msg;
}

std::expected<Account, Error> Client::Resume(const Ctx& ctx, std::string_view savedToken,
                                             const DeviceInfo& dev) const {
  json body = {{"device", {{"fp", dev.FP}}}};
  auto a = accountCall(*this, ctx, "/api/session/resume", body, savedToken);
  if (!a) {
    if (const APIError* e = a.error().api()) {
      // Tested before the status: this code must lead to asking the user for a code, and under a
      // 401 or 403 the next line would turn it into "not verified". Errors of other kinds, such as
      // a failed connection, pass through unchanged, so they are not mistaken for a refused
      // device.
      if (e->Code == "device_code_needed") return std::unexpected(Error(ErrDeviceCodeNeeded));
      if (e->Status == 401 || e->Status == 403) return std::unexpected(Error(ErrDeviceNotVerified));
    }
  }
  return a;
}

std::expected<Account, Error> Client::SubmitCode(const Ctx& ctx, std::string_view savedToken, std::string_view code,
                                                 const DeviceInfo& dev) const {
  json body = {{"code", code}, {"device", {{"fp", dev.FP}}}};
  auto a = accountCall(*this, ctx, "/api/session/code", body, savedToken);
  if (!a) {
    if (const APIError* e = a.error().api()) {
      // Rate limiting keeps its own error whatever its status, so the caller can tell "wait" from
      // "refused". Unlike in Resume, 409 counts as a refusal too.
      if (e->Code != "rate_limited" && (e->Status == 401 || e->Status == 403 || e->Status == 409)) {
        return std::unexpected(Error(ErrDeviceNotVerified));
      }
    }
  }
  return a;
}

std::expected<void, Error> Client::ChangePassword(const Ctx& ctx, std::string_view token, std::string_view login_,
                                                  std::string_view current, std::string_view newPassword,
                                                  std::string_view code, std::string_view username,
                                                  std::string_view email) const {
  if (auto ok = CheckNewPassword(ctx, newPassword, username, email, Breach); !ok) return std::unexpected(ok.error());
  auto info = Prelogin(ctx, login_);
  if (!info) return std::unexpected(info.error());
  // The server must be given the credential of the current password, which is derived here only
  // for "qmc1"; any other scheme is refused before that.
  if (info->Scheme != "qmc1") return std::unexpected(Error(ErrLegacyAccount));
  // Two derivations follow: the current password with its stored salt and parameters, the new one
  // with info->Current.
  auto cur = existing(current, *info);
  if (!cur) return std::unexpected(cur.error());
  auto fresh = newCredential(newPassword, info->Current);
  if (!fresh) return std::unexpected(fresh.error());
  json body = {{"current_credential", *cur},
               {"new_credential", fresh->Credential},
               {"new_salt", fresh->Salt},
               {"new_params", paramsBody(info->Current)},
               {"code", code}};
  return do_(ctx, "POST", "/api/password", &body, token, nullptr);
}

std::expected<std::string, Error> Client::ForgotPassword(const Ctx& ctx, std::string_view email) const {
  json body = {{"email", trimView(email)}};
  auto r = wire::call(*this, ctx, "POST", "/api/forgot-password", &body, "");
  if (!r) return std::unexpected(r.error());
  std::string msg;
  wire::get(*r, "message", msg);
  // The fallback wording does not say whether the address has an account.
  if (msg.empty()) msg = "If that address has an account, a reset link is on its way.";
  return msg;
}

// The reset code takes the place of a session: it goes in the body as "token" and the bearer token
// is empty. The e-mail address is used only for the password check, not sent in this request.
std::expected<void, Error> Client::ResetPassword(const Ctx& ctx, std::string_view resetCode,
                                                 std::string_view username, std::string_view email,
                                                 std::string_view newPassword) const {
  if (auto ok = CheckNewPassword(ctx, newPassword, username, email, Breach); !ok) return std::unexpected(ok.error());
  auto info = Prelogin(ctx, username);
  if (!info) return std::unexpected(info.error());
  auto fresh = newCredential(newPassword, info->Current);
  if (!fresh) return std::unexpected(fresh.error());
  json body = {{"token", resetCode},
               {"credential", fresh->Credential},
               {"salt", fresh->Salt},
               {"params", paramsBody(info->Current)}};
  return do_(ctx, "POST", "/api/reset-password", &body, "", nullptr);
}

}  // namespace qm::auth
