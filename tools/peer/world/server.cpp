// The world server's HTTP routes, its state and the scripting calls.
#include "world/impl.h"

#include "crypto.h"
#include "world/images.h"

#include <boost/asio/post.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Staff levels as the world names them in who-am-I.
std::string roleName(int level) {
  // Level 0 gives an empty name rather than a word of its own. /api/me also passes 0 for an
  // account with no role in the world, so both cases look the same to the client.
  switch (level) {
    case 0: return "";
    case 1: return "moderator";
    case 2: return "game_master";
    default: return "admin";
  }
}

// Gives 0 to 15 for a hex digit in either case and -1 for anything else; queryValue relies on the
// -1 to tell a real escape from a stray percent sign.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

HttpResponse jsonReply(const HttpRequest& req, int status, const json& body) {
  HttpResponse res{static_cast<whttp::status>(status), req.version()};
  res.set(whttp::field::content_type, "application/json");
  res.body() = body.dump();
  return res;
}

HttpResponse refusal(const HttpRequest& req, int status, std::string_view code, std::string_view message) {
  return jsonReply(req, status, {{"error", code}, {"message", message}});
}

// Without a '?' find gives npos and substr then keeps the whole target. The result is a view into
// the target's own storage, so it must not outlive it.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// Finds the first pair whose name equals the key and decodes its value. Names are compared as
// sent, without decoding. A key that is absent and one sent as "key=" both give an empty string.
std::string queryValue(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    auto eq = pair.find('=');
    // A bare name without '=' does not count as a match, so the search goes on to later pairs.
    if (pair.substr(0, eq) != key || eq == std::string_view::npos) continue;
    std::string out;
    std::string_view v = pair.substr(eq + 1);
    for (std::size_t i = 0; i < v.size(); ++i) {
      // An escape needs two hex digits after the percent sign; otherwise the sign is kept as an
      // ordinary character. "a%20b+c" becomes "a b c", while "50%" stays "50%".
      if (v[i] == '%' && i + 2 < v.size() && hexValue(v[i + 1]) >= 0 && hexValue(v[i + 2]) >= 0) {
        out.push_back(static_cast<char>(hexValue(v[i + 1]) * 16 + hexValue(v[i + 2])));
        i += 2;
      } else {
        out.push_back(v[i] == '+' ? ' ' : v[i]);
      }
    }
    return out;
  }
  return {};
}

// ---- state ------------------------------------------------------------------------

void WorldServer::Impl::record(const HttpRequest& req) {
  json headers = json::object();
  for (auto& f : req) {
    std::string name(f.name_string());
    std::string l = name;
    for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Header names are case-insensitive, so the test uses the lowered copy while the record keeps
    // the name as the client spelled it. A name sent twice keeps its last value.
    headers[name] = l == "authorization" ? std::string("(redacted)") : std::string(f.value());
  }
  json entry = {{"method", std::string(req.method_string())},
                {"path", std::string(pathOf(sv(req.target())))},
                {"headers", headers}};
  // The query as sent, still escaped: what a client put in the address;
  // never one that carries a socket's ticket.
  if (const auto q = sv(req.target()).find('?'); q != std::string_view::npos) {
    const std::string query(sv(req.target()).substr(q + 1));
    if (query.find("ticket") == std::string::npos) entry["query"] = query;
  }
  // World bodies carry no secrets (the token travels in the header): kept as
  // sent, parsed when they are JSON.
  if (req.method() == whttp::verb::post) {
    // With exceptions turned off, a body that is not JSON comes back as a discarded value and is
    // stored as a plain string instead.
    json body = json::parse(req.body(), nullptr, false);
    entry["body"] = body.is_discarded() ? json(req.body()) : body;
  }
  // The entry is built before the lock is taken, so parsing a large body does not hold up other
  // users of the state. At 10000 entries the oldest is dropped for each new one, and the notify
  // wakes anyone in waitUntil.
  std::lock_guard lk(mu);
  if (requests.size() >= 10000) requests.erase(requests.begin());
  requests.push_back(std::move(entry));
  changed.notify_all();
}

void WorldServer::Impl::log(std::string_view method, std::string_view target, int status) const {
  // The path only: the query of "/ws" holds a ticket.
  if (!opts.quiet) fmt::print(stderr, "world: {} {} {}\n", method, pathOf(target), status);
}

// Redeems a ticket issued by /api/ws-ticket. The entry is copied out before the erase, and a
// ticket whose expiry equals the current time already counts as expired.
std::optional<WorldServer::Impl::Ticket> WorldServer::Impl::takeTicket(const std::string& ticket) {
  std::lock_guard lk(mu);
  auto it = tickets.find(ticket);
  if (it == tickets.end()) return std::nullopt;
  Ticket t = it->second;
  tickets.erase(it);  // once only, good or not
  if (t.expires <= opts.now()) return std::nullopt;
  return t;
}

// ---- the HTTP routes --------------------------------------------------------------

std::optional<HttpResponse> WorldServer::Impl::handleGuarded(const HttpRequest& req) {
  // Turns an exception from any route into a 400 and counts it. Unwinding releases the state lock
  // handle may hold, so one bad request does not block the next. An empty result from handle
  // passes through unchanged.
  try {
    return handle(req);
  } catch (const std::exception& e) {
    ++backstopped;
    fmt::print(stderr, "world: {} {} could not be read and was refused: {}\n", sv(req.method_string()),
               pathOf(sv(req.target())), e.what());
    return refusal(req, 400, "bad_request", "The request cannot be read.");
  }
}

std::optional<HttpResponse> WorldServer::Impl::handle(const HttpRequest& req) {
  record(req);
  std::string path(pathOf(sv(req.target())));
  // "/<world>/api/<route>"
  std::string world, route;
  // "/w13/api/me" splits into world "w13" and route "/api/me", which keeps its leading slash. A
  // path with no second slash leaves the world empty and ends in the 404 below.
  if (path.size() > 1 && path[0] == '/') {
    auto slash = path.find('/', 1);
    if (slash != std::string::npos) {
      world = path.substr(1, slash - 1);
      route = path.substr(slash);
    }
  }
  if (world.empty() || std::find(opts.worlds.begin(), opts.worlds.end(), world) == opts.worlds.end())
    return refusal(req, 404, "not_found", "There is no such world here.");
  // Scripted faults come before the session check, so they strike requests with no valid token
  // too. "drop" yields no response at all, "not_json" a page with status 200, and any other word
  // the same page with 503.
  if (auto fault = takeFault(route)) {
    if (*fault == "drop") return std::nullopt;
    // What a proxy in front of the world server answers: a page, not JSON.
    HttpResponse res{*fault == "not_json" ? whttp::status::ok : whttp::status::service_unavailable, req.version()};
    res.set(whttp::field::content_type, "text/html");
    res.body() = "<html><body><h1>The world is resting</h1></body></html>";
    return res;
  }
  if (auto open = openRoute(req, route, world)) return open;

  // Every other world route needs a live session of the login side.
  std::string auth(req[whttp::field::authorization]);
  constexpr std::string_view kBearer = "Bearer ";
  std::optional<WorldAccount> who;
  // The length test keeps an empty token from reaching verify. The callback runs before the state
  // lock is taken, so a slow one does not hold up the rest of the server.
  if (auth.size() > kBearer.size() && auth.starts_with(kBearer)) who = opts.verify(auth.substr(kBearer.size()));
  if (!who) return refusal(req, 401, "unauthorized", "Your session has ended. Sign in again.");
  const bool get = req.method() == whttp::verb::get, post = req.method() == whttp::verb::post;
  // The lock is held from here to the return, and the helpers below whose names end in L are
  // called under it.
  std::unique_lock lk(mu);
  // Erasing the name is also the test for it, so a scripted throw fires once. It sits after the
  // session check: a request refused with 401 does not use it up.
  if (throwing.erase(route)) throw std::runtime_error("a scripted fault in the route's handling");
  if (auto r = takeRouteScriptL(routeRefusals, route, req)) return refusal(req, r->status, r->code, r->message);
  if (auto pic = imagesRouteL(req, route, world, *who)) return std::move(*pic);

  if (route == "/api/me" && get) {
    auto p = players.find({world, who->id});
    auto r = who->roles.find(world);
    json me = {{"account", {{"id", who->id}, {"username", who->username},
                            {"role", roleName(r == who->roles.end() ? 0 : r->second)}}},
               {"world", world},
               {"joined", p != players.end()},
               {"player", p != players.end() ? meRecordL(world, who->id) : json(nullptr)}};
    return jsonReply(req, 200, me);
  }

  if (route == "/api/ws-ticket" && post) {
    // Scripted replies are served in the order they were added and return before the waiting line
    // is touched, so nobody's place moves. The front entry is copied first because its last use
    // erases it.
    if (!ticketScripts.empty()) {
      Scripted s = ticketScripts.front();
      if (--ticketScripts.front().times <= 0) ticketScripts.erase(ticketScripts.begin());
      HttpResponse res = jsonReply(req, s.status, s.body);
      for (auto& [k, v] : s.headers) res.set(k, v);
      return res;
    }
    // The waiting line, after queue(2, 5): the first request gets a place with 2 left and is told
    // position 2, eta 10. Sending that place back gives position 1, eta 5. The third request
    // brings it to 0, so the place is erased and a ticket issued.
    std::string place(req["X-QM-Ticket"]);
    auto pl = places.find(place);
    if (pl != places.end() && pl->second.account != who->id) pl = places.end();  // someone else's place
    if (pl == places.end() && linePlaces > 0) {
      // A newcomer joins the scripted line at its end.
      place = "place-" + b64url(randomBytes(9));
      pl = places.emplace(place, Place{who->id, linePlaces}).first;
      // The scripted line takes one newcomer. Later ones without a place get a ticket straight
      // away until queue is called again.
      linePlaces = 0;
    } else if (pl != places.end()) {
      --pl->second.left;
    }
    if (pl != places.end() && pl->second.left > 0) {
      int left = pl->second.left;
      json body = {{"position", left}, {"eta_seconds", left * lineRetry}, {"retry_after", lineRetry}};
      HttpResponse res;
      if (lineHeader) {
        res = jsonReply(req, 202, body);
        res.set("X-QM-Ticket", place);
      } else {
        body["ticket"] = place;
        res = jsonReply(req, 202, body);
      }
      return res;
    }
    if (pl != places.end()) places.erase(pl);
    std::string t = "wt-" + b64url(randomBytes(24));
    // The ticket holds the account and the world it was issued for, so takeTicket can hand both
    // back without another token check. Expiry is kept in milliseconds, while the client is told
    // seconds.
    tickets[t] = Ticket{who->id, world, opts.now() + opts.ticketTTLms, who->superAdmin, *who};
    return jsonReply(req, 200, {{"ticket", t}, {"expires_in", opts.ticketTTLms / 1000}});
  }

  if (route.starts_with("/api/player/") && get) {
    std::string_view id = std::string_view(route).substr(12);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
    // The whole rest of the path must be digits that fit 64 bits: "42x", an empty id and an
    // overflowing number are all refused with 400.
    if (ec != std::errc() || end != id.data() + id.size())
      return refusal(req, 400, "bad_request", "A player id is a whole number.");
    // Players are keyed by world and account, not by player id, so the id has to be searched for.
    for (auto& [key, p] : players)
      if (key.first == world && p.value("id", std::uint64_t{0}) == n)
        return jsonReply(req, 200, {{"id", n}, {"handle", p.value("handle", std::string())}});
    return refusal(req, 404, "not_found", "No such player");
  }

  // From here the first handler to return a response wins, so the order decides who gets a route
  // that two of them would accept.
  if (route == "/api/join" && post) return joinL(req, world, *who);
  if (auto z = zoneRouteL(req, world, route, *who)) return z;
  if (auto f = forumRouteL(req, world, route, *who)) return f;
  // Before the empire's actions, which refuse any they do not know: the
  // rankings' "/api/empire/mark" is the profile routes'.
  if (auto r = profileRouteL(req, world, route, *who)) return r;
  if (auto e = empireRouteL(req, world, route, *who)) return e;
  if (auto d = empiresRouteL(req, world, route, *who)) return d;
  if (auto b = empireBuildingsRouteL(req, world, route, *who)) return b;
  if (auto c = chatRouteL(req, world, route, *who)) return c;
  if (auto m = mailRouteL(req, world, route, *who)) return m;

  return refusal(req, 404, "not_found", "There is nothing here.");
}

// ---- WorldServer -------------------------------------------------------------------

WorldServer::WorldServer(WorldOptions opts) : impl_(std::make_shared<Impl>()) {
  impl_->opts = std::move(opts);
  if (!impl_->opts.now) impl_->opts.now = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  if (!impl_->opts.verify) impl_->opts.verify = [](const std::string&) { return std::optional<WorldAccount>(); };
}

WorldServer::~WorldServer() { stop(); }

// Returns the port in use, or 0 on failure with the reason in error(). Port 0 asks the system for
// a free one, which is why the result is read back from the acceptor.
int WorldServer::start(int port) {
  auto& m = *impl_;
  {
    std::lock_guard lk(m.mu);
    // The seeding steps take no lock themselves, and the first failure skips the rest.
    // seedUnmapped comes last because it only serves worlds that are not in mapped by then.
    if (!m.seed() || !m.seedGenerated() || !m.seedRules()) return 0;
    m.seedUnmapped();
  }
  boost::system::error_code ec;
  wnet::ip::tcp::endpoint at(wnet::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  m.acceptor.emplace(m.ioc);
  m.acceptor->open(at.protocol(), ec);
  if (!ec) m.acceptor->set_option(wnet::socket_base::reuse_address(true), ec);
  if (!ec) m.acceptor->bind(at, ec);
  if (!ec) m.acceptor->listen(wnet::socket_base::max_listen_connections, ec);
  if (ec) {
    m.error = fmt::format("world: cannot listen on 127.0.0.1:{}", port);
    return 0;
  }
  m.port = m.acceptor->local_endpoint().port();
  // The io_context's run returns once it has no work, so accepting and ticking are set up before
  // the thread starts.
  m.accept();
  m.ticker.emplace(m.ioc);
  m.tick();
  m.thread = std::thread([&m] {
    if (m.opts.onThread) m.opts.onThread();
    m.ioc.run();
  });
  return m.port;
}

// Stops the loop without waiting for pending work, then joins the thread, which uses the state by
// reference. A second call, such as the destructor's after an explicit stop, finds nothing to
// join. It must not be called from the server's own thread, which cannot join itself.
void WorldServer::stop() {
  if (!impl_) return;
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int WorldServer::port() const { return impl_->port; }
const std::string& WorldServer::error() const { return impl_->error; }

bool WorldServer::joined(const std::string& world, std::uint64_t account) const {
  std::lock_guard lk(impl_->mu);
  return impl_->players.contains({world, account});
}

// Sets up the line for the next newcomer; 0 places means no line. Clients already waiting keep
// their count, but the new retry time and the choice of header or body apply to them at once.
void WorldServer::queue(int places, std::int64_t retryAfter, bool placeInHeader) {
  std::lock_guard lk(impl_->mu);
  impl_->linePlaces = places;
  impl_->lineRetry = retryAfter;
  impl_->lineHeader = placeInHeader;
}

void WorldServer::scriptTicket(int status, json body, std::vector<std::pair<std::string, std::string>> headers,
                               int times) {
  std::lock_guard lk(impl_->mu);
  impl_->ticketScripts.push_back({status, std::move(body), std::move(headers), times});
}

void WorldServer::stall(bool on) {
  std::lock_guard lk(impl_->mu);
  impl_->stalled = on;
}

// An empty code lifts the refusal. Without a message one is made from the code, so "no_gold" reads
// "world: refused (no_gold)".
void WorldServer::refuseOp(const std::string& op, const std::string& code, const std::string& message) {
  std::lock_guard lk(impl_->mu);
  if (code.empty()) impl_->opRefusals.erase(op);
  else impl_->opRefusals[op] = {code, message.empty() ? "world: refused (" + code + ")" : message};
}

void WorldServer::ignoreOp(const std::string& op, bool on) {
  std::lock_guard lk(impl_->mu);
  if (on) impl_->opIgnored.insert(op);
  else impl_->opIgnored.erase(op);
}

// A route is named without its world, as in "/api/me", so the first world asked for it takes the
// throw.
void WorldServer::throwNext(const std::string& opOrRoute) {
  std::lock_guard lk(impl_->mu);
  impl_->throwing.insert(opOrRoute);
}

void WorldServer::silence(bool on) {
  std::lock_guard lk(impl_->mu);
  impl_->silenced = on;
}

void WorldServer::lag(std::chrono::milliseconds by) {
  std::lock_guard lk(impl_->mu);
  impl_->lag = by;
}

// Returns a copy made under the lock, so the caller can go through it while the server thread adds
// more.
std::vector<std::string> WorldServer::received() const {
  std::lock_guard lk(impl_->mu);
  return impl_->received;
}

// Clears the recorded traffic in one step under the lock. Scripts, tickets, places and players
// stay, and so does the backstopped count.
void WorldServer::forgetTraffic() {
  std::lock_guard lk(impl_->mu);
  impl_->received.clear();
  impl_->sent.clear();
  impl_->requests = nlohmann::json::array();
  impl_->closes = nlohmann::json::array();
  impl_->handshakes = nlohmann::json::array();
}

std::vector<std::string> WorldServer::sent() const {
  std::lock_guard lk(impl_->mu);
  return impl_->sent;
}

json WorldServer::handshakes() const {
  std::lock_guard lk(impl_->mu);
  return impl_->handshakes;
}

json WorldServer::requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->requests;
}

json WorldServer::closes() const {
  std::lock_guard lk(impl_->mu);
  return impl_->closes;
}

int WorldServer::openSockets() const {
  std::lock_guard lk(impl_->mu);
  return impl_->open;
}

// The predicate is tried at least once, even with a zero timeout, and once more after the last
// wait before giving up.
bool WorldServer::waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const {
  // pred takes the lock itself through the accessors, so poll between changes.
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    // The lock lives only to the end of each round, so it is free again when the predicate runs.
    // The 20 ms cap catches a change that came between the predicate and the wait, whose notify
    // would be missed.
    std::unique_lock lk(impl_->mu);
    if (std::chrono::steady_clock::now() >= end) return false;
    impl_->changed.wait_for(lk, std::chrono::milliseconds(20));
  }
}

// Counts the requests handleGuarded refused because of an exception. The counter is atomic, so
// neither side takes the lock for it.
int WorldServer::backstopped() const { return impl_->backstopped.load(); }

}  // namespace qm::peer
