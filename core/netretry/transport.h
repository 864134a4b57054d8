// The program's HTTP transport: one request record in, one reply record or a
// transport error out. Every request to the login server and the world
// servers goes through a transport; the process-wide one is libcurl, and
// wrappers (the header wrapper, the retrying transport) sit in front of it.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::netretry {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named name (letter case ignored), or "".
std::string_view headerValue(const Headers& h, std::string_view name);

// One HTTP request. Its body is held whole, so it can always be sent again.
struct Request {
  std::string method;  // "" means GET
  std::string url;     // "http" and "https" addresses only; redirects are never followed
  Headers headers;     // names and values may not hold CR, LF or NUL
  std::optional<std::string> body;  // none: no body; "" : an empty body (Content-Length: 0)
  // The request's time-out as a point in time; it bounds the exchange and,
  // under the retrying transport, every retry and wait too.
  Clock::time_point deadline = Clock::time_point::max();
  std::stop_token stop;                // the caller gave up: the exchange ends promptly
  size_t maxReply = size_t{16} << 20;  // reply body bytes read; the rest is not read
  // Where the reply body goes instead of Response::body, piece by piece as it
  // arrives, with the answer's status; maxReply still bounds the bytes in all.
  // Returning false ends the transfer there (the reply is then cut). A
  // transport that cannot stream may leave it unused and fill body instead,
  // so a caller treats a body it finds as one more piece. The retrying
  // transport repeats such a request only when it was never sent.
  std::function<bool(int status, std::string_view piece)> sink;

  std::string_view header(std::string_view name) const { return headerValue(headers, name); }
  // Sets the header name, replacing every earlier one of that name.
  void setHeader(std::string_view name, std::string_view value);
};

struct Response {
  int status = 0;
  Headers headers;  // of the final answer (never of a "100 Continue")
  std::string body;  // empty when the request's sink took it
  // The body was not read to its end: it was longer than maxReply (body
  // holds its first maxReply bytes), or the sink ended the transfer.
  bool cut = false;

  std::string_view header(std::string_view name) const { return headerValue(headers, name); }
};

// A transport failure. The text names the failure (and at most the host and
// port), never a header, the body or the path.
struct Error {
  enum class Kind {
    Invalid,      // the request could not be sent as given (address, scheme, header); never sent
    Lookup,       // the host name could not be resolved; never sent
    Dial,         // the connection could not be made; never sent
    Timeout,      // the request's deadline passed
    Cancelled,    // the request's stop token fired
    Certificate,  // the server's certificate was refused
    Other,        // anything else, possibly after the request was sent
  };
  Kind kind = Kind::Other;
  std::string text;
};

// An HTTP transport. RoundTrip may be called from several threads at once.
class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  virtual std::expected<Response, Error> RoundTrip(const Request& req) const = 0;
};
using TransportPtr = std::shared_ptr<const RoundTripper>;

// A new libcurl transport: one connection per request, TLS peers verified,
// no redirects, only http and https.
TransportPtr curlTransport();

// The process-wide transport, the libcurl one until replaced. Wrappers are put
// in front of it with setDefaultTransport(wrap(defaultTransport())).
TransportPtr defaultTransport();
void setDefaultTransport(TransportPtr t);

// Sleeps for d unless stop fires first; returns false when it fired.
bool sleepFor(std::chrono::milliseconds d, std::stop_token stop);

// The waits before the retries of the retrying transport (three retries, four
// attempts at most).
inline const std::vector<std::chrono::milliseconds> Waits{std::chrono::milliseconds(500),
                                                          std::chrono::milliseconds(1000),
                                                          std::chrono::milliseconds(2000)};

// GET, HEAD, OPTIONS, or no method (GET).
bool idempotent(std::string_view method);

// The retrying transport: repeats a request that met 502 or 504 or a
// repeatable network failure, waiting waits[k] before retry k+1. Only
// idempotent methods are repeated, except when the request was never sent (a
// failed name lookup or dial), which repeats any method; a request with a
// sink is repeated only then, as its sink may have taken part of a reply.
// Certificate failures, cancellations and requests past their deadline are
// never repeated.
class transport : public RoundTripper {
 public:
  explicit transport(TransportPtr base) : base(std::move(base)) {}
  std::expected<Response, Error> RoundTrip(const Request& req) const override;

  TransportPtr base;  // null: the process-wide transport at the time of each request
  std::vector<std::chrono::milliseconds> waits = Waits;
  // How a wait is made; tests replace it to run without real waits.
  std::function<bool(std::chrono::milliseconds, std::stop_token)> sleep = sleepFor;
};

// The retrying transport around base (null: the process-wide transport).
TransportPtr Transport(TransportPtr base);

// An HTTP client: a transport and a time-out applied to every request.
struct HTTPClient {
  std::chrono::milliseconds Timeout{0};  // 0 or less: none beyond the request's own deadline
  TransportPtr Transport;                // null: the process-wide transport

  // Sends req with its deadline cut to now + Timeout.
  std::expected<Response, Error> Do(Request req) const;
};

// An HTTP client with the time-out whose transport is the retrying transport
// over the process-wide transport.
HTTPClient Client(std::chrono::milliseconds timeout);

}  // namespace qm::netretry
