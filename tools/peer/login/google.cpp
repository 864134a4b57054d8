// Google sign-in, brokered by the login server. The peer cannot talk to
// Google, so it also plays Google: a stand-in page at "/__google/auth" signs a
// player in with one of the identities of google.json, and the browser step
// comes back to "/api/google/callback" with a code that the stand-in signed
// (HMAC-SHA256 under a key made at start). A native signer's id token is the
// same kind of signed assertion. Tests obtain either from the control route
// "/__peer/google/code".
#include "peer_impl.h"

#include <fmt/core.h>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// Ten minutes. The same value goes to the client in seconds as "expires_in": 600000 / 1000 = 600.
constexpr std::int64_t kFlowMs = 600 * 1000;     // a flow's lifetime
constexpr std::int64_t kConfirmMs = 600 * 1000;  // a confirmation's lifetime
constexpr std::int64_t kCodeMs = 300 * 1000;     // a code's or id token's lifetime
constexpr const char* kIssuer = "qmpeer-google";

std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }
// Both helpers copy the bytes as they are, zeros included. The HMAC key and the signatures go
// through this one, because hmacSha256 and sameSecret are given text here.
std::string keyText(const Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

void page(Res& res, int status, std::string_view title, std::string_view body) {
  res.status = status;
  res.set_content(fmt::format("<!doctype html><html><head><meta charset=\"utf-8\"><title>{0}</title></head>"
                              "<body><h1>{0}</h1>{1}</body></html>",
                              title, body),
                  "text/html; charset=utf-8");
}


// Percent-encodes a query value: a space becomes "%20" and "+" becomes "%2B", while the dot inside
// an assertion stays. The loop variable is unsigned because std::isalnum must not get a negative
// value, and so that a byte above 127 gives exactly two hex digits.
std::string urlEsc(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// One text for a flow that is unknown, too old, already used or in the wrong state, so the player
// gets the same advice each time: start again.
const char* kExpired = "This Google sign-in has run out. Start again.";

}  // namespace

// The result is the Base64url payload, a dot and the Base64url HMAC. The HMAC covers the encoded
// payload, not the JSON, so verify can check it before it decodes anything. The random "jti" makes
// two assertions for the same person differ, and verify uses it to accept each one once.
std::string Peer::Impl::googleAssertion(std::string_view sub, std::string_view email, std::int64_t ttlMs,
                                        const json& claimsOver) {
  json claims = {{"iss", kIssuer},
                 {"aud", google.value("client_id", std::string("qmpeer.apps.test"))},
                 {"sub", sub},
                 {"email", email},
                 {"email_verified", true},
                 {"exp", now() + ttlMs},
                 {"jti", b64url(randomBytes(12))}};
  // Merged after the defaults and before signing, so a replaced claim still carries a good
  // signature. With {"exp": 0}, for example, verify passes the signature and then refuses the
  // token as expired.
  if (claimsOver.is_object()) claims.update(claimsOver);
  std::string payload = claims.dump();
  std::string p64 = b64url(Bytes(payload.begin(), payload.end()));
  return p64 + "." + b64url(hmacSha256(keyText(googleKey), p64));
}

// Looks up the confirmation that a finished "confirm" flow handed out, sent back in a header. It
// counts only for the account that earned it and only until it expires. The caller must hold mu,
// since the map of confirmations is shared.
bool Peer::Impl::googleConfirmed(const httplib::Request& req, const Account& a) {
  auto v = req.get_header_value("X-Google-Confirm");
  if (v.empty()) return false;
  auto it = googleConfirms.find(v);
  if (it == googleConfirms.end() || it->second.account != a.id || it->second.expiresAt <= now()) return false;
  // A confirmation works once. A request that is refused later, for a bad address for instance,
  // has spent it all the same, while a header that did not match leaves the entry in place.
  googleConfirms.erase(it);
  return true;
}

// A flow is started, the browser step reaches the callback, resolve writes the outcome into the
// flow, and the client learns it by polling with its ticket; sign-in then ends in googleLogin or
// in register. The helpers below take no lock, so a handler must hold mu before it calls verify,
// newFlow, flowJson or resolve. Handlers capture the helpers by value because they outlive this
// method.
void Peer::Impl::googleRoutes() {
  auto enabled = [this] { return google.value("enabled", true); };
  // The default must equal the one in googleAssertion: without a "client_id" in the configuration,
  // the audience check in verify compares these two.
  auto clientId = [this] { return google.value("client_id", std::string("qmpeer.apps.test")); };

  // The identity of a signed assertion: checked signature, issuer, audience,
  // expiry and verified address; each assertion is good once.
  auto verify = [this, clientId](std::string_view token) -> std::optional<std::pair<std::string, std::string>> {
    // The first dot is the right one to split at, as the Base64url alphabet has none.
    auto dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string p64(token.substr(0, dot));
    auto sig = unb64url(token.substr(dot + 1));
    // The signature is checked before the payload is decoded, so the JSON parser below sees only
    // text signed with this process's key.
    if (!sig || !sameSecret(keyText(*sig), keyText(hmacSha256(keyText(googleKey), p64)))) return std::nullopt;
    auto raw = unb64url(p64);
    if (!raw) return std::nullopt;
    // Parsing without exceptions: broken JSON gives a discarded value, which the is_object test
    // turns away.
    json c = json::parse(asText(*raw), nullptr, false);
    if (!c.is_object() || str(c, "iss") != kIssuer || str(c, "aud") != clientId() ||
        c.value("exp", std::int64_t{0}) <= now() || !c.value("email_verified", false) || str(c, "sub").empty())
      return std::nullopt;
    // Spent last, so an assertion that failed an earlier check does not use up its "jti". The
    // insert reports false when the value is already there, which refuses a replay.
    if (!spentCodes.insert(str(c, "jti")).second) return std::nullopt;
    return std::pair{str(c, "sub"), str(c, "email")};
  };

  auto newFlow = [this](std::string purpose, std::uint64_t account) {
    // The ticket is the client's secret for polling and finishing: 24 random bytes give 32
    // characters after the "g-".
    std::string ticket = "g-" + b64url(randomBytes(24));
    // Old flows are swept only when a new one starts, so an expired flow can stay in the map for a
    // while. That is why the handlers that look up a flow test expiresAt themselves.
    std::erase_if(flows, [&](const auto& kv) { return kv.second.expiresAt <= now(); });
    GoogleFlowState f;
    f.purpose = std::move(purpose);
    f.account = account;
    f.expiresAt = now() + kFlowMs;
    // A second random value, apart from the ticket: the state travels through browser addresses,
    // and knowing it does not let anyone poll or finish the flow.
    f.state = b64url(randomBytes(18));
    flows[ticket] = f;
    return ticket;
  };
  auto flowJson = [this](const std::string& ticket) {
    // Indexing would create an empty flow for an unknown ticket, so pass only a ticket that
    // newFlow has just returned.
    const auto& f = flows[ticket];
    return json{{"ticket", ticket},
                {"url", baseURL() + "/__google/auth?state=" + f.state},
                {"launch_url", baseURL() + "/api/google/launch?state=" + f.state},
                {"expires_in", kFlowMs / 1000}};
  };

  // What the finished browser step means for the flow's purpose.
  auto resolve = [this](GoogleFlowState& f, const std::string& sub, const std::string& email) {
    // Kept in the flow because register and googleLogin later take the identity from here, not
    // from the client's request.
    f.sub = sub;
    f.email = email;
    Account* linked = nullptr;
    for (auto& [id, a] : accounts)
      if (a.googleSub == sub) linked = &a;
    // A failure ends the flow: the status is no longer "pending", so the callback refuses a second
    // try and the player needs a new flow. Poll passes on the code and the message.
    auto fail = [&](const char* code, const char* message) {
      f.status = code;
      f.code = code;
      f.message = message;
    };
    // Three outcomes: a linked account is "ready" for googleLogin, an address that has an account
    // without this link is refused, and an unknown identity is "new" and goes on to register.
    if (f.purpose == "signin") {
      if (linked) {
        f.status = "ready";
      } else if (byLogin(email)) {
        // Signing in would take over an account that never linked Google.
        fail("google_email_taken",
             "An account with this e-mail address exists. Sign in with its password, then link Google in the "
             "account settings.");
      } else {
        f.status = "new";
      }
      return;
    }
    // The flow holds an account id, not a pointer, so the account is looked up again after the
    // browser step.
    auto own = accounts.find(f.account);
    if (own == accounts.end()) return fail("google_expired", kExpired);
    if (f.purpose == "confirm") {
      if (own->second.googleSub != sub)
        return fail("google_mismatch", "That is not the Google account linked to this account.");
      f.status = "confirmed";
      // The confirmation is a fresh secret, separate from the ticket. Poll hands it out, and
      // googleConfirmed expects it back in the X-Google-Confirm header.
      f.confirm = b64url(randomBytes(24));
      googleConfirms[f.confirm] = GoogleConfirmation{f.account, now() + kConfirmMs};
      return;
    }
    // "link"
    if (linked && linked != &own->second)
      return fail("google_taken", "That Google account is already linked to another account.");
    own->second.googleSub = sub;
    own->second.googleEmail = email;
    f.status = "linked";
  };

  get("/api/google/enabled", [enabled, clientId](const Req&, Res& res) {
    reply(res, {{"enabled", enabled()}, {"client_id", clientId()}});
  });

  post("/api/google/start", [this, enabled, newFlow, flowJson](const Req& req, Res& res) {
    if (!bodyOf(req, res)) return;
    if (!enabled()) return refuse(res, 403, "google_disabled", "Google sign-in is off on this server.");
    std::lock_guard lock(mu);
    reply(res, flowJson(newFlow("signin", 0)));
  });

  post("/api/google/start-auth", [this, enabled, newFlow, flowJson](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    if (!enabled()) return refuse(res, 403, "google_disabled", "Google sign-in is off on this server.");
    std::string purpose = str(*b, "purpose");
    // Refused before a flow exists, because resolve would have no linked identity to compare with.
    if (purpose == "confirm" && a->googleSub.empty())
      return refuse(res, 409, "no_google", "This account has no Google link.");
    if (purpose == "link" && !a->googleSub.empty())
      return refuse(res, 409, "already_linked", "This account is already linked to Google.");
    if (purpose != "confirm" && purpose != "link")
      return refuse(res, 400, "bad_purpose", "A Google confirmation is for \"confirm\" or \"link\".", "purpose");
    reply(res, flowJson(newFlow(purpose, a->id)));
  });

  post("/api/google/poll", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    // No bearer token is asked for here; the ticket alone identifies the flow. An ended flow gets
    // a reply with the status "expired" instead of a refusal.
    auto it = flows.find(str(*b, "ticket"));
    if (it == flows.end() || it->second.expiresAt <= now() || it->second.used)
      return reply(res, {{"status", "expired"}, {"code", "google_expired"}, {"message", kExpired}});
    const auto& f = it->second;
    json j = {{"status", f.status}};
    // The client needs this name for the last step: googleLogin refuses a "login" that does not
    // lead to the account linked to the flow's identity.
    if (f.status == "ready")
      if (auto acc = std::find_if(accounts.begin(), accounts.end(),
                                  [&](const auto& kv) { return kv.second.googleSub == f.sub; });
          acc != accounts.end())
        j["login"] = acc->second.username;
    if (f.status == "new" || f.status == "linked") j["email"] = f.email;
    if (f.status == "confirmed") j["confirm"] = f.confirm;
    if (!f.code.empty()) j["code"] = f.code;
    if (!f.message.empty()) j["message"] = f.message;
    reply(res, j);
  });

  // The launcher page leads to Google's page (here: the stand-in's).
  get("/api/google/launch", [this](const Req& req, Res& res) {
    std::string state = req.get_param_value("state");
    std::lock_guard lock(mu);
    // Only the lifetime is checked, not the status, so the launch address may be opened more than
    // once; the callback does the test for "pending".
    bool known = std::any_of(flows.begin(), flows.end(),
                             [&](const auto& kv) { return kv.second.state == state && kv.second.expiresAt > now(); });
    if (!known) return page(res, 400, "Google sign-in", "<p>This sign-in has ended. Start again in the game.</p>");
    res.set_redirect(baseURL() + "/__google/auth?state=" + urlEsc(state));
  });

  // The stand-in of Google's own page: a person running the peer signs in
  // with an identity of google.json and its password.
  svr.Get("/__google/auth", [](const Req& req, Res& res) {
    // The state comes straight from the query and lands inside an attribute, so it must be escaped
    // first.
    std::string state = html(req.get_param_value("state"));
    page(res, 200, "Sign in with Google (test peer)",
         fmt::format("<p>This is the local test peer's stand-in for Google.</p>"
                     "<form method=\"post\" action=\"/__google/auth\">"
                     "<input type=\"hidden\" name=\"state\" value=\"{}\">"
                     "<p><label>E-mail <input name=\"email\"></label></p>"
                     "<p><label>Password <input name=\"password\" type=\"password\"></label></p>"
                     "<p><button>Continue</button></p></form>",
                     state));
  });
  svr.Post("/__google/auth", [this](const Req& req, Res& res) {
    std::string state = req.get_param_value("state"), email = lower(trim(req.get_param_value("email")));
    std::string password = req.get_param_value("password");
    std::lock_guard lock(mu);
    // An identity without a password is skipped, or an empty form field would match it. The loop
    // runs to the end, so of two matching identities the later one counts.
    const json* who = nullptr;
    if (auto ids = google.find("identities"); ids != google.end() && ids->is_array())
      for (auto& id : *ids)
        if (lower(str(id, "email")) == email && !str(id, "password").empty() && sameSecret(str(id, "password"), password))
          who = &id;
    if (!who) return page(res, 401, "Sign in with Google (test peer)", "<p>That e-mail or password is not right.</p>");
    std::string code = googleAssertion(str(*who, "sub"), str(*who, "email"), kCodeMs);
    res.set_redirect(baseURL() + "/api/google/callback?state=" + urlEsc(state) + "&code=" + urlEsc(code));
  });

  // Where Google sends the browser back: the code proves the identity.
  get("/api/google/callback", [this, verify, resolve](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    std::string state = req.get_param_value("state");
    // The flow is checked before the code, so a callback for an ended flow does not spend the
    // code. If verify fails, the flow stays "pending" and the browser step can be tried again.
    auto it = std::find_if(flows.begin(), flows.end(), [&](const auto& kv) { return kv.second.state == state; });
    if (state.empty() || it == flows.end() || it->second.expiresAt <= now() || it->second.status != "pending")
      return page(res, 400, "Google sign-in", "<p>This sign-in has ended. Start again in the game.</p>");
    auto who = verify(req.get_param_value("code"));
    if (!who) return page(res, 401, "Google sign-in", "<p>Google did not confirm who you are. Try again.</p>");
    // The outcome, a failure included, is stored in the flow; the browser gets the same closing
    // page either way and the game reads the result by polling.
    resolve(it->second, who->first, who->second);
    page(res, 200, "Google sign-in", "<p>Done. Close this window and go back to the game.</p>");
  });

  // A native signer's id token: the flow is finished at once.
  post("/api/google/native", [this, enabled, verify, resolve, newFlow](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    if (!enabled()) return refuse(res, 403, "google_disabled", "Google sign-in is off on this server.");
    std::lock_guard lock(mu);
    // Verified before a flow is made, so a bad token leaves nothing behind.
    auto who = verify(str(*b, "id_token"));
    if (!who) return refuse(res, 401, "bad_id_token", "Google did not confirm who you are.", "id_token");
    std::string ticket = newFlow("signin", 0);
    // Resolved in the same request, so the first poll already has the outcome; the addresses in
    // the reply are empty because there is no browser step.
    resolve(flows[ticket], who->first, who->second);
    reply(res, {{"ticket", ticket}, {"url", ""}, {"launch_url", ""}, {"expires_in", kFlowMs / 1000}});
  });

  post("/api/google/register", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    auto it = flows.find(str(*b, "ticket"));
    if (it == flows.end() || it->second.expiresAt <= now() || it->second.used || it->second.purpose != "signin" ||
        it->second.status != "new")
      return refuse(res, 401, "google_expired", kExpired);
    auto& f = it->second;
    std::string user = str(*b, "username");
    if (badNewUsername(user, res)) return;
    if (byLogin(user)) return refuse(res, 409, "username_taken", "That user name is taken.", "username");
    // Accounts may have changed since resolve said "new", so address and identity are checked
    // again. If two flows of one identity are both "new", the first to register wins and the
    // second is refused here.
    if (byLogin(f.email)) return refuse(res, 409, "email_taken", "That e-mail address already has an account.");
    for (auto& [id, other] : accounts)
      if (other.googleSub == f.sub)
        return refuse(res, 409, "google_taken", "That Google account is already linked to another account.");
    Account a;
    a.id = nextId++;
    a.username = user;
    a.email = f.email;
    a.verified = true;  // Google vouches for the address
    // Until add-password sets this, unlink refuses, since Google is the account's only way in.
    a.hasPassword = false;
    a.googleSub = f.sub;
    a.googleEmail = f.email;
    a.salt = randomBytes(16);
    a.params = kMinParams;
    a.legalNeeded = !legalAccepted(*b);
    a.settings["joined_ms"] = now();
    if (auto ref = trim(str(*b, "ref")); !ref.empty()) a.settings["ref"] = ref;
    // From here on the ticket counts as expired for poll and for a second register.
    f.used = true;
    // std::move is only a cast, so a.id can still be read for the key. Afterwards the local is
    // moved from; use the stored account instead.
    auto& stored = accounts[a.id] = std::move(a);
    std::string token = newSession(stored, {});
    reply(res, {{"token", token}, {"expires_at", sessions[token].expiresAt}, {"account", accountJson(stored)}});
  });

  post("/api/google/unlink", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    if (a->googleSub.empty()) return refuse(res, 409, "no_google", "This account has no Google link.");
    if (!a->hasPassword)
      return refuse(res, 409, "no_password",
                    "Add an e-mail address and a password first: without them you could not sign in any more.");
    if (!googleConfirmed(req, *a)) {
      if (!credentialMatches(*a, str(*b, "credential")))
        return refuse(res, 401, "invalid_credentials", "That password is not right.", "credential");
    }
    // This also stops a "ready" flow that has not signed in yet: googleLogin searches by the
    // identity again and finds no account.
    a->googleSub.clear();
    a->googleEmail.clear();
    reply(res, json::object());
  });

  post("/api/google/add-password", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    if (a->hasPassword) return refuse(res, 409, "has_password", "This account already has a password.");
    // Without a password of its own, only Google's confirmation proves the player.
    if (!googleConfirmed(req, *a))
      return refuse(res, 401, "google_confirm_required", "Confirm with Google first.", "credential");
    std::string email = trim(str(*b, "email"));
    if (!goodEmail(email)) return refuse(res, 400, "bad_email", "That e-mail address is not valid.", "email");
    // The account's own address is allowed, so a player may keep the one that came from Google.
    if (Account* other = byLogin(email); other && other != a)
      return refuse(res, 409, "email_taken", "That e-mail address already has an account.", "email");
    Bytes cred, salt;
    Params p;
    // Fills cred, salt and p, and returns the name of the part that failed, or nothing when all
    // are good. The account itself stays untouched until the last check has passed.
    if (auto bad = checkNewCredential((*b)["credential"], (*b)["salt"], (*b)["params"], cred, salt, p); !bad.empty())
      return refuse(res, 400, bad == "params" ? "bad_params" : "bad_credential",
                    "The credential was not made as this server asks.", bad);
    // An account with two-factor sign-in needs its code here too. A missing code and a wrong one
    // get different answers, so the client can tell when to ask for it.
    if (a->twoFactor) {
      std::string code = str(*b, "code");
      if (trim(code).empty())
        return refuse(res, 401, "two_factor_required", "Enter the code from your authenticator app.", "code");
      if (!codeOK(*a, a->totpSecret, code, true))
        return refuse(res, 401, "invalid_code", "That authenticator code is not valid.", "code");
    }
    a->credential = cred;
    a->salt = salt;
    a->params = p;
    a->scheme = "qmc1";
    a->hasPassword = true;
    // A change of letter case alone keeps the stored address and its verified mark. A really
    // different address starts unverified and is sent a confirmation.
    if (lower(email) != lower(a->email)) {
      a->email = email;
      a->verified = false;
      std::string confirm = b64url(randomBytes(18));
      confirms[confirm] = a->id;
      sendConfirmation(email, confirm);
    }
    reply(res, json::object());
  });

  // Tests play the browser step with a code from here (and a native signer
  // with the id token): {"email", "sub" (default from the address),
  // "claims" (an object of claims that replace the stand-in's own, so that
  // the checks of issuer, audience, expiry and address can be met)}.
  if (opts.control)
    svr.Post("/__peer/google/code", [this](const Req& req, Res& res) {
      auto b = bodyOf(req, res);
      if (!b) return;
      std::string email = trim(str(*b, "email")), sub = str(*b, "sub");
      if (email.empty()) return refuse(res, 400, "bad_request", "A Google identity needs an \"email\".", "email");
      // The default is made from the lowered address, so one address in any letter case is the
      // same identity on every call.
      if (sub.empty()) sub = "g-" + lower(email);
      std::lock_guard lock(mu);
      // The two assertions are signed separately and get a "jti" each, so spending the code leaves
      // the id token good. If the claims set a "jti", both share it and only the first one used is
      // accepted.
      json over = b->value("claims", json::object());
      reply(res, {{"sub", sub},
                  {"code", googleAssertion(sub, email, kCodeMs, over)},
                  {"id_token", googleAssertion(sub, email, kCodeMs, over)}});
    });
}

// Takes no lock, so the caller must hold mu. The ticket stands in for the password; the rest of
// the sign-in, the authenticator code included, is left to finishLogin.
void Peer::Impl::googleLogin(const json& b, httplib::Response& res) {
  auto it = flows.find(str(b, "google_ticket"));
  if (it == flows.end() || it->second.expiresAt <= now() || it->second.used || it->second.purpose != "signin" ||
      it->second.status != "ready")
    return refuse(res, 401, "google_expired", kExpired);
  Account* a = nullptr;
  for (auto& [id, acc] : accounts)
    if (acc.googleSub == it->second.sub) a = &acc;
  // The login names the account the ticket found; another would be a mix-up.
  if (!a || a != byLogin(str(b, "login"))) return refuse(res, 401, "google_expired", kExpired);
  // Wrong codes count here as with a password, and a lockout holds for both.
  if (std::int64_t left = lockedFor(*a); left > 0) {
    res.set_header("Retry-After", std::to_string(left));
    return refuse(res, 429, "rate_limited", "Too many tries. Wait a few minutes and try again.");
  }
  // The ticket survives a missing or wrong authenticator code, so that the
  // player can type it; it is spent by the sign-in.
  if (finishLogin(*a, b, res, false)) {
    // Set only after success; from then on the ticket is refused here and poll reports it as
    // expired.
    it->second.used = true;
    a->wrongPasswords = 0;
  }
}

}  // namespace qm::peer
