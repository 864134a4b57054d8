/*
 * Sends HTTP requests to world servers and turns each reply into a value or a typed Failure. Do,
 * GetBytes and PostBytes take the same path: the address rule, an exchange filled in, send, the
 * status check, then decoding. A failed step returns at once, so a caller's output is written only
 * after the whole reply has parsed. WhoAmI and Join are built on Do and add their own reading of
 * its result. The only shared state used here is the Trace hook, which must be set before requests
 * run.
 */
#include "core/game/request.h"

#include <strings.h>

#include <algorithm>
#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/url.h"
#include "core/jsontext/parse.h"
#include "core/netretry/transport.h"

namespace qm::game {

std::function<void(std::string_view, std::string_view, std::size_t)> Trace;
std::function<std::vector<std::pair<std::string, std::string>>(std::string_view)> HandshakeHeaders;

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// 4 << 20 is 4 * 1,048,576 = 4,194,304 bytes; GetBytes replaces this limit with its own.
constexpr std::size_t kMaxReply = 4u << 20;

// Text of nothing but blanks gives an empty string. For "  ab " b is 2 and e is 3, so 3 - 2 + 1 =
// 2 characters are kept.
std::string trimSpace(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// The value of key in a JSON object, matched without regard to letter case.
std::string caseless(const json& j, std::string_view key) {
  // A body that failed to parse is no object, so a refusal with an HTML page simply has no code
  // and no message.
  if (!j.is_object()) return {};
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    // The sizes are compared first because strncasecmp looks at key.size() characters only:
    // "errors" would otherwise match "error". A match that is no string is passed over and the
    // search goes on.
    if (k.size() == key.size() && strncasecmp(k.data(), key.data(), key.size()) == 0 && it->is_string())
      return it->get<std::string>();
  }
  return {};
}

void trace(std::string_view method, std::string_view address, std::size_t bytes) {
  if (!Trace) return;
  // The path only: the host and the query (which may hold a ticket) stay out.
  auto p = parseURL(address);
  std::string text = fmt::format("{} {}", method, p ? p->path : std::string(address.substr(0, address.find('?'))));
  Trace("http", text, bytes);
}

struct exchange {
  std::string method;
  std::string url;
  // Empty: no Authorization header.
  std::string token;
  std::optional<std::string> body;
  std::string contentType;  // empty: no Content-Type
  std::size_t maxReply = kMaxReply;
  std::chrono::milliseconds timeout = 30s;
};

std::expected<netretry::Response, Failure> send(const Ctx& ctx, const exchange& x) {
  // A context that has already ended opens no connection.
  if (ctx.done()) return std::unexpected(ctx.ended());
  netretry::Request req;
  req.method = x.method;
  req.url = x.url;
  req.body = x.body;
  req.deadline = ctx.deadline;
  req.stop = ctx.stop;
  req.maxReply = x.maxReply;
  if (!x.contentType.empty()) req.headers.emplace_back("Content-Type", x.contentType);
  if (!x.token.empty()) req.headers.emplace_back("Authorization", "Bearer " + x.token);
  auto res = netretry::Client(x.timeout).Do(std::move(req));
  if (!res) {
    // Cancelling is tested before the deadline, so a request that was both stopped and out of time
    // reports ErrCanceled.
    if (res.error().kind == netretry::Error::Kind::Cancelled || ctx.stop.stop_requested())
      return std::unexpected(Failure(ErrCanceled));
    // Once the deadline has passed, whatever the transport reported is told as ErrDeadline rather
    // than as a network failure.
    if (ctx.done()) return std::unexpected(Failure(ErrDeadline));
    return std::unexpected(Failure(ErrNetwork, fmt::format("{}: {}", ErrNetwork.text, res.error().text)));
  }
  // A reply of any status counts as a result here; the callers tell success from refusal.
  return std::move(*res);
}

Failure refusal(const netretry::Response& res) {
  json j = jsontext::Parse(res.body);
  return Error{res.status, caseless(j, "error"), caseless(j, "message")};
}

bool success(int status) { return status >= 200 && status <= 299; }

// The failure of a success reply that parses as no JSON; one refused for its
// nesting says so.
Failure unreadable(const netretry::Response& res) {
  // A cut body gets the plain ErrDecode text, since its length limit already explains why it
  // cannot be read.
  if (!res.cut && jsontext::TooDeep(res.body))
    return Failure(ErrDecode, fmt::format("{}: it nests deeper than {} levels", ErrDecode.text, jsontext::MaxDepth));
  return Failure(ErrDecode);
}

}  // namespace

std::string Error::text() const {
  // Without a code the message is dropped too: a 500 with an HTML body reads "HTTP 500".
  if (Code.empty()) return fmt::format("HTTP {}", Status);
  return fmt::format("HTTP {} {}: {}", Status, Code, Message);
}

std::string Failure::text() const {
  if (const Error* e = api()) return e->text();
  return std::get<Local>(v_).text;
}

std::expected<void, Failure> CheckSecureURL(std::string_view address) {
  std::string a = trimSpace(address);
  auto p = parseURL(a);
  if (!p) {
    // An address without a scheme is not refused as unreadable: it names no
    // encryption, which is what the caller must hear.
    auto colon = a.find("://");
    // "localhost:8080" ends here: it has no "://", so it is reported as insecure and not as
    // malformed.
    if (colon == std::string::npos) return std::unexpected(Failure(ErrInsecureURL));
    return std::unexpected(Failure(ErrBadURL));
  }
  // Encrypted schemes pass whatever the host is.
  if (p->scheme == "https" || p->scheme == "wss") return {};
  // Plain links are for this computer only. A private network is still a
  // network: the token would cross it in the clear.
  if ((p->scheme == "http" || p->scheme == "ws") && netretry::loopbackHost(p->host)) return {};
  return std::unexpected(Failure(ErrInsecureURL));
}

std::string joinURL(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

std::expected<void, Failure> Do(const Ctx& ctx, std::string_view method, std::string_view address,
                                std::string_view token, const json* body, json* out) {
  if (auto ok = CheckSecureURL(address); !ok) return ok;
  exchange x;
  x.method = method.empty() ? "GET" : std::string(method);
  // Trimmed just as CheckSecureURL trims it, so the address sent is the one that was checked.
  x.url = trimSpace(address);
  x.token = token;
  x.contentType = "application/json";
  if (body && !body->is_null()) {
    try {
      // dump throws on a string that is not valid UTF-8, which becomes ErrEncode before anything
      // is sent.
      x.body = body->dump();
    } catch (const json::exception&) {
      return std::unexpected(Failure(ErrEncode));
    }
  } else if (x.method != "GET" && x.method != "HEAD") {
    // A POST without JSON carries an empty body instead of an absent one.
    x.body.emplace();
  }
  auto res = send(ctx, x);
  if (!res) return std::unexpected(res.error());
  // Traced before the status is judged, so refusals appear in the trace as well; a transport
  // failure does not.
  trace(x.method, x.url, res->body.size());
  if (!success(res->status)) return std::unexpected(refusal(*res));
  // Without out the body is not looked at, so a 2xx answer that is no JSON still succeeds.
  if (!out) return {};
  // A body cut at the limit is no whole JSON text, so it fails here.
  json j = res->cut ? json(json::value_t::discarded) : jsontext::Parse(res->body);
  if (j.is_discarded()) return std::unexpected(unreadable(*res));
  *out = std::move(j);
  return {};
}

std::expected<Bytes, Failure> GetBytes(const Ctx& ctx, std::string_view address, std::string_view token,
                                       std::size_t max) {
  if (auto ok = CheckSecureURL(address); !ok) return std::unexpected(ok.error());
  exchange x;
  x.method = "GET";
  x.url = trimSpace(address);
  x.token = token;
  // One byte above max lets the size test below tell a reply of exactly max bytes from a longer
  // one: for 614400 up to 614401 bytes are read, and 614401 > 614400 fails.
  x.maxReply = max + 1;
  auto res = send(ctx, x);
  if (!res) return std::unexpected(res.error());
  trace(x.method, x.url, res->body.size());
  if (!success(res->status)) return std::unexpected(refusal(*res));
  if (res->body.size() > max)
    return std::unexpected(Failure(ErrTooLarge, fmt::format("the file is larger than {} bytes", max)));
  return Bytes{std::move(res->body), std::string(res->header("Content-Type"))};
}

std::expected<void, Failure> PostBytes(const Ctx& ctx, std::string_view address, std::string_view token,
                                       std::string_view contentType, std::string_view bytes, json* out) {
  if (auto ok = CheckSecureURL(address); !ok) return ok;
  exchange x;
  x.method = "POST";
  x.url = trimSpace(address);
  x.token = token;
  x.body = std::string(bytes);
  x.contentType = contentType;
  // Twice the default, because the body sent may be large.
  x.timeout = 60s;
  auto res = send(ctx, x);
  if (!res) return std::unexpected(res.error());
  if (!success(res->status)) return std::unexpected(refusal(*res));
  if (!out) return {};
  json j = res->cut ? json(json::value_t::discarded) : jsontext::Parse(res->body);
  if (j.is_discarded()) return std::unexpected(unreadable(*res));
  *out = std::move(j);
  return {};
}

std::expected<Me, Failure> WhoAmI(const Ctx& ctx, std::string_view token, std::string_view world) {
  json j;
  if (auto ok = Do(ctx, "GET", joinURL(world, "/api/me"), token, nullptr, &j); !ok) return std::unexpected(ok.error());
  return ParseMe(j);
}

std::expected<Me, Failure> ParseMe(const json& j) {
  if (!j.is_object()) return std::unexpected(Failure(ErrDecode));
  Me me;
  // Absent or null leaves dst as it is and counts as success; only another type gives false.
  auto text = [&](const json& o, const char* k, std::string& dst) -> bool {
    auto it = o.find(k);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    dst = it->get<std::string>();
    return true;
  };
  // Gathers the results of text; after the first false the && chains skip the remaining text
  // members. The other members return ErrDecode directly.
  bool ok = true;
  if (auto a = j.find("account"); a != j.end() && !a->is_null()) {
    if (!a->is_object()) return std::unexpected(Failure(ErrDecode));
    // dump keeps the JSON form: the number 7 gives 7, while the text u-7 keeps its quotes. A
    // missing id leaves the field empty.
    if (auto id = a->find("id"); id != a->end()) me.Account.ID = id->dump();
    ok = ok && text(*a, "username", me.Account.Username) && text(*a, "role", me.Account.Role);
  }
  ok = ok && text(j, "world", me.World);
  if (auto jn = j.find("joined"); jn != j.end() && !jn->is_null()) {
    if (!jn->is_boolean()) return std::unexpected(Failure(ErrDecode));
    me.Joined = jn->get<bool>();
  }
  auto p = j.find("player");
  // A missing player and a null one both come out as "null", so callers have one case to test.
  me.Player = p == j.end() ? "null" : p->dump();
  if (!ok) return std::unexpected(Failure(ErrDecode));
  return me;
}

std::expected<bool, Failure> Join(const Ctx& ctx, std::string_view token, int race, int zone,
                                  std::string_view world) {
  json body = {{"race", race}};
  if (zone > 0) body["zone"] = zone;
  auto ok = Do(ctx, "POST", joinURL(world, "/api/join"), token, &body, nullptr);
  if (ok) return true;
  // Having joined before is an outcome, not a failure: false with no error, while true means this
  // call joined.
  if (JoinedBefore(ok.error())) return false;
  return std::unexpected(ok.error());
}

bool JoinedBefore(const Failure& f) {
  const Error* e = f.api();
  // The test is case-sensitive and needs both parts: 409 "already_joined" matches, 409
  // "world_full" does not.
  return e && e->Status == 409 && e->Code.find("already") != std::string::npos;
}

}  // namespace qm::game
