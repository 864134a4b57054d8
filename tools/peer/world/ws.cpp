// The world server's connections: HTTP requests, and the websocket that a
// ticket opens. Everything here runs on the world server's one io thread.
#include "world/impl.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/core.h>

#include <chrono>
#include <deque>

namespace qm::peer {

namespace beast = boost::beast;
namespace wws = beast::websocket;
using tcp = wnet::ip::tcp;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Takes connections from accept() into an httpSession that answers requests in turn, and hands the
// stream to a wsSession when an upgrade brings a valid ticket. A websocket message goes through
// answerGuarded, and the resulting Outbox through dispatch to the send queues of the sockets it
// names. The sockets map holds weak pointers; a session lives as long as a pending handler holds
// it. That map and the queues have no lock and belong to the io thread, so other threads enter
// through post or eachSocket. State shared with them is guarded by mu.
class wsSession : public std::enable_shared_from_this<wsSession> {
 public:
  wsSession(WorldServer::Impl& w, beast::tcp_stream&& s, WorldServer::Impl::Ticket who)
      : w_(w), ws_(std::move(s)), who_(std::move(who)), wait_(ws_.get_executor()) {}

  // Must be called on an object already held by a shared_ptr, as shared_from_this needs one. The
  // handshake is recorded before it is accepted, so it stays on record even if accepting fails;
  // such a session is never counted as open.
  void start(HttpRequest req) {
    {
      // The client's identity headers, for tests to check; none is required.
      json headers = json::object();
      for (const char* name : {"User-Agent", "X-QM-Device", "X-QM-Hw", "X-QM-Client-Kind"})
        if (auto f = req.find(name); f != req.end()) headers[name] = std::string(f->value());
      std::lock_guard lk(w_.mu);
      sid_ = w_.nextSid++;
      w_.handshakes.push_back({{"account", who_.account}, {"world", who_.world}, {"headers", headers}});
      w_.changed.notify_all();
    }
    ws_.read_message_max(w_.opts.readLimit);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->opened();
    });
  }

  // Records the text and queues it. Once closing has begun, or while the server is silenced, the
  // text is dropped without being recorded.
  void send(std::string text) {
    if (closing_) return;
    std::chrono::steady_clock::time_point due;
    {
      std::lock_guard lk(w_.mu);
      if (w_.silenced) return;
      // Keeps the record at 10000 texts at most by dropping the oldest.
      if (w_.sent.size() >= 10000) w_.sent.erase(w_.sent.begin());
      w_.sent.push_back(text);
      w_.changed.notify_all();
      // The due time is fixed now, so a later change of the lag does not touch messages already
      // queued.
      due = std::chrono::steady_clock::now() + w_.lag;
    }
    out_.push_back({due, std::move(text)});
    // A stream allows one write at a time. If one is running or waiting for its due time, its
    // handler goes on to this message.
    if (!writing_) write();
  }
  // Ends the connection without a closing handshake and without sending what is queued. The
  // pending read then fails, and onRead does the bookkeeping.
  void kill() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }
  // The closing handshake goes after the messages already queued: a close
  // may not overlap a write on one stream.
  void close(int code, std::string reason) {
    // The first close wins; a later code and reason are ignored.
    if (closing_) return;
    closing_ = true;
    closeCode_ = code;
    closeReason_ = std::move(reason);
    if (!writing_) startClose();
  }

 private:
  void startClose() {
    ws_.async_close(wws::close_reason(static_cast<wws::close_code>(closeCode_), closeReason_),
                    [self = shared_from_this()](beast::error_code) {});
  }
  void opened() {
    // Registered before the greeting is sent, since dispatch finds the socket by its sid.
    w_.sockets[sid_] = weak_from_this();
    Outbox greeting;
    {
      std::lock_guard lk(w_.mu);
      ++w_.open;
      greeting = w_.openedL(sid_, who_);
      w_.changed.notify_all();
    }
    // Outside the lock, because send() takes mu itself.
    w_.dispatch(greeting);
    read();
  }
  void read() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }
  void onRead(beast::error_code ec) {
    // Any read error ends the session: it leaves both maps, the open count from opened() is taken
    // back, and no new read is started.
    if (ec) {
      w_.sockets.erase(sid_);
      std::lock_guard lk(w_.mu);
      // A closing handshake the client began: its code and reason.
      if (ec == wws::error::closed && !closing_)
        w_.closes.push_back({{"code", static_cast<int>(ws_.reason().code)}, {"reason", std::string(ws_.reason().reason.c_str())}});
      w_.socks.erase(sid_);
      --w_.open;
      w_.changed.notify_all();
      return;
    }
    std::string text = beast::buffers_to_string(buf_.data());
    // Empties the buffer; otherwise the next message would be appended to this one.
    buf_.consume(buf_.size());
    w_.dispatch(w_.answerGuarded(sid_, text));
    // The next read starts after the replies are queued, so orders on one socket are handled one
    // at a time and in order.
    read();
  }
  void write() {
    // Set during the wait for a due time as well, so that send() only queues meanwhile and does
    // not start a second write.
    writing_ = true;
    // A lagging server keeps the message until it is due.
    if (out_.front().first > std::chrono::steady_clock::now()) {
      wait_.expires_at(out_.front().first);
      wait_.async_wait([self = shared_from_this()](beast::error_code) {
        // Clearing the due time makes the next write() send the message without comparing clocks
        // again. Messages behind it keep their place, even if they fall due earlier.
        self->out_.front().first = {};
        self->write();
      });
      return;
    }
    ws_.text(true);
    // The buffer points into the front entry, which therefore stays in the queue until the write
    // is done. Adding at the back of a deque does not move it.
    ws_.async_write(wnet::buffer(out_.front().second), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->out_.pop_front();
      if (ec) {
        // After a failed write the remaining messages are given up.
        self->out_.clear();
        self->writing_ = false;
        return;
      }
      if (!self->out_.empty()) return self->write();
      self->writing_ = false;
      // The queue is empty now, so a close() that arrived during the writing can start its
      // handshake.
      if (self->closing_) self->startClose();
    });
  }

  WorldServer::Impl& w_;
  wws::stream<beast::tcp_stream> ws_;
  WorldServer::Impl::Ticket who_;
  std::uint64_t sid_ = 0;
  beast::flat_buffer buf_;
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> out_;  // when due, what
  bool writing_ = false;
  bool closing_ = false;  // the server began the closing handshake
  int closeCode_ = 1000;
  std::string closeReason_;
  // Built from the executor of ws_, so it has to be declared after it: members are initialised in
  // order of declaration.
  wnet::steady_timer wait_;  // a lagging message's due time
};

namespace {

// Serves one HTTP connection as a loop of read, onRead and write, until an error, a scripted drop,
// an upgrade or a response without keep-alive ends it.
class httpSession : public std::enable_shared_from_this<httpSession> {
 public:
  httpSession(WorldServer::Impl& w, tcp::socket s) : w_(w), stream_(std::move(s)) {}
  void read() {
    // A parser reads one message, so each request gets a new one, while buf_ stays because it may
    // already hold bytes of the next request.
    parser_.emplace();
    // 1 MiB. A larger body arrives in onRead as an error, and the connection ends without an
    // answer.
    parser_->body_limit(1u << 20);
    stream_.expires_after(30s);
    whttp::async_read(stream_, buf_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

 private:
  void onRead(beast::error_code ec) {
    if (ec || w_.offline) return shut();
    HttpRequest req = parser_->release();
    // Upgrades branch off before the request handler and are recorded and logged in upgrade().
    if (wws::is_upgrade(req)) return upgrade(std::move(req));
    auto res = w_.handleGuarded(req);
    if (!res) {
      // A scripted drop: the connection ends without an answer.
      w_.log(sv(req.method_string()), sv(req.target()), 0);
      return shut();
    }
    // Held in a member because the asynchronous write, perhaps held back for a while, needs it
    // after this method has returned.
    res_ = std::move(*res);
    w_.log(sv(req.method_string()), sv(req.target()), res_.result_int());
    res_.keep_alive(req.keep_alive());
    res_.prepare_payload();
    // A scripted slow answer: made now, written when the test releases it.
    if (w_.takeHold(req)) return w_.keepBack([self = shared_from_this()] { self->write(); });
    write();
  }

  void write() {
    whttp::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || !self->res_.keep_alive()) return self->shut();
      self->read();
    });
  }

  void upgrade(HttpRequest req) {
    w_.record(req);
    std::optional<WorldServer::Impl::Ticket> who;
    // A ticket is taken only on the path "/ws"; on another path it is left untouched and the
    // answer is 401.
    if (pathOf(sv(req.target())) == "/ws") who = w_.takeTicket(queryValue(sv(req.target()), "ticket"));
    if (!who) {
      res_ = HttpResponse{whttp::status::unauthorized, req.version()};
      res_.set(whttp::field::content_type, "application/json");
      res_.body() = json{{"error", "bad_ticket"}, {"message", "The ticket is unknown, used or expired."}}.dump();
      res_.keep_alive(false);
      res_.prepare_payload();
      w_.log(sv(req.method_string()), sv(req.target()), 401);
      whttp::async_write(stream_, res_, [self = shared_from_this()](beast::error_code, std::size_t) { self->shut(); });
      return;
    }
    w_.log(sv(req.method_string()), sv(req.target()), 101);
    // The stream still carries the 30 second limit of the HTTP read, which would otherwise cut off
    // the websocket.
    stream_.expires_never();
    // The stream moves to the new session, so this object must not use it again.
    std::make_shared<wsSession>(w_, std::move(stream_), std::move(*who))->start(std::move(req));
  }

  // Closes the sending side only; the socket itself closes when the session is destroyed.
  void shut() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  WorldServer::Impl& w_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  std::optional<whttp::request_parser<whttp::string_body>> parser_;
  HttpResponse res_;
};

}  // namespace

// The session keeps itself alive from here through the handler of its first read.
void serveConnection(WorldServer::Impl& w, tcp::socket s) { std::make_shared<httpSession>(w, std::move(s))->read(); }

void WorldServer::Impl::accept() {
  acceptor->async_accept([this](beast::error_code ec, tcp::socket s) {
    if (!ec && offline) {
      // A server that is gone: the connection ends before a byte is read.
      beast::error_code ignored;
      s.shutdown(tcp::socket::shutdown_both, ignored);
      s.close(ignored);
    } else if (!ec) {
      serveConnection(*this, std::move(s));
    }
    // Accepts again after an error or while offline too; closing the acceptor ends the chain.
    if (acceptor->is_open()) accept();
  });
}

// May be called from another thread: the work is posted and runs later on the io thread, so the
// caller returns before f has run. Entries of ended sessions are removed first.
void WorldServer::Impl::eachSocket(std::function<void(wsSession&)> f) {
  wnet::post(ioc, [this, f = std::move(f)] {
    std::erase_if(sockets, [](const auto& e) { return e.second.expired(); });
    for (auto& [sid, wp] : sockets)
      if (auto s = wp.lock()) f(*s);
  });
}

// For the io thread only. Messages to a socket that is gone are skipped, and the order in the
// Outbox is kept, so a text listed before a close is still sent.
void WorldServer::Impl::dispatch(const Outbox& out) {
  for (auto& o : out) {
    auto it = sockets.find(o.sid);
    if (it == sockets.end()) continue;
    auto s = it->second.lock();
    if (!s) continue;
    if (o.close)
      s->close(o.code, o.reason);
    else
      s->send(o.text);
  }
}

void WorldServer::Impl::post(Outbox out) {
  if (out.empty()) return;
  wnet::post(ioc, [this, out = std::move(out)] { dispatch(out); });
}

void WorldServer::Impl::tick() {
  // Set again after each round, so rounds never overlap and lie at least 50 ms apart. A cancelled
  // timer ends them.
  ticker->expires_after(50ms);
  ticker->async_wait([this](beast::error_code ec) {
    if (ec) return;
    Outbox out;
    {
      // What is due is collected under one lock and sent after its release, because send() locks
      // mu again.
      std::lock_guard lk(mu);
      out = arriveDueL(false);
      for (auto& o : housesDoneL()) out.push_back(std::move(o));
      for (auto& o : jobsDoneL()) out.push_back(std::move(o));
      for (auto& o : payoutsDueL()) out.push_back(std::move(o));
    }
    dispatch(out);
    tick();
  });
}

void WorldServer::push(const std::string& text) {
  impl_->eachSocket([text](wsSession& s) { s.send(text); });
}

void WorldServer::pushLarge(std::size_t bytes) {
  constexpr std::string_view head = R"({"type":"pad","pad":")", tail = R"("})";
  // The frame around the padding takes 23 bytes: 100 asked for gives 77 of padding. A smaller size
  // than the frame gives none, where the unsigned subtraction would wrap round.
  std::size_t pad = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0;
  std::string text = std::string(head) + std::string(pad, 'x') + std::string(tail);
  impl_->eachSocket([text](wsSession& s) { s.send(text); });
}

void WorldServer::killSockets() {
  impl_->eachSocket([](wsSession& s) { s.kill(); });
}

void WorldServer::offline(bool on) {
  // Set before the sockets are killed, so a client that reconnects at once is turned away.
  // Switching it off lets new connections in but restores none.
  impl_->offline = on;
  if (on) killSockets();
}

void WorldServer::closeSockets(int code, const std::string& reason) {
  // Unlike killSockets, this lets messages already queued go out before the closing handshake.
  impl_->eachSocket([code, reason](wsSession& s) { s.close(code, reason); });
}

}  // namespace qm::peer
