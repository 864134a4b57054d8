// Sign-in, registration, resume and the password endpoints.
#include "peer_impl.h"

#include <fmt/core.h>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

}  // namespace

// Returns true when the name is refused. The 400 has then already been written, so the caller must
// just return. The size counts bytes: "ab" fails, "a_1" passes.
bool badNewUsername(std::string_view u, Res& res) {
  bool good = u.size() >= 3 && u.size() <= 20;
  // The cast to unsigned char matters because std::isalnum is undefined for negative values, which
  // a plain char can hold for bytes above 127.
  for (char c : u)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) good = false;
  if (!good) refuse(res, 400, "bad_username", "A user name has 3 to 20 letters, digits, \"_\" or \"-\".", "username");
  return !good;
}

// Wants exactly one "@" with something on both sides, no blanks, and at most 254 bytes. "a@b"
// passes (at is 1, and 2 < 3), while "a@" fails because 2 < 2 is false. A dot in the domain is not
// required.
bool goodEmail(std::string_view e) {
  auto at = e.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < e.size() && e.find('@', at + 1) == std::string_view::npos &&
         e.find_first_of(" \t\r\n") == std::string_view::npos && e.size() <= 254;
}

// Both fields are checked before the account is written, so a false return leaves it as it was. A
// missing "docs" stores an empty list and a missing "age13" stores false, which means a call with
// an empty object clears earlier needs.
bool readLegalNeeds(Account& a, const json& needs) {
  if (!needs.is_object()) return false;
  std::vector<std::string> docs;
  if (auto d = needs.find("docs"); d != needs.end()) {
    if (!d->is_array()) return false;
    for (auto& id : *d) {
      static const std::set<std::string, std::less<>> kKnown = {"tos", "eula", "privacy", "standards"};
      if (!id.is_string() || !kKnown.contains(id.get<std::string>())) return false;
      docs.push_back(id.get<std::string>());
    }
  }
  auto age = needs.find("age13");
  if (age != needs.end() && !age->is_boolean()) return false;
  a.legalDocs = std::move(docs);
  a.legalAge13 = age != needs.end() && age->get<bool>();
  return true;
}

// True when the client names the current legal version and sets all five flags. A flag left out
// counts as false, and so does a missing or non-object "accept", which is tested before it is
// read.
bool legalAccepted(const json& body) {
  auto acc = body.find("accept");
  return acc != body.end() && acc->is_object() && str(*acc, "version") == kLegalVersion && acc->value("tos", false) &&
         acc->value("eula", false) && acc->value("privacy", false) && acc->value("age13", false) &&
         acc->value("standards", false);
}

namespace {

// The prefix is matched with its exact case and its one space, 7 characters in all: "Bearer abc"
// gives "abc", "bearer abc" gives an empty string.
std::string bearerToken(const Req& req) {
  auto h = req.get_header_value("Authorization");
  return h.starts_with("Bearer ") ? h.substr(7) : std::string();
}

}  // namespace

// Runs after the password has been checked and writes the reply in either case. True means a
// session was made; false means a refusal was sent. The account's state is tested before the
// two-factor code, so a held or banned account is never asked for one.
bool Peer::Impl::finishLogin(Account& a, const json& b, Res& res, bool upgraded) {
  if (a.pending) {
    refuse(res, 403, "email_unconfirmed", "Confirm your e-mail address first, then sign in.");
    return false;
  }
  if (a.onHold) {
    refuse(res, 403, "account_on_hold", "Your account is on hold. Please contact support.");
    return false;
  }
  if (a.banned) {
    refuse(res, 403, "account_banned", "This account is banned.");
    return false;
  }
  if (a.twoFactor) {
    std::string code = str(b, "code");
    // A missing code is a question to the client, not a wrong try, so it does not reach
    // wrongSignIn. The client then repeats the whole sign-in with the code added.
    if (trim(code).empty()) {
      refuse(res, 401, "two_factor_required", "Enter the code from your authenticator app.", "code");
      return false;
    }
    if (!codeOK(a, a.totpSecret, code, true)) {
      // Counted like a wrong password: once the password is right, the code
      // must not be open to guessing without end.
      wrongSignIn(a);
      refuse(res, 401, "invalid_code", "That authenticator code is not valid.", "code");
      return false;
    }
  }

  // The fingerprint stays empty unless the client asks to be remembered and sends one. savedSignIn
  // turns down a session whose fingerprint is empty, so such a sign-in cannot be resumed later.
  std::string fp;
  std::int64_t until = 0;
  if (b.value("remember_device", false)) {
    auto d = b.find("device");
    if (d != b.end() && d->is_object()) fp = str(*d, "fp");
    if (!fp.empty()) {
      until = now() + kRememberMs;
      // Creates the device's entry or renews an existing one. It carries two time limits: "until"
      // bounds how long the device may resume at all, "codeUntil" how long it may do so without a
      // new authenticator code.
      auto& dev = a.devices[fp];
      dev.name = str(*d, "name");
      dev.until = until;
      dev.codeUntil = now() + kTwoFactorDays * kDayMs;
      dev.wrongCodes = 0;
    }
  }
  std::string token = newSession(a, fp);
  // The device name goes onto the session even when the device is not to be remembered.
  if (auto d = b.find("device"); d != b.end() && d->is_object()) sessions[token].device = str(*d, "name");
  json j = {{"token", token},
            {"expires_at", sessions[token].expiresAt},
            {"account", accountJson(a)},
            {"credential_outdated", false},
            {"device_remembered_until", until},
            {"two_factor_days", until && a.twoFactor ? kTwoFactorDays : 0}};
  if (upgraded) j["message"] = "Your password was upgraded.";
  reply(res, j);
  return true;
}

// Wrong passwords and wrong authenticator codes at sign-in share this counter. The try that
// reaches kPasswordTries sets the lock and zeroes the count, so a full set of tries is open again
// once the lock has run out.
void Peer::Impl::wrongSignIn(Account& a) {
  if (++a.wrongPasswords < kPasswordTries) return;
  a.wrongPasswords = 0;
  a.lockedUntil = now() + kLockoutMs;
}

// Whole seconds left, rounded up: 1500 ms gives 2 and 1 ms gives 1. Rounding down would turn the
// last part of a second into 0, which the sign-in handler reads as not locked.
std::int64_t Peer::Impl::lockedFor(const Account& a) const {
  std::int64_t left = a.lockedUntil - now();
  return left > 0 ? (left + 999) / 1000 : 0;
}

// The handlers lock mu before they touch accounts, sessions, confirmations or reset tickets, and
// hold it to the end. mu is a plain std::mutex, so nothing called from a handler under the lock
// may lock it again.
void Peer::Impl::authRoutes() {
  // The scheme, salt and parameters of an account. An unknown login gets a
  // stand-in salt fixed by the login, so the answer does not tell whether the
  // account exists.
  post("/api/prelogin", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::string login = str(*b, "login");
    if (trim(login).empty()) return refuse(res, 400, "bad_login", "Enter your user name or e-mail address.", "login");
    std::lock_guard lock(mu);
    const Account* a = byLogin(login);
    Bytes salt;
    // These starting values are what an unknown login is answered with; a known account overwrites
    // them.
    Params p = kMinParams;
    std::string scheme = "qmc1";
    if (a) {
      salt = a->salt;
      p = a->params;
      scheme = a->scheme;
    } else {
      // Trimming and lowering come first so that " Bob" and "bob" get the same salt. The first 16
      // of the 32 MAC bytes are used.
      auto mac = hmacSha256(std::string_view(reinterpret_cast<const char*>(peerKey.data()), peerKey.size()),
                            lower(trim(login)));
      salt.assign(mac.begin(), mac.begin() + 16);
    }
    reply(res, {{"scheme", scheme},
                {"salt", b64url(salt)},
                {"params", paramsJson(p)},
                {"current", paramsJson(kMinParams)},
                {"min", paramsJson(kMinParams)}});
  });

  post("/api/login", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    // A Google ticket takes precedence over a login and credential in the same body. googleLogin
    // is entered with mu already held.
    if (!str(*b, "google_ticket").empty()) return googleLogin(*b, res);
    Account* a = byLogin(str(*b, "login"));
    if (!a) return refuse(res, 401, "invalid_credentials", "The login or the password is not right.");
    // Tested before the password is compared, so even the right password is refused during a
    // lockout, and tries made meanwhile are not counted.
    if (std::int64_t left = lockedFor(*a); left > 0) {
      res.set_header("Retry-After", std::to_string(left));
      return refuse(res, 429, "rate_limited", "Too many tries. Wait a few minutes and try again.");
    }
    bool upgraded = false;
    if (a->scheme == "legacy") {
      // The one time a password crosses the wire: to be replaced by a credential.
      std::string pw = str(*b, "password");
      auto up = b->find("upgrade");
      // An absent password or "upgrade" object gets the same answer as a wrong password and counts
      // as a failed try.
      if (pw.empty() || up == b->end() || !up->is_object() || !sameSecret(pw, a->legacyPassword)) {
        wrongSignIn(*a);
        return refuse(res, 401, "invalid_credentials", "The login or the password is not right.");
      }
      Bytes cred, salt;
      Params p;
      // The results go into locals, so a rejected credential leaves the account on its old scheme.
      // A field the client left out arrives here as a JSON null, because operator[] adds the
      // missing key.
      auto bad = checkNewCredential((*up)["credential"], (*up)["salt"], (*up)["params"], cred, salt, p);
      if (!bad.empty()) return refuse(res, 400, "bad_credential", "The new credential is not valid.", "upgrade");
      // The switch is made before finishLogin runs and stays even if that refuses, for example to
      // ask for a two-factor code. The next sign-in then takes the credential branch below.
      a->scheme = "qmc1";
      a->legacyPassword.clear();
      a->credential = cred;
      a->salt = salt;
      a->params = p;
      upgraded = true;
    } else {
      if (!credentialMatches(*a, str(*b, "credential"))) {
        wrongSignIn(*a);
        return refuse(res, 401, "invalid_credentials", "The login or the password is not right.");
      }
    }
    // Cleared after a complete sign-in, not after the password alone. Otherwise a right password
    // would wipe the count that finishLogin raises for wrong codes, and guessing codes would never
    // lead to a lock.
    if (finishLogin(*a, *b, res, upgraded)) a->wrongPasswords = 0;
  });

  post("/api/register", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::string user = str(*b, "username"), email = trim(str(*b, "email"));
    if (badNewUsername(user, res)) return;
    if (!goodEmail(email)) return refuse(res, 400, "bad_email", "That e-mail address is not valid.", "email");
    Bytes cred, salt;
    Params p;
    if (auto bad = checkNewCredential((*b)["credential"], (*b)["salt"], (*b)["params"], cred, salt, p); !bad.empty())
      return refuse(res, 400, bad == "params" ? "bad_params" : "bad_credential",
                    "The credential was not made as this server asks.", bad);
    // Missing consent does not stop the registration; it is recorded in legalNeeded.
    bool accepted = legalAccepted(*b);
    std::lock_guard lock(mu);
    // Both lookups and the insertion happen under one hold of the lock, so two requests at once
    // cannot both take a name. A new user name cannot equal an e-mail address, since
    // badNewUsername admits no "@".
    if (byLogin(user)) return refuse(res, 409, "username_taken", "That user name is taken.", "username");
    if (byLogin(email)) return refuse(res, 409, "email_taken", "That e-mail address already has an account.", "email");
    Account a;
    a.id = nextId++;
    a.username = user;
    a.email = email;
    a.verified = false;
    // While this is set, finishLogin refuses to sign the account in; the confirmation link clears
    // it.
    a.pending = opts.confirmEmail;
    a.salt = salt;
    a.params = p;
    a.credential = cred;
    a.legalNeeded = !accepted;
    a.settings["joined_ms"] = now();
    if (auto ref = trim(str(*b, "ref")); !ref.empty()) a.settings["ref"] = ref;
    std::string confirm = b64url(randomBytes(18));
    confirms[confirm] = a.id;
    sendConfirmation(email, confirm);
    // From here on use "stored", the element in the map, because "a" has been moved from. Reading
    // a.id as the key is fine: std::move is just a cast, and the assignment itself runs after the
    // key is read.
    auto& stored = accounts[a.id] = std::move(a);
    if (opts.confirmEmail)
      return reply(res, {{"pending", true},
                         {"message", "Check your email for a link to confirm your address, then sign in."}});
    std::string token = newSession(stored, {});
    reply(res, {{"token", token}, {"expires_at", sessions[token].expiresAt}, {"account", accountJson(stored)}});
  });

  // The link of a confirmation mail.
  get("/confirm", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    auto it = confirms.find(req.get_param_value("token"));
    if (it == confirms.end()) return refuse(res, 400, "invalid_token", "That link is not valid any more.", "token");
    if (auto a = accounts.find(it->second); a != accounts.end()) {
      a->second.verified = true;
      a->second.pending = false;
    }
    // The link works once, and it is used up even if its account no longer exists.
    confirms.erase(it);
    reply(res, {{"message", "Your address is confirmed. You can sign in now."}});
  });

  post("/api/resend-confirm", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    // The same answer whether or not the account exists or waits.
    if (Account* a = byLogin(str(*b, "login")); a && !a->verified) {
      // Adds a further link without removing those sent before, which stay in confirms.
      std::string confirm = b64url(randomBytes(18));
      confirms[confirm] = a->id;
      sendConfirmation(a->email, confirm);
    }
    reply(res, {{"message", "If that account waits for confirmation, a new link is on its way."}});
  });

  // Resume and code share the checks of a saved sign-in: a session created with
  // this device remembered, the device still remembered, the session not ended
  // by a sign-out. The session may have expired: resuming renews it.
  auto savedSignIn = [this](const Req& req, Res& res, const json& b) -> std::pair<Session*, Account*> {
    auto it = sessions.find(bearerToken(req));
    std::string fp;
    if (auto d = b.find("device"); d != b.end() && d->is_object()) fp = str(*d, "fp");
    // The tests for empty fingerprints are needed besides the comparison: a session without a
    // device and a request without one would otherwise match as two equal empty strings.
    if (it == sessions.end() || it->second.deviceFp.empty() || fp.empty() || it->second.deviceFp != fp) {
      refuse(res, 401, "device_not_verified", "This saved sign-in is not valid. Sign in again.");
      return {nullptr, nullptr};
    }
    auto a = accounts.find(it->second.account);
    if (a == accounts.end()) {
      refuse(res, 401, "device_not_verified", "This saved sign-in is not valid. Sign in again.");
      return {nullptr, nullptr};
    }
    auto d = a->second.devices.find(fp);
    if (d == a->second.devices.end() || d->second.until <= now()) {
      refuse(res, 401, "device_not_verified", "This device is not remembered any more. Sign in again.");
      return {nullptr, nullptr};
    }
    // Checked again here because a hold or ban may have come after the session was made.
    if (a->second.onHold) {
      refuse(res, 403, "account_on_hold", "Your account is on hold. Please contact support.");
      return {nullptr, nullptr};
    }
    if (a->second.banned) {
      refuse(res, 403, "account_banned", "This account is banned.");
      return {nullptr, nullptr};
    }
    // These point into the maps, so they may be used only while the caller holds mu and until the
    // entry is erased. A null pair means the refusal has already been sent.
    return {&it->second, &a->second};
  };

  // savedSignIn is captured by value because it is a local of authRoutes and is gone when the
  // handler runs.
  post("/api/session/resume", [this, savedSignIn](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    auto [s, a] = savedSignIn(req, res, *b);
    if (!s) return;
    // The session is not renewed in this case; the client goes on to /api/session/code with the
    // same token. savedSignIn has found the device's entry, so operator[] does not create one.
    if (a->twoFactor && a->devices[s->deviceFp].codeUntil <= now())
      return refuse(res, 403, "device_code_needed", "Enter the code from your authenticator app.", "code");
    s->expiresAt = now() + opts.sessionTTL.count();
    reply(res, {{"account", accountJson(*a)}});
  });

  post("/api/session/code", [this, savedSignIn](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    auto [s, a] = savedSignIn(req, res, *b);
    if (!s) return;
    // Wrong codes are counted per device here, apart from the account's wrongPasswords, so
    // failures on this route do not lock the ordinary sign-in.
    auto& dev = a->devices[s->deviceFp];
    if (dev.lockedUntil > now())
      return refuse(res, 409, "rate_limited", "Too many tries. Wait a few minutes and try again.");
    if (a->twoFactor && !codeOK(*a, a->totpSecret, str(*b, "code"), true)) {
      if (++dev.wrongCodes >= kCodeTries) {
        dev.wrongCodes = 0;
        dev.lockedUntil = now() + kLockoutMs;
      }
      return refuse(res, 401, "invalid_code", "That authenticator code is not valid.", "code");
    }
    dev.wrongCodes = 0;
    // Resuming on this device now needs no code for kTwoFactorDays days, as long as the device
    // itself stays remembered.
    dev.codeUntil = now() + kTwoFactorDays * kDayMs;
    s->expiresAt = now() + opts.sessionTTL.count();
    reply(res, {{"account", accountJson(*a)}});
  });

  post("/api/logout", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    if (!bearer(req, res)) return;
    // The device's entry in the account stays, but savedSignIn also needs the session, so this
    // token cannot be resumed.
    sessions.erase(bearerToken(req));
    reply(res, json::object());
  });

  post("/api/password", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // An account on another scheme is sent to sign in first, since that is where its password is
    // turned into a credential.
    if (a->scheme != "qmc1") return refuse(res, 409, "legacy_account", "Sign in once to upgrade your password first.");
    if (!credentialMatches(*a, str(*b, "current_credential")))
      return refuse(res, 401, "invalid_credentials", "That password is not right.", "current_credential");
    Bytes cred, salt;
    Params p;
    if (auto bad = checkNewCredential((*b)["new_credential"], (*b)["new_salt"], (*b)["new_params"], cred, salt, p);
        !bad.empty())
      return refuse(res, 400, bad == "params" ? "bad_params" : "bad_credential",
                    "The new credential was not made as this server asks.", "new_" + bad);
    if (a->twoFactor) {
      std::string code = str(*b, "code");
      if (trim(code).empty())
        return refuse(res, 401, "two_factor_required", "Enter the code from your authenticator app.", "code");
      if (!codeOK(*a, a->totpSecret, code, true))
        return refuse(res, 401, "invalid_code", "That authenticator code is not valid.", "code");
    }
    // Reached when the old credential, the new one and any two-factor code have all passed, so a
    // refusal above changes none of these fields.
    a->credential = cred;
    a->salt = salt;
    a->params = p;
    // Every other session of the account ends with the old password.
    revokeSessions(a->id, bearerToken(req));
    reply(res, json::object());
  });

  post("/api/forgot-password", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::string email = trim(str(*b, "email"));
    std::lock_guard lock(mu);
    for (auto& [id, a] : accounts) {
      // Accounts without an address are skipped, or a request with an empty "email" would match
      // them. The loop does not stop at the first match, so accounts sharing an address would each
      // get a ticket.
      if (a.email.empty() || lower(a.email) != lower(email)) continue;
      std::string token = b64url(randomBytes(24));
      // The ticket lasts 3600 * 1000 ms, one hour.
      resets[token] = ResetTicket{a.id, now() + 3600 * 1000};
      outbox.push_back({{"to", a.email},
                        {"kind", "reset"},
                        {"token", token},
                        {"link", "https://quellmarch.example/reset?reset=" + token}});
    }
    reply(res, {{"message", "If that address has an account, a reset link is on its way."}});
  });

  post("/api/reset-password", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    auto it = resets.find(str(*b, "token"));
    if (it == resets.end() || it->second.expiresAt <= now())
      return refuse(res, 400, "invalid_token", "That reset code is not valid any more.", "token");
    Bytes cred, salt;
    Params p;
    // Checked before the ticket is spent, so a client whose credential is rejected can try again
    // with the same link.
    if (auto bad = checkNewCredential((*b)["credential"], (*b)["salt"], (*b)["params"], cred, salt, p); !bad.empty())
      return refuse(res, 400, bad == "params" ? "bad_params" : "bad_credential",
                    "The credential was not made as this server asks.", bad);
    auto a = accounts.find(it->second.account);
    // The ticket is good for one reset. The account is looked up first because "it" is invalid
    // after the erase.
    resets.erase(it);
    if (a == accounts.end()) return refuse(res, 400, "invalid_token", "That reset code is not valid any more.", "token");
    // Setting the scheme and clearing the old password lets a reset also move a legacy account to
    // credentials, without the upgrade at sign-in.
    a->second.scheme = "qmc1";
    a->second.legacyPassword.clear();
    a->second.credential = cred;
    a->second.salt = salt;
    a->second.params = p;
    // Lifts a running lockout too, so the owner can sign in at once with the new password.
    a->second.wrongPasswords = 0;
    a->second.lockedUntil = 0;
    // No token is passed to be spared, unlike in the password change, so all sessions of the
    // account end.
    revokeSessions(a->second.id, {});
    reply(res, json::object());
  });
}

}  // namespace qm::peer
