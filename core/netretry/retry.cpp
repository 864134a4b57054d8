#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <strings.h>

#include "core/netretry/transport.h"

namespace qm::netretry {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::mutex defaultMu;
TransportPtr& defaultSlot() {
  static TransportPtr t = curlTransport();
  return t;
}

// Whether a failure may be met again by sending once more.
bool repeatable(const Request& req, const Error& e) {
  if (Clock::now() >= req.deadline || req.stop.stop_requested()) return false;
  switch (e.kind) {
    case Error::Kind::Cancelled:
    case Error::Kind::Certificate:
    case Error::Kind::Invalid:
    case Error::Kind::Timeout:  // the deadline bounds the whole request, so it has passed
      return false;
    case Error::Kind::Lookup:
    case Error::Kind::Dial:
      return true;  // never sent: any method
    case Error::Kind::Other:
      return idempotent(req.method) && !req.sink;
  }
  return false;
}

}  // namespace

std::string_view headerValue(const Headers& h, std::string_view name) {
  for (const auto& [k, v] : h) {
    if (sameName(k, name)) return v;
  }
  return {};
}

void Request::setHeader(std::string_view name, std::string_view value) {
  std::erase_if(headers, [&](const auto& kv) { return sameName(kv.first, name); });
  headers.emplace_back(std::string(name), std::string(value));
}

TransportPtr defaultTransport() {
  std::lock_guard lk(defaultMu);
  return defaultSlot();
}

void setDefaultTransport(TransportPtr t) {
  if (!t) return;
  std::lock_guard lk(defaultMu);
  defaultSlot() = std::move(t);
}

bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  if (d <= std::chrono::milliseconds::zero()) return true;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lk(mu);
  // wait_for with a stop token returns the predicate; it wakes at once on a stop request.
  cv.wait_for(lk, stop, d, [] { return false; });
  return !stop.stop_requested();
}

bool idempotent(std::string_view method) {
  return method.empty() || method == "GET" || method == "HEAD" || method == "OPTIONS";
}

std::expected<Response, Error> transport::RoundTrip(const Request& req) const {
  TransportPtr b = base ? base : defaultTransport();
  // Bodies are held whole in the request, so every request can be replayed
  // and each attempt sends the same bytes; a reply's sink cannot be rewound.
  for (size_t k = 0;; ++k) {
    auto r = b->RoundTrip(req);
    bool retriesLeft = k < waits.size();
    if (r) {
      if (!(retriesLeft && idempotent(req.method) && !req.sink && (r->status == 502 || r->status == 504))) return r;
    } else if (!(retriesLeft && repeatable(req, r.error()))) {
      return r;
    }
    // The wait never runs past the request's deadline.
    auto wait = waits[k];
    bool capped = false;
    if (req.deadline != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(req.deadline - Clock::now());
      if (left < wait) {
        wait = std::max(left, std::chrono::milliseconds::zero());
        capped = true;
      }
    }
    if (!sleep(wait, req.stop)) return std::unexpected(Error{Error::Kind::Cancelled, "the request was cancelled"});
    if (capped) return std::unexpected(Error{Error::Kind::Timeout, "timed out while waiting to retry the request"});
  }
}

TransportPtr Transport(TransportPtr base) { return std::make_shared<transport>(std::move(base)); }

std::expected<Response, Error> HTTPClient::Do(Request req) const {
  if (Timeout > std::chrono::milliseconds::zero()) req.deadline = std::min(req.deadline, Clock::now() + Timeout);
  TransportPtr t = Transport ? Transport : defaultTransport();
  return t->RoundTrip(req);
}

HTTPClient Client(std::chrono::milliseconds timeout) { return HTTPClient{timeout, Transport(nullptr)}; }

}  // namespace qm::netretry
