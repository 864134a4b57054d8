#include "core/auth/client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <random>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/auth/pow.h"
#include "core/jsontext/parse.h"
#include "core/netretry/address.h"
#include "core/netretry/transport.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Reply bodies are read up to this many bytes; the rest is not read.
constexpr size_t maxReply = 1 << 20;
// Proofs of work solved in one call before a further demand is a refusal.
constexpr int maxProofs = 4;

// Body members that hold a secret of the player: a password or the
// credential made from it, an authenticator code, a reset or check token, a
// Google ticket or id token. A request that carries one is secret however it
// was called, so that no operation can forget to say so.
constexpr std::string_view secretMembers[] = {"password", "credential", "current_credential", "new_credential",
                                              "upgrade",  "code",       "token",              "ticket",
                                              "google_ticket", "id_token"};

bool carriesSecret(const nlohmann::json* body) {
  if (!body || !body->is_object()) return false;
  for (std::string_view k : secretMembers) {
    if (body->contains(k)) return true;
  }
  return false;
}

// The reply envelope: every key optional; a wrong type leaves the zero value.
struct envelope {
  std::string error, field, message, ticket, challenge;
  int64_t difficulty = 0;
  int64_t retryAfter = 0;
};

std::string text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t integer(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_unsigned()) {
    return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), std::numeric_limits<int64_t>::max()));
  }
  return it->is_number_integer() ? it->get<int64_t>() : 0;
}

envelope readEnvelope(const nlohmann::json& j) {
  envelope e;
  if (!j.is_object()) return e;
  e.error = text(j, "error");
  e.field = text(j, "field");
  e.message = text(j, "message");
  e.ticket = text(j, "ticket");
  e.challenge = text(j, "challenge");
  e.difficulty = integer(j, "difficulty");
  e.retryAfter = integer(j, "retry_after");
  return e;
}

// "Retry-After" as a whole number of seconds; anything else counts as 0.
int64_t retryAfterHeader(std::string_view v) {
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  return ec == std::errc() ? n : 0;
}

// The process-wide random source of the waits; one engine per thread keeps it
// safe to use from several tasks.
std::mt19937_64& rng() {
  thread_local std::mt19937_64 r{std::random_device{}()};
  return r;
}

}  // namespace

std::expected<std::string, Error> checkedURL(std::string_view base, std::string_view path, bool secret) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // A path that does not begin with "/" would run into the host name.
  if (!path.starts_with('/')) return std::unexpected(Error(ErrBadURL));
  std::string url = std::string(base) + std::string(path);
  auto parts = netretry::parseAddress(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return std::unexpected(Error(ErrBadURL));
  if (parts->scheme == "http" && secret && !netretry::loopbackHost(parts->host))
    return std::unexpected(Error(ErrInsecureURL));
  return url;
}

std::string APIError::text() const { return fmt::format("login server: {} {}: {}", Status, Code, Message); }

std::string Error::text() const {
  if (const APIError* e = api()) return e->text();
  return std::get<Local>(v_).text;
}

std::expected<void, Error> Client::do_(const Ctx& ctx, std::string_view method, std::string_view path,
                                       const nlohmann::json* body, std::string_view token,
                                       nlohmann::json* dest) const {
  // The body is encoded once; every attempt sends the same bytes.
  std::optional<std::string> encoded;
  if (body) {
    try {
      encoded = body->dump();
    } catch (const nlohmann::json::exception&) {
      // A body that does not encode (invalid UTF-8) is not sent.
    }
  }
  std::string m(method.empty() ? std::string_view("GET") : method);
  // Without a body the request carries an empty one; GET and HEAD carry none.
  if (!encoded && m != "GET" && m != "HEAD") encoded.emplace();

  // A saved sign-in travels as the token; the other secrets in the body.
  auto checked = checkedURL(BaseURL, path, !token.empty() || !GoogleConfirm.empty() || carriesSecret(body));
  if (!checked) return std::unexpected(checked.error());
  const std::string url = std::move(*checked);

  const auto giveUpAt = steady::now() + (Patience > 0ms ? Patience : std::chrono::milliseconds(120s));
  std::string ticket, proof;
  int proofs = 0;

  // One wait of the frame: refused at once when it would pass the patience;
  // ended early by the caller's context.
  auto wait = [&](std::chrono::milliseconds d) -> std::expected<void, Error> {
    auto now = steady::now();
    if (now + d > giveUpAt) return std::unexpected(Error(ErrGaveUp));
    // A wait that would outlast the caller's deadline ends the same way after
    // sleeping; the caller learns it at once.
    if (ctx.deadline != steady::time_point::max() && now + d > ctx.deadline) return std::unexpected(Error(ErrDeadline));
    bool slept = Sleep ? Sleep(d, ctx.stop) : netretry::sleepFor(d, ctx.stop);
    if (!slept || ctx.stop.stop_requested()) return std::unexpected(Error(ErrCanceled));
    return {};
  };

  netretry::HTTPClient fresh;
  if (!HTTP) fresh = netretry::Client(30s);
  const netretry::HTTPClient& http = HTTP ? *HTTP : fresh;

  for (;;) {
    if (ctx.stop.stop_requested()) return std::unexpected(Error(ErrCanceled));
    if (ctx.done()) return std::unexpected(Error(ErrDeadline));

    netretry::Request req;
    req.method = m;
    req.url = url;
    req.body = encoded;
    req.deadline = ctx.deadline;
    req.stop = ctx.stop;
    req.maxReply = maxReply;
    req.headers.emplace_back("Content-Type", "application/json");
    if (Version > 0) req.headers.emplace_back("X-QM-Client-Version", std::to_string(Version));
    if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    if (!GoogleConfirm.empty()) req.headers.emplace_back("X-Google-Confirm", GoogleConfirm);
    if (!ticket.empty()) req.headers.emplace_back("X-QM-Ticket", ticket);
    if (!proof.empty()) req.headers.emplace_back("X-QM-PoW", proof);

    // The transport times out by its own millisecond clock, which can end
    // a hair before ours reaches the deadline: a time-out of a request whose
    // deadline was the caller's (not the client's own time limit) is the
    // caller's deadline all the same.
    const bool callersDeadline = ctx.deadline != steady::time_point::max() &&
                                 (http.Timeout <= std::chrono::milliseconds::zero() || ctx.deadline <= steady::now() + http.Timeout);
    auto res = http.Do(std::move(req));
    if (!res) {
      const netretry::Error& e = res.error();
      if (e.kind == netretry::Error::Kind::Cancelled || ctx.stop.stop_requested()) {
        return std::unexpected(Error(ErrCanceled));
      }
      if (ctx.done() || (callersDeadline && e.kind == netretry::Error::Kind::Timeout))
        return std::unexpected(Error(ErrDeadline));
      return std::unexpected(Error(ErrNetwork, e.text));
    }

    // The bytes are parsed once, for the envelope and the caller's record.
    auto parsed = jsontext::Parse(res->body);
    envelope env = readEnvelope(parsed);

    int64_t secs = env.retryAfter;
    if (secs == 0) secs = retryAfterHeader(res->header("Retry-After"));
    auto clamped = std::chrono::milliseconds(std::clamp<int64_t>(secs, 1, 30) * 1000);

    std::string newTicket = env.ticket.empty() ? std::string(res->header("X-QM-Ticket")) : env.ticket;
    bool queued = res->status == 202 && !newTicket.empty();

    if (res->status >= 200 && res->status <= 299 && !queued) {
      if (!dest) return {};
      if (res->cut || parsed.is_discarded()) {
        if (!res->cut && jsontext::TooDeep(res->body))
          return std::unexpected(Error(ErrDecode, fmt::format("{}: it nests deeper than {} levels", ErrDecode.text, jsontext::MaxDepth)));
        return std::unexpected(Error(ErrDecode));
      }
      *dest = std::move(parsed);
      return {};
    }
    if (queued) {
      ticket = std::move(newTicket);
      if (auto w = wait(clamped); !w) return w;
      continue;
    }
    if (res->status == 403 && env.error == "pow_required" && proofs < maxProofs) {
      // The search is bounded by the caller's context and by the patience, so
      // an absurd difficulty cannot keep the task busy for ever.
      Ctx solving{std::min(ctx.deadline, giveUpAt), ctx.stop};
      auto sol = solvePoW(env.challenge, env.difficulty, solving);
      if (!sol) {
        if (sol.error().is(ErrDeadline) && !ctx.done()) return std::unexpected(Error(ErrGaveUp));
        return std::unexpected(sol.error());
      }
      proof = std::move(*sol);
      ++proofs;
      continue;
    }
    if (res->status == 429) {
      auto jitter = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 999)(rng()));
      if (auto w = wait(clamped + jitter); !w) return w;
      continue;
    }
    if (res->status == 503 && (env.error == "busy" || env.error == "overloaded" || env.error == "state_unavailable")) {
      int factor = std::uniform_int_distribution<int>(1, 2)(rng());
      if (auto w = wait(clamped * factor + 200ms); !w) return w;
      continue;
    }
    APIError e;
    e.Status = res->status;
    e.Code = std::move(env.error);
    e.Message = std::move(env.message);
    e.Field = std::move(env.field);
    return std::unexpected(Error(std::move(e)));
  }
}

}  // namespace qm::auth
