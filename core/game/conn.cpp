#include "core/game/conn.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/request.h"
#include "core/game/url.h"
#include "core/jsontext/parse.h"
#include "core/netretry/saturate.h"
#include "core/netretry/transport.h"

namespace qm::game {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using netretry::addSat;
using netretry::subSat;
using tcp = net::ip::tcp;
using json = nlohmann::json;
using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- the socket and its io thread ------------------------------------------------

// One websocket with an io thread of its own. Every operation on the stream
// runs on that thread (so the stream is never touched from two threads); the
// callers' tasks start an operation there and wait for its end or for their
// context's end, whichever comes first.
struct Conn::Impl {
  using Done = std::function<void(beast::error_code, std::size_t)>;

  net::io_context ioc;
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  tcp::resolver resolver{ioc};
  std::thread runner;

  std::timed_mutex sendMu;  // one outgoing message at a time
  std::mutex readMu;        // one reader at a time
  beast::flat_buffer rbuf;
  std::atomic<bool> broken{false};

  std::mutex closeMu;
  std::string closeText;  // the server's close code and reason, once known

  virtual ~Impl() = default;
  void begin() {
    runner = std::thread([this] { ioc.run(); });
  }
  // Ends every operation and joins the io thread. Each stream type calls it
  // in its destructor, before the stream goes.
  void shutdown() {
    if (!runner.joinable()) return;
    net::post(ioc, [this] { kill(); });
    work.reset();
    runner.join();
  }

  virtual void startConnect(const tcp::resolver::results_type& at, Done done) = 0;
  virtual void startTLS(const std::string& host, Done done) = 0;
  virtual void startHandshake(const std::string& host, const std::string& target,
                              std::vector<std::pair<std::string, std::string>> headers, Done done) = 0;
  virtual int declinedStatus() const = 0;
  virtual void startWrite(const std::string& text, Done done) = 0;
  virtual void startRead(Done done) = 0;
  virtual void startClose(Done done) = 0;
  // Closes the TCP socket: every pending operation ends at once.
  virtual void kill() = 0;

  // Starts op on the io thread and waits for it or for ctx's end. At ctx's
  // end the socket is killed and the wait goes on until the operation has
  // ended, so that nothing it uses goes away under it; cutOff tells.
  beast::error_code run(const Ctx& ctx, std::function<void(Done)> op, bool& cutOff) {
    struct state {
      std::mutex mu;
      std::condition_variable_any cv;
      bool done = false;
      beast::error_code ec;
    };
    auto st = std::make_shared<state>();
    net::post(ioc, [op = std::move(op), st] {
      op([st](beast::error_code ec, std::size_t) {
        std::lock_guard lk(st->mu);
        st->done = true;
        st->ec = ec;
        st->cv.notify_all();
      });
    });
    std::unique_lock lk(st->mu);
    auto pred = [&] { return st->done; };
    bool finished = ctx.deadline == steady::time_point::max() ? st->cv.wait(lk, ctx.stop, pred)
                                                               : st->cv.wait_until(lk, ctx.stop, ctx.deadline, pred);
    cutOff = !finished;
    if (!finished) {
      lk.unlock();
      net::post(ioc, [this] { kill(); });
      lk.lock();
      st->cv.wait(lk, pred);
    }
    return st->ec;
  }
};

namespace {

// The socket layer bound to the link's own io_context executor rather than
// the type-erased default: the same calls, with a fraction of the template
// instances (and of their names) to compile.
using lowStream = beast::basic_stream<tcp, net::io_context::executor_type, beast::unlimited_rate_policy>;

net::ssl::context& tlsContext() {
  // One context for every link: the system's certificate store, peers verified.
  static net::ssl::context* ctx = [] {
    auto* c = new net::ssl::context(net::ssl::context::tls_client);
    c->set_default_verify_paths();
    c->set_verify_mode(net::ssl::verify_peer);
    return c;
  }();
  return *ctx;
}

template <class Stream>
struct streamImpl final : Conn::Impl {
  Stream ws;
  ws::response_type declined;

  template <class... A>
  explicit streamImpl(A&&... a) : ws(ioc, std::forward<A>(a)...) {
    ws.read_message_max(ReadLimit);
    ws.text(true);
    begin();
  }
  ~streamImpl() override { shutdown(); }

  static constexpr bool tls = !std::is_same_v<Stream, ws::stream<lowStream>>;

  void startConnect(const tcp::resolver::results_type& at, Done done) override {
    beast::get_lowest_layer(ws).async_connect(at, [done](beast::error_code ec, const tcp::endpoint&) { done(ec, 0); });
  }
  void startTLS(const std::string& host, Done done) override {
    if constexpr (tls) {
      // The name is sent for the server to pick its certificate, and the
      // certificate must be issued to that name.
      if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), host.c_str())) {
        done(beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category()), 0);
        return;
      }
      ws.next_layer().set_verify_callback(net::ssl::host_name_verification(host));
      ws.next_layer().async_handshake(net::ssl::stream_base::client, [done](beast::error_code ec) { done(ec, 0); });
    } else {
      (void)host;
      done({}, 0);
    }
  }
  void startHandshake(const std::string& host, const std::string& target,
                      std::vector<std::pair<std::string, std::string>> headers, Done done) override {
    ws.set_option(ws::stream_base::decorator([headers = std::move(headers)](ws::request_type& req) {
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    ws.async_handshake(declined, host, target, [done](beast::error_code ec) { done(ec, 0); });
  }
  int declinedStatus() const override { return static_cast<int>(declined.result_int()); }
  void startWrite(const std::string& text, Done done) override {
    ws.async_write(net::buffer(text), [done](beast::error_code ec, std::size_t n) { done(ec, n); });
  }
  void startRead(Done done) override {
    ws.async_read(rbuf, [this, done](beast::error_code ec, std::size_t n) {
      if (ec == ws::error::closed) {
        std::lock_guard lk(closeMu);
        closeText = fmt::format("{} {}", static_cast<int>(ws.reason().code), std::string(ws.reason().reason.c_str()));
      }
      done(ec, n);
    });
  }
  void startClose(Done done) override {
    ws.async_close(ws::close_reason(ws::close_code::normal, "bye"), [done](beast::error_code ec) { done(ec, 0); });
  }
  void kill() override {
    beast::error_code ec;
    resolver.cancel();
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws).socket().close(ec);
  }
};

using plainImpl = streamImpl<ws::stream<lowStream>>;
using tlsImpl = streamImpl<ws::stream<beast::ssl_stream<lowStream>>>;

Failure closedFailure(std::string_view detail) {
  return Failure(ErrClosed, fmt::format("{}: {}", ErrClosed.text, detail));
}

void traceWS(std::string_view kind, std::string_view text, std::size_t n) {
  if (Trace) Trace(kind, text, n);
}

// ---- the ticket reply: lenient, every key optional ---------------------------------

std::string textOf(const json& j, const char* k) {
  auto it = j.is_object() ? j.find(k) : j.end();
  return j.is_object() && it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
int64_t intOf(const json& j, const char* k) {
  if (!j.is_object()) return 0;
  auto it = j.find(k);
  if (it == j.end()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX));
  return 0;
}

Failure transportFailure(const Ctx& ctx, const netretry::Error& e) {
  if (e.kind == netretry::Error::Kind::Cancelled || ctx.stop.stop_requested()) return Failure(ErrCanceled);
  if (ctx.done()) return Failure(ErrDeadline);
  return Failure(ErrNetwork, fmt::format("{}: {}", ErrNetwork.text, e.text));
}

std::expected<std::string, Failure> ticket(const Ctx& ctx, std::string_view token, const QueueFunc& queue,
                                           const std::string& base, const DialOptions& opts) {
  const auto lineEnd = steady::now() + opts.Line;
  const std::string url = base + "/api/ws-ticket";
  std::string place;
  for (;;) {
    if (ctx.done()) return std::unexpected(ctx.ended());
    netretry::Request req;
    req.method = "POST";
    req.url = url;
    req.body.emplace();
    req.deadline = ctx.deadline;
    req.stop = ctx.stop;
    req.maxReply = 65536;
    req.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    if (!place.empty()) req.headers.emplace_back("X-QM-Ticket", place);
    auto res = netretry::Client(30s).Do(std::move(req));
    if (!res) return std::unexpected(transportFailure(ctx, res.error()));
    if (Trace) Trace("http", "POST /api/ws-ticket", res->body.size());

    json j = jsontext::Parse(res->body);
    std::string got = textOf(j, "ticket");
    auto wait = std::chrono::milliseconds(ticketWait(intOf(j, "retry_after"), res->header("Retry-After")));

    if (res->status == 200 && !got.empty()) return got;
    if (res->status == 202) {
      if (!got.empty())
        place = std::move(got);
      else if (auto h = res->header("X-QM-Ticket"); !h.empty())
        place = h;
      if (queue) queue(intOf(j, "position"), std::clamp<int64_t>(intOf(j, "eta_seconds"), 0, QueueEtaMax));
    } else if (res->status == 503 && textOf(j, "error") == "busy") {
      if (queue) queue(0, 0);
    } else {
      return std::unexpected(Failure(Error{res->status, textOf(j, "error"), textOf(j, "message")}));
    }
    // The line gives up before a wait that would end past its limit, not after.
    if (steady::now() + wait > lineEnd) return std::unexpected(Failure(queueTimeout()));
    bool deadlineFirst = ctx.deadline != steady::time_point::max() && steady::now() + wait > ctx.deadline;
    if (deadlineFirst) wait = std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(ctx.deadline - steady::now()));
    bool slept = opts.Sleep ? opts.Sleep(wait, ctx.stop) : netretry::sleepFor(wait, ctx.stop);
    if (!slept || ctx.stop.stop_requested()) return std::unexpected(Failure(ErrCanceled));
    if (deadlineFirst) return std::unexpected(Failure(ErrDeadline));
  }
}

std::string hostForHeader(const URLParts& p) {
  return p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
}

std::expected<std::shared_ptr<Conn>, Failure> dial(const Ctx& ctx, const URLParts& world, const std::string& tkt) {
  const bool secure = world.scheme == "https" || world.scheme == "wss";
  const std::string port = !world.port.empty() ? world.port : secure ? "443" : "80";
  const std::string target = "/ws?ticket=" + queryEscape(tkt);
  std::string hostHeader = hostForHeader(world);
  if (!world.port.empty()) hostHeader += ":" + world.port;

  std::unique_ptr<Conn::Impl> impl;
  if (secure)
    impl = std::make_unique<tlsImpl>(tlsContext());
  else
    impl = std::make_unique<plainImpl>();
  Conn::Impl& m = *impl;

  bool cut = false;
  auto failed = [&](std::string_view step, beast::error_code ec) -> Failure {
    if (cut) return ctx.ended();
    // The words never hold the target: the ticket is in it.
    return Failure(ErrNetwork, fmt::format("{}: {}: {}", ErrNetwork.text, step, ec.message()));
  };

  tcp::resolver::results_type at;
  auto ec = m.run(
      ctx,
      [&](Conn::Impl::Done done) {
        m.resolver.async_resolve(world.host, port, [&at, done](beast::error_code e, tcp::resolver::results_type r) {
          at = std::move(r);
          done(e, 0);
        });
      },
      cut);
  if (ec || cut) return std::unexpected(failed("looking up " + world.host, ec));
  // A plain link was allowed because its host is this computer; the name
  // "localhost" is looked up like any other, so what it resolved to must be
  // this computer too, or the ticket would cross a network in the clear.
  if (!secure) {
    for (const auto& e : at) {
      if (!e.endpoint().address().is_loopback()) return std::unexpected(Failure(ErrInsecureURL));
    }
  }
  ec = m.run(ctx, [&](Conn::Impl::Done done) { m.startConnect(at, done); }, cut);
  if (ec || cut) return std::unexpected(failed(fmt::format("connecting to {}:{}", hostForHeader(world), port), ec));
  ec = m.run(ctx, [&](Conn::Impl::Done done) { m.startTLS(world.host, done); }, cut);
  if (ec || cut) return std::unexpected(failed("the secure connection", ec));
  // The opening request carries the client's headers like any request to
  // this server; asked for with the http form of the address, never the
  // target (the ticket is in it).
  std::vector<std::pair<std::string, std::string>> headers;
  if (HandshakeHeaders) headers = HandshakeHeaders((secure ? "https://" : "http://") + hostHeader + "/ws");
  ec = m.run(
      ctx, [&](Conn::Impl::Done done) { m.startHandshake(hostHeader, target, std::move(headers), done); }, cut);
  if (ec == ws::error::upgrade_declined && !cut)
    return std::unexpected(Failure(ErrNetwork, fmt::format("{}: the world server refused the link (HTTP {})",
                                                           ErrNetwork.text, m.declinedStatus())));
  if (ec || cut) return std::unexpected(failed("the websocket handshake", ec));
  return std::make_shared<Conn>(std::move(impl));
}

}  // namespace

// ---- Conn -----------------------------------------------------------------------

Error queueTimeout() {
  return Error{503, "queue_timeout", "The game stayed too busy to take you in. Please try again later."};
}

Conn::Conn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Conn::~Conn() = default;

bool Conn::closed() const { return impl_->broken.load(); }

std::expected<void, Failure> Conn::Send(const Ctx& ctx, const json& v) {
  std::string text;
  try {
    text = v.dump();
  } catch (const json::exception&) {
    return std::unexpected(Failure(ErrEncode));
  }
  Impl& m = *impl_;
  if (m.broken) return std::unexpected(Failure(ErrClosed));
  // Waiting for the turn to write is bounded by the deadline as well.
  std::unique_lock<std::timed_mutex> turn(m.sendMu, std::defer_lock);
  if (ctx.deadline == steady::time_point::max())
    turn.lock();
  else if (!turn.try_lock_until(ctx.deadline))
    return std::unexpected(Failure(ErrDeadline));
  if (ctx.done()) return std::unexpected(ctx.ended());
  if (m.broken) return std::unexpected(Failure(ErrClosed));
  traceWS("ws-out", summary(text), text.size());
  bool cut = false;
  auto ec = m.run(ctx, [&](Impl::Done done) { m.startWrite(text, done); }, cut);
  if (!ec && !cut) return {};
  // Half a message cannot be taken back: the link is broken either way.
  m.broken = true;
  net::post(m.ioc, [&m] { m.kill(); });
  if (cut) return std::unexpected(ctx.ended());
  return std::unexpected(closedFailure(ec.message()));
}

std::expected<Message, Failure> Conn::Read(const Ctx& ctx) {
  Impl& m = *impl_;
  std::lock_guard one(m.readMu);
  if (m.broken) {
    std::lock_guard lk(m.closeMu);
    return std::unexpected(m.closeText.empty() ? Failure(ErrClosed) : closedFailure(m.closeText));
  }
  bool cut = false;
  auto ec = m.run(ctx, [&](Impl::Done done) { m.startRead(done); }, cut);
  if (cut || ec) {
    m.broken = true;
    net::post(m.ioc, [&m] { m.kill(); });
    if (cut) return std::unexpected(ctx.ended());
    if (ec == ws::error::message_too_big) return std::unexpected(Failure(ErrMessageTooBig));
    if (ec == ws::error::closed) {
      std::lock_guard lk(m.closeMu);
      return std::unexpected(closedFailure(m.closeText));
    }
    return std::unexpected(closedFailure(ec.message()));
  }
  Message msg = MessageOf(beast::buffers_to_string(m.rbuf.data()));
  m.rbuf.consume(m.rbuf.size());
  traceWS("ws-in", msg.Type, msg.Raw.size());
  return msg;
}

std::expected<void, Failure> Conn::Command(const Ctx& ctx, int64_t id, std::string_view op, const json& fields) {
  if (!fields.is_null() && !fields.is_object()) return std::unexpected(Failure(ErrBadFields));
  if (fields.is_object() && (fields.contains("id") || fields.contains("op")))
    return std::unexpected(Failure(ErrReservedField));
  json m = json::object();
  m["id"] = id;
  m["op"] = op;
  if (fields.is_object())
    for (auto it = fields.begin(); it != fields.end(); ++it) m[it.key()] = it.value();
  return Send(ctx, m);
}

std::expected<void, Failure> Conn::RequestMe(const Ctx& ctx) { return Send(ctx, json{{"op", "me"}}); }

std::expected<void, Failure> Conn::SetFullVision(const Ctx& ctx, bool on) {
  return Send(ctx, json{{"op", "full_vision"}, {"on", on}});
}

std::expected<void, Failure> Conn::RequestChunks(const Ctx& ctx, int64_t id, const std::vector<std::vector<int64_t>>& want,
                                                 const std::vector<std::array<int64_t, 2>>& drop) {
  json w = json::array(), d = json::array();
  for (auto& c : want) w.push_back(c);
  for (auto& c : drop) d.push_back({c[0], c[1]});
  return Send(ctx, json{{"id", id}, {"op", "chunks"}, {"want", w}, {"drop", d}});
}

void Conn::Close() {
  Impl& m = *impl_;
  if (m.broken.exchange(true)) return;
  // The closing handshake is a courtesy; a server that does not answer
  // within a few seconds gets its socket closed anyway.
  bool cut = false;
  m.run(Ctx::withTimeout(3s), [&](Impl::Done done) { m.startClose(done); }, cut);
  net::post(m.ioc, [&m] { m.kill(); });
}

// ---- Connect and its helpers ---------------------------------------------------------

std::expected<std::shared_ptr<Conn>, Failure> Connect(const Ctx& ctx, std::string_view token, QueueFunc queue,
                                                      std::string_view world, const DialOptions& opts) {
  std::string base(world);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (auto ok = CheckSecureURL(base); !ok) return std::unexpected(ok.error());
  auto parts = parseURL(base);
  if (!parts) return std::unexpected(Failure(ErrBadURL));
  auto t = ticket(ctx, token, queue, base, opts);
  if (!t) return std::unexpected(t.error());
  return dial(ctx, *parts, *t);
}

std::expected<std::string, Failure> wsAddress(std::string_view world, std::string_view tkt) {
  auto p = parseURL(world);
  if (!p) return std::unexpected(Failure(ErrBadURL));
  std::string scheme = p->scheme == "https" || p->scheme == "wss" ? "wss" : "ws";
  std::string out = scheme + "://" + hostForHeader(*p);
  if (!p->port.empty()) out += ":" + p->port;
  return out + "/ws?ticket=" + queryEscape(tkt);
}

std::chrono::seconds ticketWait(int64_t retryAfter, std::string_view header) {
  int64_t s = retryAfter;
  if (s == 0 && !header.empty() && header.find_first_not_of("0123456789") == std::string_view::npos) {
    auto [p, ec] = std::from_chars(header.data(), header.data() + header.size(), s);
    if (ec == std::errc::result_out_of_range) s = INT64_MAX;
    else if (ec != std::errc()) s = 0;
  }
  if (s == 0) s = 1;
  return std::chrono::seconds(std::clamp<int64_t>(s, 1, 30));
}

std::string summary(std::string_view message) {
  json j = json::parse(message, nullptr, false);
  std::string op = textOf(j, "op");
  if (op.empty()) return "?";
  if (op == "view")
    return fmt::format("view {}x{} cells", addSat<int64_t>(subSat(intOf(j, "x2"), intOf(j, "x")), 1),
                       addSat<int64_t>(subSat(intOf(j, "y2"), intOf(j, "y")), 1));
  return op;
}

}  // namespace qm::game
