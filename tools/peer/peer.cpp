#include "peer_impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace qm::peer {
namespace {

constexpr std::size_t kMiB = 1048576;

// A "late" script's hold on the answer of the request this thread serves:
// the route answers at once, and the answer leaves this much later.
thread_local std::int64_t lateHoldMs = 0;

void holdLate(std::atomic<std::int64_t>& built) {
  if (lateHoldMs <= 0) return;
  ++built;  // the answer stands from the state of now; a test may go on
  std::this_thread::sleep_for(std::chrono::milliseconds(lateHoldMs));
  lateHoldMs = 0;
}

// The credential of a fixture account, derived when the accounts load. A test
// program starts a peer for nearly every test, and each start derived every
// account's credential again (Argon2id with 19 MiB, most of a start's CPU
// time): the same password, salt and parameters give the same bytes, so they
// are kept for the process, keyed by an HMAC of the password, never by the
// password itself.
std::optional<Bytes> fixtureCredential(const std::string& password, const Bytes& salt, const Params& p) {
  using Key = std::tuple<Bytes, Bytes, std::uint32_t, std::uint32_t, std::uint32_t>;
  static std::mutex mu;
  static std::map<Key, Bytes> kept;
  Key key{hmacSha256(std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()), password), salt, p.m,
          p.t, p.p};
  {
    std::lock_guard lock(mu);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
  }
  auto cred = deriveCredential(password, salt, p);
  if (cred) {
    std::lock_guard lock(mu);
    kept.emplace(std::move(key), *cred);
  }
  return cred;
}

// Body keys whose values are secrets: never kept in the request trace. A
// backup key box may be handed the private key by mistake, so its value is
// kept out as well, and so is a hardware-key approval's signature.
bool secretKey(std::string_view k) {
  static const std::set<std::string, std::less<>> keys = {
      "password", "credential", "current_credential", "new_credential", "code", "token", "secret", "upgrade",
      "ticket", "google_ticket", "id_token", "api_key", "secret_key", "public_key", "approval_sig"};
  return keys.contains(k);
}

void redact(json& j) {
  if (j.is_object()) {
    for (auto& [k, v] : j.items()) {
      if (secretKey(k))
        v = "(redacted)";
      else
        redact(v);
    }
  } else if (j.is_array()) {
    for (auto& v : j) redact(v);
  }
}

bool secretHeader(std::string_view name) {
  std::string l = lower(name);
  return l == "authorization" || l == "x-google-confirm" || l == "cookie";
}

// The peer answers in gzip where a client would take Brotli as well: the HTTP
// library makes Brotli at its highest quality, which was a twentieth of the CPU
// time of a test program talking to the peer, and a server may answer in any
// of the encodings a client offers, so the client still decodes every
// compressed answer. Brotli is taken out of the request's offer (the library
// picks the encoding from it once the route has answered), after the request
// was recorded, so the trace keeps what the client sent.
void answerWithoutBrotli(const httplib::Request& req) {
  // The library's own request object, not const where it lives.
  auto& headers = const_cast<httplib::Headers&>(req.headers);
  auto [from, to] = headers.equal_range("Accept-Encoding");
  for (auto it = from; it != to; ++it) {
    if (it->second.find("br") == std::string::npos) continue;
    std::string kept;
    std::string_view rest = it->second;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string coding = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      // The library looks for "br" anywhere in the offer.
      if (coding.empty() || lower(coding).find("br") != std::string::npos) continue;
      if (!kept.empty()) kept += ", ";
      kept += coding;
    }
    it->second = kept.empty() ? "identity" : kept;
  }
}

}  // namespace

void redactSecrets(json& j) { redact(j); }

std::size_t runes(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A test program starts a peer for nearly every test, and each start parsed
// the same fixture files again (a third of a start's CPU time): a file's
// parsed document is kept for the process, keyed by the file's whole text,
// so a file that changed, or one of another folder, is parsed anew.
std::optional<json> readJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = std::move(ss).str();
  static std::mutex mu;
  static std::unordered_map<std::string, json> kept;
  {
    std::lock_guard lock(mu);
    if (auto it = kept.find(text); it != kept.end()) return it->second;
  }
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  std::lock_guard lock(mu);
  // Bounded: tests that write many versions of a file do not grow it for ever.
  if (kept.size() >= 256) kept.clear();
  kept.emplace(std::move(text), j);
  return j;
}

// ---- shared helpers ---------------------------------------------------------

void refuse(httplib::Response& res, int status, std::string_view code, std::string_view message,
            std::string_view field) {
  json j = {{"error", code}, {"message", message}};
  if (!field.empty()) j["field"] = field;
  reply(res, j, status);
}

void reply(httplib::Response& res, const json& body, int status) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

std::optional<json> bodyOf(const httplib::Request& req, httplib::Response& res) {
  if (req.body.empty()) return json::object();
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    refuse(res, 400, "bad_request", "The request body is not a JSON object.");
    return std::nullopt;
  }
  return j;
}

std::string str(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool credentialMatches(const Account& a, std::string_view sentB64) {
  if (!a.hasPassword || a.scheme != "qmc1" || a.credential.size() != 32) return false;
  auto sent = unb64url(sentB64);
  if (!sent || sent->size() != 32) return false;
  return sameSecret(std::string_view(reinterpret_cast<const char*>(sent->data()), sent->size()),
                    std::string_view(reinterpret_cast<const char*>(a.credential.data()), a.credential.size()));
}

std::optional<Params> paramsOf(const json& j) {
  if (!j.is_object()) return std::nullopt;
  auto get = [&](const char* k) -> std::optional<std::uint32_t> {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    auto v = it->get<std::uint64_t>();
    if (v > 0xffffffffu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  };
  auto m = get("m"), t = get("t"), p = get("p");
  if (!m || !t || !p) return std::nullopt;
  return Params{*m, *t, *p};
}

json paramsJson(const Params& p) { return {{"m", p.m}, {"t", p.t}, {"p", p.p}}; }

namespace {

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of one path segment; nothing for a bad escape.
std::optional<std::string> unescapeSeg(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexVal(s[i + 1]), lo = hexVal(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> segments(const httplib::Request& req, std::string_view prefix, std::size_t n,
                                                 httplib::Response& res) {
  // The raw target, not the decoded path: an escaped "/" inside a name must
  // stay inside its segment.
  std::string_view raw = req.target.empty() ? std::string_view(req.path) : std::string_view(req.target);
  raw = raw.substr(0, raw.find('?'));
  if (!raw.starts_with(prefix)) {
    refuse(res, 404, "not_found", "There is nothing here.");
    return std::nullopt;
  }
  raw.remove_prefix(prefix.size());
  std::vector<std::string> out;
  while (true) {
    auto slash = raw.find('/');
    auto seg = unescapeSeg(raw.substr(0, slash));
    bool dots = seg && !seg->empty() && seg->find_first_not_of('.') == std::string::npos;
    bool control = seg && std::any_of(seg->begin(), seg->end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (!seg || seg->empty() || dots || control) {
      refuse(res, 400, "bad_path", "A name in the address is not valid.");
      return std::nullopt;
    }
    out.push_back(std::move(*seg));
    if (slash == std::string_view::npos) break;
    raw.remove_prefix(slash + 1);
  }
  if (n != 0 && out.size() != n) {
    refuse(res, 404, "not_found", "There is nothing here.");
    return std::nullopt;
  }
  return out;
}

std::optional<std::int64_t> intParam(const httplib::Request& req, const char* key, std::int64_t def, std::int64_t lo,
                                     std::int64_t hi, httplib::Response& res) {
  if (!req.has_param(key)) return def;
  std::string v = req.get_param_value(key);
  std::int64_t n = 0;
  bool neg = !v.empty() && v[0] == '-';
  std::size_t i = neg ? 1 : 0;
  bool ok = i < v.size() && v.size() - i <= 18;
  for (; ok && i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') ok = false;
    else n = n * 10 + (v[i] - '0');
  }
  if (neg) n = -n;
  if (!ok || n < lo || n > hi) {
    refuse(res, 400, "bad_" + std::string(key), fmt::format("\"{}\" must be a whole number from {} to {}.", key, lo, hi),
           key);
    return std::nullopt;
  }
  return n;
}

std::string checkNewCredential(const json& cred, const json& salt, const json& params, Bytes& credOut,
                               Bytes& saltOut, Params& paramsOut) {
  auto c = cred.is_string() ? unb64url(cred.get<std::string>()) : std::nullopt;
  if (!c || c->size() != 32) return "credential";
  auto s = salt.is_string() ? unb64url(salt.get<std::string>()) : std::nullopt;
  if (!s || s->size() < 16 || s->size() > 64) return "salt";
  auto p = paramsOf(params);
  // The peer's current parameters are the lowest allowed, so "no weaker than
  // current" and "within the bounds" are the same test here.
  if (!p || !paramsValid(*p)) return "params";
  credOut = std::move(*c);
  saltOut = std::move(*s);
  paramsOut = *p;
  return {};
}

// ---- state helpers -----------------------------------------------------------

std::int64_t Peer::Impl::now() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + clockOffset.load();
}

Account* Peer::Impl::byLogin(std::string_view login) {
  std::string l = lower(trim(login));
  if (l.empty()) return nullptr;
  for (auto& [id, a] : accounts)
    if (lower(a.username) == l || (!a.email.empty() && lower(a.email) == l)) return &a;
  return nullptr;
}

Account* Peer::Impl::bearer(const httplib::Request& req, httplib::Response& res) {
  auto h = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (h.size() <= kBearer.size() || std::string_view(h).substr(0, kBearer.size()) != kBearer) {
    refuse(res, 401, "unauthorized", "Sign in first.");
    return nullptr;
  }
  auto it = sessions.find(h.substr(kBearer.size()));
  if (it == sessions.end() || it->second.expiresAt <= now()) {
    refuse(res, 401, "unauthorized", "Your session has ended. Sign in again.");
    return nullptr;
  }
  auto a = accounts.find(it->second.account);
  if (a == accounts.end()) {
    refuse(res, 401, "unauthorized", "Your session has ended. Sign in again.");
    return nullptr;
  }
  return &a->second;
}

std::string Peer::Impl::newSession(Account& a, std::string deviceFp) {
  std::string token = b64url(randomBytes(32));
  sessions[token] = Session{a.id, now() + opts.sessionTTL.count(), std::move(deviceFp), b64url(randomBytes(12)), now()};
  return token;
}

void Peer::Impl::revokeSessions(std::uint64_t account, std::string_view keep) {
  std::erase_if(sessions, [&](const auto& kv) { return kv.second.account == account && kv.first != keep; });
}

bool Peer::Impl::codeOK(Account& a, const Bytes& secret, std::string_view code, bool allowRecovery) {
  std::string c = trim(code);
  if (auto step = totpMatch(secret, c, now())) {
    // The same code twice is a replay, whoever sends it.
    if (*step <= a.lastStep) return false;
    a.lastStep = *step;
    return true;
  }
  if (allowRecovery) {
    std::string l = lower(c);
    auto it = std::find_if(a.recoveryCodes.begin(), a.recoveryCodes.end(),
                           [&](const std::string& r) { return sameSecret(r, l); });
    if (it != a.recoveryCodes.end()) {
      a.recoveryCodes.erase(it);
      return true;
    }
  }
  return false;
}

json Peer::Impl::accountJson(const Account& a) const {
  json roles = {{"super_admin", a.superAdmin}, {"worlds", json::object()}};
  for (auto& [w, level] : a.worldRoles) roles["worlds"][w] = level;
  json j = {{"id", a.id},
            {"username", a.username},
            {"email", a.email},
            {"email_verified", a.verified},
            {"two_factor", a.twoFactor},
            {"two_factor_required", a.twoFactorRequired},
            {"on_hold", a.onHold},
            {"legal_needed", a.legalNeeded},
            {"test_accounts", a.superAdmin || a.testPermission},
            {"staff_view", a.staffView},
            {"premium", premiumOf(a)},
            {"roles", roles}};
  if (a.legalNeeded) j["legal_needs"] = {{"docs", a.legalDocs}, {"age13", a.legalAge13}};
  if (!a.googleSub.empty())
    j["google"] = {{"email", a.googleEmail}, {"has_password", a.hasPassword}, {"pending_email", ""}};
  if (auto v = a.settings.find("vacation"); v != a.settings.end()) j["vacation"] = *v;
  if (auto d = a.settings.find("deletion"); d != a.settings.end()) j["deletion"] = *d;
  if (auto h = a.settings.find("email_hold"); h != a.settings.end()) j["email_hold"] = *h;
  return j;
}

StoreState& Peer::Impl::storeOf(const Account& a) { return stores[a.id]; }

bool Peer::Impl::accountMember(const Account& a) const {
  auto s = stores.find(a.id);
  return s != stores.end() && s->second.memberUntil > now();
}

bool Peer::Impl::worldMember(const Account& a, const std::string& w) const {
  auto s = stores.find(a.id);
  if (s == stores.end()) return false;
  const StoreState& st = s->second;
  auto u = st.worldUntil.find(w);
  auto p = st.worldPermanent.find(w);
  bool free = accountMember(a) && std::find(st.freeWorlds.begin(), st.freeWorlds.end(), w) != st.freeWorlds.end();
  return (u != st.worldUntil.end() && u->second > now()) || (p != st.worldPermanent.end() && p->second) || free;
}

int Peer::Impl::premiumLevel(const Account& a) const {
  auto s = stores.find(a.id);
  const std::int64_t points = s != stores.end() ? s->second.points : 0;
  auto steps = store.find("steps");
  int level = 0;
  if (steps != store.end() && steps->is_array())
    for (std::size_t i = 0; i < steps->size(); ++i)
      if ((*steps)[i].is_number_integer() && points >= (*steps)[i].get<std::int64_t>()) level = static_cast<int>(i);
  return level;
}

json Peer::Impl::premiumOf(const Account& a) const {
  json p = a.premium.is_object() ? a.premium : json::object();
  if (!p["global"].is_object()) p["global"] = json::object();
  if (!p["worlds"].is_object()) p["worlds"] = json::object();
  auto s = stores.find(a.id);
  if (s == stores.end()) return p;
  // Once the store knows the account, the level and the world memberships
  // are what it holds, as the real server computes them.
  p["global"]["premium_level"] = accountMember(a) ? std::max(1, premiumLevel(a)) : 0;
  std::set<std::string> ws;
  for (auto& [w, _] : s->second.worldUntil) ws.insert(w);
  for (auto& [w, _] : s->second.worldPermanent) ws.insert(w);
  for (auto& w : s->second.freeWorlds) ws.insert(w);
  for (auto& w : ws) {
    if (!p["worlds"][w].is_object()) p["worlds"][w] = json::object();
    p["worlds"][w]["world_membership"] = worldMember(a, w) ? 1 : 0;
  }
  return p;
}

std::int64_t Peer::Impl::qmc(const Account& a) const {
  auto g = a.premium.find("global");
  if (g == a.premium.end() || !g->is_object()) return 0;
  auto q = g->find("qmc");
  return q != g->end() && q->is_number_integer() ? q->get<std::int64_t>() : 0;
}

void Peer::Impl::addQmc(Account& a, std::int64_t delta, std::string_view kind, std::string_view text) {
  std::int64_t after = qmc(a) + delta;
  if (!a.premium.is_object()) a.premium = json::object();
  if (!a.premium["global"].is_object()) a.premium["global"] = json::object();
  a.premium["global"]["qmc"] = after;
  std::uint64_t seq = nextSeq++;
  storeOf(a).qmcLog.push_back({{"seq", seq},
                               {"id", "q" + std::to_string(seq)},
                               {"at", now()},
                               {"kind", kind},
                               {"text", text},
                               // A spending is a "debit" of a positive amount.
                               {"amount", kind == "debit" ? -delta : delta},
                               {"balance", after}});
}

bool Peer::Impl::knownWorld(std::string_view id) const {
  for (const char* list : {"worlds", "old_worlds"})
    if (auto l = worlds.find(list); l != worlds.end() && l->is_array())
      for (auto& w : *l)
        if (w.is_object() && str(w, "id") == id) return true;
  return false;
}

std::string Peer::Impl::worldName(std::string_view id) const {
  for (const char* list : {"worlds", "old_worlds"})
    if (auto l = worlds.find(list); l != worlds.end() && l->is_array())
      for (auto& w : *l)
        if (w.is_object() && str(w, "id") == id) return str(w, "name");
  return std::string(id);
}

std::string Peer::Impl::baseURL() const { return "http://127.0.0.1:" + std::to_string(port); }

// ---- fixtures ------------------------------------------------------------------

bool Peer::Impl::load() {
  peerKey = randomBytes(32);
  auto file = [&](const char* name) { return opts.fixtures + "/" + name; };
  auto acc = readJson(file("accounts.json"));
  if (!acc || !acc->is_array()) {
    error = fmt::format("peer: cannot read {}", file("accounts.json"));
    return false;
  }
  for (auto& e : *acc) {
    Account a;
    a.id = e.value("id", std::uint64_t{0});
    a.username = str(e, "username");
    a.email = str(e, "email");
    a.verified = e.value("email_verified", true);
    a.onHold = e.value("on_hold", false);
    a.legalNeeded = e.value("legal_needed", false);
    if (auto n = e.find("legal_needs"); n != e.end() && !readLegalNeeds(a, *n)) {
      error = fmt::format("peer: the \"legal_needs\" of {:?} are not {{\"docs\": [...], \"age13\": ...}}",
                          str(e, "username"));
      return false;
    }
    a.staffView = e.value("staff_view", false);
    a.testPermission = e.value("test_accounts", false);
    a.twoFactorRequired = e.value("two_factor_required", false);
    a.persona = e.value("persona", std::uint64_t{0});
    a.premium = e.value("premium", json::object());
    // What the account already holds in the store: item counts and recent purchases.
    if (auto st = e.find("store"); st != e.end() && st->is_object() && a.id != 0) {
      StoreState& held = stores[a.id];
      if (auto it = st->find("items"); it != st->end() && it->is_object())
        for (auto& [k, v] : it->items())
          if (v.is_number_integer()) held.items[k] = v.get<std::int64_t>();
      if (auto b = st->find("purchases"); b != st->end() && b->is_array())
        for (auto& one : *b)
          if (one.is_object()) held.purchases.push_back(one);
      // Worlds where staff gave the account a membership for good.
      if (auto w = st->find("world_permanent"); w != st->end() && w->is_array())
        for (auto& id : *w)
          if (id.is_string()) held.worldPermanent[id.get<std::string>()] = true;
    }
    if (auto h = e.find("email_hold"); h != e.end() && h->is_object()) a.settings["email_hold"] = *h;
    // Staff notes about the account, oldest first; their ids stay below the
    // ones the peer gives later notes.
    if (auto n = e.find("staff_notes"); n != e.end() && n->is_array()) {
      a.settings["notes"] = *n;
      for (auto& one : *n) nextSeq = std::max(nextSeq, one.value("id", std::uint64_t{0}) + 1);
    }
    // Players who joined through the account's link before the peer started.
    if (auto r = e.find("referrals"); r != e.end() && r->is_array()) a.settings["referral_rows"] = *r;
    // What the sign-in records and the world servers tell staff about the
    // account: addresses, awards, inactivity notices, time in the worlds.
    for (const char* k : {"addresses", "awards", "notices"})
      if (auto f = e.find(k); f != e.end() && f->is_array()) a.settings[k] = *f;
    if (auto f = e.find("presence"); f != e.end() && f->is_object()) a.settings["presence"] = *f;
    // The worlds the account plays in, as the world servers report them, and
    // when it joined.
    if (auto f = e.find("played"); f != e.end() && f->is_array()) a.settings["played"] = *f;
    if (auto f = e.find("joined_ms"); f != e.end() && f->is_number_integer()) a.settings["joined_ms"] = *f;
    // The multi-account watch's records of the account, its open cases and evidence.
    if (auto f = e.find("watch"); f != e.end() && f->is_object()) a.settings["watch"] = *f;
    if (auto f = e.find("last_seen_ms"); f != e.end() && f->is_number_integer()) a.settings["last_seen_ms"] = *f;
    if (auto r = e.find("roles"); r != e.end() && r->is_object()) {
      a.superAdmin = r->value("super_admin", false);
      if (auto w = r->find("worlds"); w != r->end() && w->is_object())
        for (auto& [k, v] : w->items())
          if (v.is_number_integer()) a.worldRoles[k] = v.get<int>();
    }
    auto salt = unb64url(str(e, "salt"));
    std::string password = str(e, "password");
    if (auto g = e.find("google"); g != e.end() && g->is_object()) {
      a.googleSub = str(*g, "sub");
      a.googleEmail = str(*g, "email");
      if (a.googleSub.empty()) {
        error = fmt::format("peer: the Google link of {:?} needs a \"sub\"", a.username);
        return false;
      }
    }
    // An account made through Google has no password; it still has a salt,
    // so that its prelogin looks like any other.
    if (password.empty() && !a.googleSub.empty() && a.id != 0 && salt) {
      a.hasPassword = false;
      a.salt = *salt;
      a.params = kMinParams;
      nextId = std::max(nextId, a.id + 1);
      accounts[a.id] = std::move(a);
      continue;
    }
    if (a.id == 0 || a.username.empty() || password.empty() || !salt) {
      error = fmt::format("peer: account entry {:?} needs id, username, password and salt", a.username);
      return false;
    }
    if (str(e, "scheme") == "legacy") {
      a.scheme = "legacy";
      a.legacyPassword = password;
      a.salt = *salt;
      a.params = kMinParams;
    } else {
      a.salt = *salt;
      a.params = kMinParams;
      auto cred = fixtureCredential(password, a.salt, a.params);
      if (!cred) {
        error = fmt::format("peer: the credential of {:?} cannot be derived", a.username);
        return false;
      }
      a.credential = *cred;
    }
    if (auto s = str(e, "totp_secret"); !s.empty()) {
      auto secret = unbase32(s);
      if (!secret || secret->empty()) {
        error = fmt::format("peer: the authenticator secret of {:?} is not base32", a.username);
        return false;
      }
      a.totpSecret = *secret;
      a.twoFactor = true;
    }
    if (auto rc = e.find("recovery_codes"); rc != e.end() && rc->is_array())
      for (auto& c : *rc)
        if (c.is_string()) a.recoveryCodes.push_back(lower(c.get<std::string>()));
    // Sessions signed in elsewhere: listed and ended like any other, their
    // tokens known to nobody.
    if (auto ss = e.find("sessions"); ss != e.end() && ss->is_array())
      for (auto& f : *ss) {
        if (!f.is_object()) continue;
        Session s{a.id, 0, {}, b64url(randomBytes(12)), now() - f.value("age_hours", std::int64_t{1}) * 3600000};
        s.device = str(f, "device");
        s.label = str(f, "label");
        s.expiresAt = f.value("remembered", false) ? s.createdAt + kRememberMs : now() + opts.sessionTTL.count();
        if (f.value("remembered", false)) {
          s.deviceFp = b64url(randomBytes(12));
          auto& dev = a.devices[s.deviceFp];
          dev.name = s.device;
          dev.until = s.expiresAt;
          if (f.value("two_factor_kept", false)) dev.codeUntil = now() + kTwoFactorDays * kDayMs;
        }
        sessions[b64url(randomBytes(32))] = std::move(s);
      }
    nextId = std::max(nextId, a.id + 1);
    accounts[a.id] = std::move(a);
  }
  // The other seeds are optional: later parts of the peer serve them.
  if (auto w = readJson(file("worlds.json"))) worlds = *w;
  if (auto m = readJson(file("mail.json"))) mail = *m;
  if (auto s = readJson(file("store.json"))) store = *s;
  if (auto b = readJson(file("boards.json")); b && b->is_object()) boards = *b;
  if (auto x = readJson(file("excursion.json")); x && x->is_object()) excursions = *x;
  if (auto g = readJson(file("google.json")); g && g->is_object()) google = *g;
  if (auto h = readJson(file("hints.json")); h && h->is_object()) hints = *h;
  if (auto f = readJson(file("feedback.json")); f && f->is_object()) feedbackCfg = *f;
  // The staff's open high-priority alerts (the console's alert bar).
  if (auto a = readJson(file("alerts.json")); a && a->is_object() && (*a)["alerts"].is_array()) alertList = (*a)["alerts"];
  if (!loadAlertBook(readJson(file("alert-book.json")).value_or(nullptr)) ||
      !loadLogs(readJson(file("logs.json")).value_or(nullptr)))
    return false;
  googleKey = randomBytes(32);
  if (!mail.is_array()) mail = json::array();
  for (auto& m : mail) {
    if (!m.is_object() || str(m, "id").empty() || !m.value("account", std::uint64_t{0})) {
      error = fmt::format("peer: every mail in {} needs an \"id\" and an \"account\"", file("mail.json"));
      return false;
    }
  }
  nextMail = mail.size() + 1;
  return loadReleases();
}

// ---- scripted faults, the request trace and the control routes ------------------

void Peer::Impl::record(const httplib::Request& req) {
  json headers = json::object();
  for (auto& [k, v] : req.headers) headers[k] = secretHeader(k) ? "(redacted)" : v;
  json body = nullptr;
  if (!req.body.empty()) {
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded())
      body = fmt::format("({} bytes, not JSON)", req.body.size());
    else
      redact(body);
  }
  requests.push_back({{"method", req.method}, {"path", req.path}, {"headers", headers}, {"body", body}});
}

void Peer::Impl::get(const std::string& path, httplib::Server::Handler h) {
  svr.Get(path, [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    if (!guard(req, res)) {
      h(req, res);
      holdLate(lateBuilt);
    }
  });
}

void Peer::Impl::post(const std::string& path, httplib::Server::Handler h) {
  svr.Post(path, [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    if (!guard(req, res)) {
      h(req, res);
      holdLate(lateBuilt);
    }
  });
}

void Peer::Impl::route(const std::string& method, const std::string& path, httplib::Server::Handler h) {
  auto wrapped = [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    if (!guard(req, res)) {
      h(req, res);
      holdLate(lateBuilt);
    }
  };
  if (method == "GET") svr.Get(path, wrapped);
  else if (method == "POST") svr.Post(path, wrapped);
  else if (method == "PUT") svr.Put(path, wrapped);
  else if (method == "PATCH") svr.Patch(path, wrapped);
  else if (method == "DELETE") svr.Delete(path, wrapped);
}

bool Peer::Impl::guard(const httplib::Request& req, httplib::Response& res) {
  constexpr bool Handled = true, Unhandled = false;
  std::unique_lock lock(mu);
  // The trace is read through the control routes only, so it is kept only
  // then, and bounded, so that a long-running peer does not grow without end.
  if (opts.control) {
    if (requests.size() >= 10000) requests.erase(requests.begin());
    record(req);
  }
  answerWithoutBrotli(req);

  // The update files are what an outdated client needs most.
  if (opts.minVersion > 0 && !req.path.starts_with("/dl/")) {
    auto v = req.get_header_value("X-QM-Client-Version");
    std::int64_t n = 0;
    for (char c : v) n = (c >= '0' && c <= '9' && n < (1LL << 40)) ? n * 10 + (c - '0') : -1;
    if (v.empty() || n < opts.minVersion) {
      refuse(res, 426, "client_outdated", "This version of the game is out of date. Update it to go on.");
      return Handled;
    }
  }

  // The update files' tampers are played by their own route.
  auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) {
    return r.times > 0 && r.path == req.path && (r.method.empty() || r.method == req.method) &&
           dlFaultKind(r.fault).empty() && !logsFault(r.fault);
  });
  if (it == rules.end()) return Unhandled;
  Rule& r = *it;

  if (r.fault == "ticket") {
    // A request that brings back a ticket this peer gave has waited its turn.
    if (auto t = req.get_header_value("X-QM-Ticket"); !t.empty() && tickets.erase(t)) return Unhandled;
    std::string ticket = "q-" + b64url(randomBytes(12));
    tickets.insert(ticket);
    --r.times;
    json j = {{"retry_after", r.retryAfter}};
    if (r.ticketIn == "header")
      res.set_header("X-QM-Ticket", ticket);
    else
      j["ticket"] = ticket;
    reply(res, j, 202);
    return Handled;
  }
  if (r.fault == "pow") {
    auto proof = req.get_header_value("X-QM-PoW");
    if (auto tilde = proof.rfind('~'); tilde != std::string::npos) {
      std::string ch = proof.substr(0, tilde), counter = proof.substr(tilde + 1);
      if (challenges.contains(ch) && !counter.empty() && powBits(ch, counter) >= r.difficulty) {
        challenges.erase(ch);
        return Unhandled;
      }
    }
    std::string ch = b64url(randomBytes(12));
    challenges.insert(ch);
    --r.times;
    reply(res, {{"error", "pow_required"}, {"message", "Prove some work first."}, {"challenge", ch},
                {"difficulty", r.difficulty}}, 403);
    return Handled;
  }

  --r.times;
  if (r.fault == "late") {
    // The route answers now, from the state of now; the answer reaches the
    // client delay_ms later (an old answer overtaken by newer ones).
    lateHoldMs = std::max<std::int64_t>(r.delayMs, 0);
    return Unhandled;
  }
  if (r.fault == "hold") {
    // The route answers as it would once the test lets it go: a request the
    // client waits for for exactly as long as the test needs. The rest of
    // the peer serves on meanwhile; a stop lets it go too.
    const std::int64_t ticket = ++heldIn;
    held.wait_for(lock, std::chrono::seconds(60), [&] { return released >= ticket || stopping; });
    return Unhandled;
  }
  if (r.fault == "stall") {
    // The route answers as it would, only delay_ms later: a request a client
    // is still waiting for. The rest of the peer serves on meanwhile.
    const auto wait = std::chrono::milliseconds(std::max<std::int64_t>(r.delayMs, 0));
    lock.unlock();
    std::this_thread::sleep_for(wait);
    return Unhandled;
  }
  if (r.fault.empty()) {
    res.status = r.answer.value("status", 200);
    auto b = r.answer.find("body");
    if (b == r.answer.end())
      res.set_content("", "application/json");
    else if (b->is_string())
      res.set_content(b->get<std::string>(), "application/json");
    else
      res.set_content(b->dump(), "application/json");
    if (auto h = r.answer.find("headers"); h != r.answer.end() && h->is_object())
      for (auto& [k, v] : h->items()) res.set_header(k, v.is_string() ? v.get<std::string>() : v.dump());
  } else if (r.fault == "rate_limited") {
    res.set_header("Retry-After", std::to_string(r.retryAfter));
    refuse(res, 429, "rate_limited", "Too many requests. Wait a little.");
  } else if (r.fault == "busy") {
    reply(res, {{"error", "busy"}, {"message", "The servers are busy."}, {"retry_after", r.retryAfter}}, 503);
  } else if (r.fault == "gateway" || r.fault == "unavailable" || r.fault == "gateway_timeout") {
    res.status = r.fault == "gateway" ? 502 : r.fault == "unavailable" ? 503 : 504;
    res.set_content("<html><body><h1>Bad gateway</h1></body></html>", "text/html");
  } else if (r.fault == "outdated") {
    refuse(res, 426, "client_outdated", "This version of the game is out of date. Update it to go on.");
  } else if (r.fault == "legal_needed") {
    refuse(res, 403, "legal_needed", "Accept the current terms to go on.");
  } else if (r.fault == "not_json") {
    res.status = 200;
    res.set_content("<html><body>not what you asked for</body></html>", "text/html");
  } else if (r.fault == "oversized") {
    // Valid JSON of exactly `size` bytes, so only a cut makes it undecodable.
    std::size_t n = r.size ? std::max<std::size_t>(r.size, 16) : kMiB + 1;
    std::string body = "{\"pad\":\"" + std::string(n - 10, 'x') + "\"}";
    res.set_content(body, "application/json");
  } else if (r.fault == "drop") {
    // The status line and headers go out, then the connection closes mid-body.
    res.status = 200;
    res.set_content_provider(
        1024, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  }
  return Handled;
}

void Peer::Impl::controlRoutes() {
  static const std::set<std::string, std::less<>> kFaults = {
      "ticket", "pow", "rate_limited", "busy", "gateway", "unavailable", "gateway_timeout",
      "outdated", "legal_needed", "not_json", "oversized", "drop", "stall", "late", "hold"};
  svr.Post("/__peer/script", [this](const httplib::Request& req, httplib::Response& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    Rule r;
    r.path = str(*b, "path");
    r.method = str(*b, "method");
    r.times = b->value("times", 1);
    auto a = b->find("answer");
    if (r.path.empty() || !r.path.starts_with("/") || a == b->end() || r.times < 1) {
      refuse(res, 400, "bad_script", "A script needs \"path\", \"answer\" and \"times\" of 1 or more.");
      return;
    }
    if (a->is_string()) {
      r.fault = a->get<std::string>();
      std::string_view dlKind = dlFaultKind(r.fault);
      if (!kFaults.contains(r.fault) && dlKind.empty() && !logsFault(r.fault)) {
        refuse(res, 400, "bad_script", fmt::format("No fault is called {:?}.", r.fault), "answer");
        return;
      }
      // A tamper of the update files fits one kind of file only.
      if (!dlKind.empty() && (dlPathKind(r.path).empty() || (dlKind != "any" && dlKind != dlPathKind(r.path)))) {
        std::string_view what = dlKind == "manifest" ? "a manifest"
                                : dlKind == "sig"    ? "a \".sig\" file"
                                : dlKind == "hwsig"  ? "a \".hwsig\" file"
                                : dlKind == "file"   ? "a release file"
                                                     : "a file";
        refuse(res, 400, "bad_script", fmt::format("The fault {:?} is for {} under \"/dl/\".", r.fault, what), "path");
        return;
      }
    } else if (a->is_object()) {
      r.answer = *a;
    } else {
      refuse(res, 400, "bad_script", "\"answer\" is an object or the name of a fault.", "answer");
      return;
    }
    r.retryAfter = b->value("retry_after", std::int64_t{1});
    r.difficulty = b->value("difficulty", 8);
    r.ticketIn = b->value("ticket_in", std::string("body"));
    r.size = b->value("size", std::size_t{0});
    r.delayMs = b->value("delay_ms", std::int64_t{50});
    if (auto set = b->find("set"); set != b->end() && set->is_object()) r.set = *set;
    std::lock_guard lock(mu);
    rules.push_back(std::move(r));
    reply(res, {{"ok", true}});
  });
  svr.Delete("/__peer/script", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu);
    rules.clear();
    reply(res, {{"ok", true}});
  });
  // How many answers of "late" scripts the routes have built: a test waits on
  // this to know that an answer was made from the state before its next step.
  svr.Get("/__peer/late", [this](const httplib::Request&, httplib::Response& res) {
    reply(res, {{"built", lateBuilt.load()}});
  });
  svr.Get("/__peer/requests", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu);
    reply(res, requests);
  });
  svr.Delete("/__peer/requests", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu);
    requests = json::array();
    reply(res, {{"ok", true}});
  });
  // Lets the next held request (a "hold" script) answer; one that has not
  // come yet answers at once when it comes.
  svr.Post("/__peer/release", [this](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      ++released;
    }
    held.notify_all();
    reply(res, {{"ok", true}});
  });
  svr.Post("/__peer/clock", [this](const httplib::Request& req, httplib::Response& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    clockOffset += b->value("advance_ms", std::int64_t{0});
    reply(res, {{"now_ms", now()}});
  });
  // Sets fields of an account's record, so that a test meets the notices and
  // the legal screen from the peer's own state, and a later "/api/me" sees
  // the change.
  svr.Post("/__peer/account", [this](const httplib::Request& req, httplib::Response& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    auto set = b->find("set");
    if (set == b->end() || !set->is_object())
      return refuse(res, 400, "bad_account", "Name the account (\"username\") and the fields (\"set\": {...}).");
    std::lock_guard lock(mu);
    Account* a = byLogin(str(*b, "username"));
    if (!a) return refuse(res, 404, "no_account", "There is no such account.", "username");
    Account next = *a;
    for (auto& [k, v] : set->items()) {
      bool* flag = k == "on_hold"               ? &next.onHold
                   : k == "email_verified"      ? &next.verified
                   : k == "two_factor_required" ? &next.twoFactorRequired
                   : k == "legal_needed"        ? &next.legalNeeded
                   : k == "staff_view"          ? &next.staffView
                   : k == "two_factor"          ? &next.twoFactor
                   : k == "super_admin"         ? &next.superAdmin
                   : k == "test_accounts"       ? &next.testPermission
                                                : nullptr;
      if (flag) {
        if (!v.is_boolean()) return refuse(res, 400, "bad_account", fmt::format("{:?} is true or false.", k), k);
        *flag = v.get<bool>();
      } else if (k == "world_roles") {
        // The staff role level by world id, replaced whole.
        if (!v.is_object()) return refuse(res, 400, "bad_account", "\"world_roles\" is {world: level}.", k);
        next.worldRoles.clear();
        for (auto& [w, level] : v.items()) {
          if (!level.is_number_integer()) return refuse(res, 400, "bad_account", "A role level is a whole number.", k);
          next.worldRoles[w] = level.get<int>();
        }
      } else if (k == "legal_needs") {
        if (!readLegalNeeds(next, v))
          return refuse(res, 400, "bad_account", "\"legal_needs\" is {\"docs\": [ids], \"age13\": bool}.", k);
      } else if (k == "email_hold" || k == "deletion" || k == "vacation") {
        // null removes the record.
        if (v.is_null())
          next.settings.erase(k);
        else if (v.is_object())
          next.settings[k] = v;
        else
          return refuse(res, 400, "bad_account", fmt::format("{:?} is an object or null.", k), k);
      } else {
        return refuse(res, 400, "bad_account", fmt::format("No account field is called {:?}.", k), k);
      }
    }
    *a = std::move(next);
    reply(res, {{"account", accountJson(*a)}});
  });
  // The mail the peer would have sent (reset and confirmation links), newest last.
  svr.Get("/__peer/outbox", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu);
    reply(res, outbox);
  });
}

void Peer::Impl::sendConfirmation(const std::string& to, const std::string& token) {
  const std::string link = fmt::format("http://127.0.0.1:{}/confirm?token={}", port, token);
  outbox.push_back({{"to", to}, {"kind", "confirm"}, {"token", token}, {"link", link}});
  if (!opts.quiet) fmt::print(stderr, "peer: mail to {}: confirm the address at {}\n", to, link);
}

void Peer::Impl::routes() {
  svr.set_payload_max_length(kMiB);
  if (!opts.quiet)
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      // Method, path and status only: bodies and headers may hold secrets.
      fmt::print(stderr, "peer: {} {} {}\n", req.method, req.path, res.status);
    });
  authRoutes();
  accountRoutes();
  settingsRoutes();
  googleRoutes();
  storeRoutes();
  mailRoutes();
  adminRoutes();
  dlRoutes();
  worldListRoutes();
  personaRoutes();
  botRoutes();
  emojiRoutes();
  hintsRoutes();
  feedbackRoutes();
  if (opts.control) controlRoutes();
  // The backstop: a request whose handling throws (a field of a type its
  // route's code did not expect) is refused and logged, never a 500 with
  // the exception's text in a header.
  svr.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    fmt::print(stderr, "peer: {} {} could not be read and was refused: {}\n", req.method, req.path, what);
    res.headers.clear();
    refuse(res, 400, "bad_request", "The request cannot be read.");
  });
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      if (res.status == 404)
        refuse(res, 404, "not_found", "There is nothing here.");
      else if (res.status == 413)
        refuse(res, 413, "too_large", "The request is too large.");
    }
  });
}

// ---- Peer -------------------------------------------------------------------------

namespace {

// httplib's pool of workers, each of which runs the options' thread hook
// before any task of its own.
class hookedQueue : public httplib::TaskQueue {
 public:
  explicit hookedQueue(std::function<void()> hook) : hook_(std::move(hook)), pool_(CPPHTTPLIB_THREAD_POOL_COUNT) {}
  void enqueue(std::function<void()> fn) override {
    pool_.enqueue([this, fn = std::move(fn)] {
      thread_local bool hooked = false;
      if (!hooked) {
        hooked = true;
        hook_();
      }
      fn();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::function<void()> hook_;
  httplib::ThreadPool pool_;
};

}  // namespace

Peer::Peer(PeerOptions opts) : impl_(std::make_unique<Impl>()) { impl_->opts = std::move(opts); }

Peer::~Peer() { stop(); }

int Peer::start(int port) {
  auto& m = *impl_;
  m.startedMs = m.now();
  if (!m.load()) return 0;
  m.routes();
  int got = port == 0 ? m.svr.bind_to_any_port("127.0.0.1") : (m.svr.bind_to_port("127.0.0.1", port) ? port : -1);
  if (got <= 0) {
    m.error = fmt::format("peer: cannot listen on 127.0.0.1:{}", port);
    return 0;
  }
  m.port = got;
  if (m.opts.onThread) {
    // The workers run the hook before their first task.
    m.svr.new_task_queue = [&m] { return new hookedQueue(m.opts.onThread); };
  }
  m.thread = std::thread([&m] {
    if (m.opts.onThread) m.opts.onThread();
    m.svr.listen_after_bind();
  });
  // A stop() that comes before the accept loop runs would be lost and leave
  // the thread serving for ever, so return only once it runs.
  for (int i = 0; i < 5000 && !m.svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (m.opts.worldPort >= 0 && !startWorld()) {
    stop();
    return 0;
  }
  return got;
}

void Peer::stop() {
  if (!impl_) return;
  stopWorld();
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->held.notify_all();
  impl_->svr.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int Peer::port() const { return impl_->port; }
const std::string& Peer::error() const { return impl_->error; }
std::int64_t Peer::nowMs() const { return impl_->now(); }

}  // namespace qm::peer
