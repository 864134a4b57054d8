// The account record and the account security endpoints.
#include "peer_impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <string>

namespace qm::peer {

namespace {

// The set-up's picture in the form a QR code's SVG takes: a 21-module code
// with a 4-module quiet zone (viewBox 29), one unit square a dark module.
// Its modules are the three finder squares and the key's bits, enough for
// the client to draw; it is not a code a phone could read.
std::string setupPicture(const Bytes& key) {
  constexpr int n = 21;
  // Empty outside the three 7 by 7 finder squares, otherwise whether the module is dark. An empty
  // answer and a light module are different things: the first takes a bit of the key, the second
  // does not.
  auto finder = [](int x, int y) {
    for (auto [fx, fy] : {std::pair{0, 0}, {n - 7, 0}, {0, n - 7}}) {
      const int dx = x - fx, dy = y - fy;
      if (dx < 0 || dy < 0 || dx > 6 || dy > 6) continue;
      // ring is the distance to the square's nearest edge: 0 is the dark border, 1 the light ring,
      // 2 and 3 the dark middle. For dx 1 and dy 3 it is 1, so the module is light.
      const int ring = std::min(std::min(dx, dy), std::min(6 - dx, 6 - dy));
      return std::optional<bool>(ring != 1);
    }
    return std::optional<bool>();
  };
  std::string path;
  // Counts the modules outside the finders, 441 - 147 = 294 of them. A 20-byte key has 160 bits,
  // so its bits start again at the 161st such module.
  size_t bit = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      bool dark;
      if (auto f = finder(x, y))
        dark = *f;
      else {
        // The empty key is handled first because the remainder by key.size() would divide by zero.
        // Bits come from the low end of each byte.
        const unsigned char byte = key.empty() ? 0 : static_cast<unsigned char>(key[(bit / 8) % key.size()]);
        dark = (byte >> (bit % 8)) & 1;
        ++bit;
      }
      // The 4 steps over the quiet zone: module 0 is drawn at 4 and module 20 at 24, inside the
      // 29-unit box.
      if (dark) path += fmt::format("M{} {}h1v1h-1z", x + 4, y + 4);
    }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 29 29\"><path d=\"" + path + "\"/></svg>";
}

}  // namespace
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// Recovery codes: two groups of four lower-case letters and digits, which can
// never be mistaken for a six-digit authenticator code.
std::string recoveryCode() {
  // No i, l, o, 0 or 1, which are easily misread. That leaves 31 characters; sizeof counts the
  // closing NUL as well, hence the - 1 below.
  static constexpr char kAlpha[] = "abcdefghjkmnpqrstuvwxyz23456789";
  auto r = randomBytes(8);
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) out += '-';
    out += kAlpha[r[i] % (sizeof kAlpha - 1)];
  }
  return out;
}

}  // namespace

// Registers the account's routes. The two helpers are copied into the handlers, which run after
// this function has returned. A handler that needs a body reads it first and then takes mu before
// bearer, since the Account pointer it gets leads into records shared with other requests.
void Peer::Impl::accountRoutes() {
  // The password confirmation of a security operation: the credential of the
  // account's current password. Writes the refusal and returns false otherwise.
  // An account that signs in with Google may prove itself with a Google
  // confirmation ("X-Google-Confirm") instead; the credential is then empty.
  auto confirmPassword = [this](const Req& req, Account& a, const json& b, Res& res) {
    // Comes before the scheme check, so an account whose scheme is not "qmc1" can pass this way
    // too.
    if (googleConfirmed(req, a)) return true;
    if (a.scheme != "qmc1") {
      refuse(res, 409, "legacy_account", "Sign in once to upgrade your password first.");
      return false;
    }
    if (!credentialMatches(a, str(b, "credential"))) {
      refuse(res, 401, "invalid_credentials", "That password is not right.", "credential");
      return false;
    }
    return true;
  };
  // The authenticator code of an account with two-factor sign-in on.
  auto confirmCode = [this](Account& a, const json& b, Res& res) {
    if (!a.twoFactor) return true;
    std::string code = str(b, "code");
    // A missing or blank code has its own error, apart from a wrong one, so the client can tell
    // that it has to ask for the code.
    if (trim(code).empty()) {
      refuse(res, 401, "two_factor_required", "Enter the code from your authenticator app.", "code");
      return false;
    }
    if (!codeOK(a, a.totpSecret, code, true)) {
      refuse(res, 401, "invalid_code", "That authenticator code is not valid.", "code");
      return false;
    }
    return true;
  };

  get("/api/me", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    if (Account* a = bearer(req, res)) reply(res, {{"account", accountJson(*a)}});
  });

  post("/api/2fa/setup", [this, confirmPassword](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a || !confirmPassword(req, *a, *b, res)) return;
    if (a->twoFactor) return refuse(res, 409, "two_factor_on", "Two-factor sign-in is already on.");
    // Kept apart from totpSecret, with twoFactor still off, until a code made from it reaches
    // /api/2fa/enable. A second set-up overwrites it, so codes from the first then fail. 20 bytes
    // make 32 base32 characters with no bits left over.
    a->pendingSecret = randomBytes(20);
    std::string secret = base32(a->pendingSecret);
    // Text, URI and picture come from one secret. The URI's SHA1, 6 digits and 30 seconds have to
    // agree with totpAt and totpMatch.
    reply(res, {{"secret", secret},
                {"otpauth_uri", fmt::format("otpauth://totp/Quellmarch:{}?secret={}&issuer=Quellmarch&algorithm=SHA1"
                                            "&digits=6&period=30",
                                            a->username, secret)},
                {"qr_svg", setupPicture(a->pendingSecret)}});
  });

  post("/api/2fa/enable", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    if (a->twoFactor) return refuse(res, 409, "two_factor_on", "Two-factor sign-in is already on.");
    if (a->pendingSecret.empty()) return refuse(res, 409, "no_setup", "Start the two-factor set-up first.");
    // Checked against the pending secret, which proves that the app holds it before two-factor
    // sign-in is turned on. A wrong code leaves the set-up in place for another try.
    if (!codeOK(*a, a->pendingSecret, str(*b, "code"), false))
      return refuse(res, 401, "invalid_code", "That authenticator code is not valid.", "code");
    a->totpSecret = std::move(a->pendingSecret);
    // A moved-from vector has no promised content, and the "no_setup" check relies on this one
    // being empty.
    a->pendingSecret.clear();
    a->twoFactor = true;
    a->recoveryCodes.clear();
    for (int i = 0; i < 10; ++i) a->recoveryCodes.push_back(recoveryCode());
    reply(res, {{"recovery_codes", a->recoveryCodes}});
  });

  post("/api/2fa/disable", [this, confirmPassword, confirmCode](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a || !confirmPassword(req, *a, *b, res)) return;
    if (!a->twoFactor) return refuse(res, 409, "two_factor_off", "Two-factor sign-in is not on.");
    if (a->twoFactorRequired)
      return refuse(res, 403, "two_factor_locked", "Two-factor sign-in is required of this account.");
    // Asked last, after the refusals that do not depend on a code. twoFactor must still be on
    // here, because confirmCode lets an account without it pass.
    if (!confirmCode(*a, *b, res)) return;
    a->twoFactor = false;
    a->totpSecret.clear();
    a->recoveryCodes.clear();
    reply(res, json::object());
  });

  post("/api/email", [this, confirmPassword, confirmCode](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    // Password and code come before the new address is read, so a caller without them is not told
    // here whether an address is taken.
    if (!a || !confirmPassword(req, *a, *b, res) || !confirmCode(*a, *b, res)) return;
    std::string email = trim(str(*b, "new_email"));
    auto at = email.find('@');
    // Something must stand on both sides of the first "@": "@b" has at 0, and "a@" has at + 1
    // equal to its size, 2.
    if (at == std::string::npos || at == 0 || at + 1 == email.size())
      return refuse(res, 400, "bad_email", "That e-mail address is not valid.", "new_email");
    if (lower(email) == lower(a->email))
      return refuse(res, 409, "same_email", "That is already your address.", "new_email");
    if (Account* other = byLogin(email); other && other != a)
      return refuse(res, 409, "email_taken", "That e-mail address already has an account.", "new_email");
    // The new address is in force at once but unverified. confirms ties the mailed token to the
    // account's id; its 18 bytes make 24 characters without padding.
    a->email = email;
    a->verified = false;
    std::string confirm = b64url(randomBytes(18));
    confirms[confirm] = a->id;
    sendConfirmation(email, confirm);
    reply(res, json::object());
  });

  // The hold after bounced mail: try the same address again, or change it.
  post("/api/email-hold/retry", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    auto it = a->settings.find("email_hold");
    if (it == a->settings.end() || !it->value("on", false))
      return refuse(res, 409, "no_hold", "Your address is not on hold.");
    // A reference into the settings, so "waiting" and "message" set below are stored and not just
    // answered.
    json& h = *it;
    if (lower(trim(str(*b, "email"))) != lower(a->email))
      return refuse(res, 400, "email_mismatch", "That is not the address on hold.", "email");
    // Any one of the three marks stops a retry. Where a mark is missing, its default lets the
    // retry go on.
    if (h.value("unusable", false) || h.value("state", "") == "permanent" || !h.value("can_retry", true))
      return refuse(res, 409, "email_unusable", "Mail to that address cannot be delivered. Change it.", "email");
    // "on" is left as it is: a retry sends a new confirmation and does not itself lift the hold.
    h["waiting"] = true;
    h["message"] = "A new confirmation mail is on its way.";
    std::string confirm = b64url(randomBytes(18));
    confirms[confirm] = a->id;
    sendConfirmation(a->email, confirm);
    reply(res, h);
  });

  post("/api/email-hold/change", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    auto it = a->settings.find("email_hold");
    if (it == a->settings.end() || !it->value("on", false))
      return refuse(res, 409, "no_hold", "Your address is not on hold.");
    if (!it->value("can_change", true)) return refuse(res, 403, "forbidden", "The address cannot be changed here.");
    std::string email = trim(str(*b, "email"));
    auto at = email.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == email.size() || email.find(' ') != std::string::npos)
      return refuse(res, 400, "bad_email", "That e-mail address is not valid.", "email");
    if (lower(email) == lower(a->email)) return refuse(res, 409, "same_email", "That is the address on hold.", "email");
    if (Account* other = byLogin(email); other && other != a)
      return refuse(res, 409, "email_taken", "That e-mail address already has an account.", "email");
    a->email = email;
    a->verified = false;
    // This object is for the answer alone. The stored hold is erased below, so a later retry gets
    // "no_hold".
    json h = {{"on", false}, {"state", "cleared"}, {"email", email}, {"waiting", true},
              {"message", "Confirm the new address with the link we sent."}};
    a->settings.erase("email_hold");
    std::string confirm = b64url(randomBytes(18));
    confirms[confirm] = a->id;
    sendConfirmation(email, confirm);
    reply(res, h);
  });

  post("/api/resend-verification", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    if (!a->verified) {
      std::string confirm = b64url(randomBytes(18));
      confirms[confirm] = a->id;
      sendConfirmation(a->email, confirm);
    }
    reply(res, {{"already_verified", a->verified}});
  });

  get("/api/legal", [](const Req&, Res& res) {
    json docs = json::array();
    for (auto [id, title] : {std::pair{"tos", "Terms and Conditions"}, std::pair{"eula", "End-User License Agreement"},
                             std::pair{"privacy", "Privacy Policy"}})
      docs.push_back({{"id", id}, {"title", title}, {"url", fmt::format("https://quellmarch.example/{}/", id)}});
    // "version" is the value that /api/legal/accept compares with; a client that sends back
    // another one gets 409.
    reply(res, {{"version", kLegalVersion}, {"require", true}, {"documents", docs}});
  });

  post("/api/legal/accept", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    if (str(*b, "version") != kLegalVersion)
      return refuse(res, 409, "legal_version", "The documents have changed. Read them again.", "version");
    // What is outstanding must be ticked, and nothing more is asked; an
    // account that owes nothing accepts the three documents and the age.
    std::vector<std::string> owed = {"tos", "eula", "privacy", "age13"};
    // With legalNeeded set, the account's own list replaces the default. If legalDocs holds "tos"
    // alone and legalAge13 is false, "tos" is all that has to be ticked.
    if (a->legalNeeded) {
      owed = a->legalDocs;
      if (a->legalAge13) owed.push_back("age13");
    }
    for (const auto& k : owed) {
      auto v = b->find(k);
      // The value must be the JSON true: 1 or "yes" is refused. The first key that fails is named
      // as the field.
      if (v == b->end() || !v->is_boolean() || !v->get<bool>())
        return refuse(res, 400, "legal_incomplete", "Accept every document to go on.", k);
    }
    a->legalNeeded = false;
    reply(res, json::object());
  });

  // A deletion is asked with the password, the user name typed in any case
  // and the code; the mailed link, opened within 24 hours, starts the 7-day
  // countdown. Only a verified address can get the link.
  post("/api/account/delete-request", [this, confirmPassword, confirmCode](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a || !confirmPassword(req, *a, *b, res) || !confirmCode(*a, *b, res)) return;
    if (lower(trim(str(*b, "confirm"))) != lower(a->username))
      return refuse(res, 400, "confirm_mismatch", "Type your username exactly to confirm.", "confirm");
    // A confirmed deletion blocks a new request. One still in "requested" does not: it is
    // replaced, and its link with it.
    if (auto d = a->settings.find("deletion"); d != a->settings.end() && d->value("pending", false))
      return refuse(res, 409, "already_pending", "A deletion of this account is already confirmed.");
    if (!a->verified)
      return refuse(res, 409, "email_not_verified", "Verify your email address first.");
    const std::string link = b64url(randomBytes(18));
    // The zeros are filled in by /deletion/confirm. expires_at limits the opening of the link and
    // is not the day of the deletion.
    json d = {{"state", "requested"},
              {"pending", false},
              {"paused", false},
              {"email", a->email},
              {"expires_at", now() + kDayMs},
              {"confirmed_at", 0},
              {"delete_at", 0},
              {"day", 0},
              {"text", fmt::format("We sent a link to {}. Open it within 24 hours to start the 7 day timer.",
                                   a->email)}};
    a->settings["deletion"] = d;
    // Kept outside "deletion", which the reply sends back, so the answer does not give the link
    // away.
    a->settings["deletion_link"] = link;
    outbox.push_back({{"to", a->email},
                      {"kind", "deletion"},
                      {"token", link},
                      {"link", fmt::format("http://127.0.0.1:{}/deletion/confirm?token={}", port, link)}});
    reply(res, {{"deletion", d}});
  });

  // The mailed link: starts the countdown while the request is fresh.
  get("/deletion/confirm", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    const std::string token = req.get_param_value("token");
    for (auto& [id, a] : accounts) {
      // A missing link reads as "", so an empty token has to be ruled out or it would match an
      // account without a request.
      if (token.empty() || a.settings.value("deletion_link", "") != token) continue;
      // Erased before the expiry check, so a link is good for one opening, even a late one.
      a.settings.erase("deletion_link");
      auto d = a.settings.find("deletion");
      if (d == a.settings.end() || d->value("expires_at", std::int64_t{0}) <= now())
        return refuse(res, 410, "link_expired", "That link is not valid any more.", "token");
      (*d)["state"] = "pending";
      (*d)["pending"] = true;
      (*d)["confirmed_at"] = now();
      (*d)["delete_at"] = now() + 7 * kDayMs;
      (*d)["day"] = 1;
      (*d)["text"] = "Your account will be deleted in 7 days.";
      return reply(res, {{"message", "The deletion is confirmed: the 7 day timer has started."}});
    }
    refuse(res, 400, "invalid_token", "That link is not valid any more.", "token");
  });

  post("/api/deletion/cancel", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    if (!a->settings.contains("deletion")) return refuse(res, 409, "no_deletion", "No deletion was asked for.");
    a->settings.erase("deletion");
    // The link goes too, so a mail opened after the cancellation gets "invalid_token".
    a->settings.erase("deletion_link");
    outbox.push_back({{"to", a->email}, {"kind", "deletion_cancelled"}});
    reply(res, json::object());
  });

  // The account's own sign-ins, newest first; "current" marks the asking one.
  get("/api/sessions", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    const std::string h = req.get_header_value("Authorization");
    const std::string mine = h.starts_with("Bearer ") ? h.substr(7) : std::string();
    // Pointers into sessions, valid because the lock is held and nothing is erased before the list
    // is built.
    std::vector<std::pair<const std::string*, const Session*>> own;
    for (auto& [t, s] : sessions)
      if (s.account == a->id && s.expiresAt > now()) own.emplace_back(&t, &s);
    // Equal times are ordered by id, so the list keeps one order between calls.
    std::sort(own.begin(), own.end(), [](const auto& x, const auto& y) {
      return x.second->createdAt != y.second->createdAt ? x.second->createdAt > y.second->createdAt
                                                         : x.second->id < y.second->id;
    });
    json list = json::array();
    for (auto [t, s] : own) {
      // A sign-in with an empty deviceFp is treated as having no remembered device.
      auto d = s->deviceFp.empty() ? a->devices.end() : a->devices.find(s->deviceFp);
      const bool remembered = d != a->devices.end() && d->second.until > now();
      // The id stands for the session in the answer; the token is compared for "current" and not
      // sent.
      list.push_back({{"id", s->id},
                      {"label", s->label},
                      {"created_at", s->createdAt},
                      {"expires_at", s->expiresAt},
                      {"current", *t == mine},
                      {"remembered", remembered},
                      {"device", s->device},
                      {"two_factor_kept", remembered && d->second.codeUntil > now()}});
    }
    reply(res, {{"sessions", list}});
  });

  // Ends one of the account's own sign-ins; another account's id is unknown
  // here, as a missing one is. A remembered device is forgotten with it.
  route("DELETE", R"(/api/sessions/([^/]+))", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    const std::string id = req.matches[1];
    auto it = std::find_if(sessions.begin(), sessions.end(),
                           [&](const auto& kv) { return kv.second.account == a->id && kv.second.id == id; });
    if (it == sessions.end()) return refuse(res, 404, "not_found", "No such session.");
    // deviceFp is read through it, so the device has to go before the session is erased.
    if (!it->second.deviceFp.empty()) a->devices.erase(it->second.deviceFp);
    sessions.erase(it);
    reply(res, json::object());
  });
}

}  // namespace qm::peer
