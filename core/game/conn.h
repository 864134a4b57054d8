// The websocket link to a world server: the ticket queue that lets a client
// in, and Conn, the open socket that knows the exact form of every message
// the client sends. One task reads; any number of tasks send and close.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/errors.h"

namespace qm::game {

// The read limit of one incoming message.
inline constexpr std::size_t ReadLimit = 8u << 20;

// How long Connect waits in the server's line before it gives up.
inline constexpr std::chrono::minutes LineLimit{15};

// The Error that ends a line that would outlast LineLimit.
Error queueTimeout();

// One incoming message: its "type" (empty when it is no JSON object or has
// none) and its bytes as they came.
struct Message {
  std::string Type;
  std::string Raw;
};

// The message of the bytes as they came, with its type looked up.
Message MessageOf(std::string raw);

class Conn {
 public:
  struct Impl;
  explicit Conn(std::unique_ptr<Impl> impl);
  ~Conn();  // closes the socket without the closing handshake
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Writes v as one JSON text message. Messages from several tasks go out
  // whole, one after another. Fails with ErrEncode (nothing sent), ErrClosed,
  // or ctx's end; a send cut off by ctx's end breaks the link, since half a
  // message cannot be taken back.
  std::expected<void, Failure> Send(const Ctx& ctx, const nlohmann::json& v);
  // Reads the next whole message. Fails with ErrClosed (either side closed,
  // also by Close from another task), ErrMessageTooBig, or ctx's end; the
  // link is then unusable.
  std::expected<Message, Failure> Read(const Ctx& ctx);

  // {"id": id, "op": op, fields...}. Fields must be an object (or null) and
  // may not hold "id" or "op" (ErrReservedField), so that the answer always
  // reaches the order that asked.
  std::expected<void, Failure> Command(const Ctx& ctx, int64_t id, std::string_view op, const nlohmann::json& fields);
  // {"op": "me"}; the server answers with a "me" message.
  std::expected<void, Failure> RequestMe(const Ctx& ctx);
  // {"op": "full_vision", "on": on}.
  std::expected<void, Failure> SetFullVision(const Ctx& ctx, bool on);
  // {"id": id, "op": "chunks", "want": [[cx, cy] or [cx, cy, version]...],
  // "drop": [[cx, cy]...]} ("drop" is [] when empty).
  std::expected<void, Failure> RequestChunks(const Ctx& ctx, int64_t id, const std::vector<std::vector<int64_t>>& want,
                                             const std::vector<std::array<int64_t, 2>>& drop);

  // Closes with status 1000 "bye" (waiting a few seconds at most for the
  // server's answer); a waiting Read then fails. Safe to call twice.
  void Close();
  // Whether the link has failed or been closed.
  bool closed() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The longest wait in line a QueueFunc is told of: a server's estimate
// beyond it says nothing more, and a caller may add to it without overflow.
inline constexpr int64_t QueueEtaMax = int64_t{366} * 24 * 3600;

// Called after each place-in-line answer with (position, eta in seconds,
// 0..QueueEtaMax), and with (0, 0) while the line itself is full. Runs on
// Connect's task.
using QueueFunc = std::function<void(int64_t position, int64_t etaSeconds)>;

// Knobs of Connect that tests turn; the defaults are the product's.
struct DialOptions {
  std::chrono::milliseconds Line = LineLimit;
  // How a wait in line is made; false when the stop token fired.
  std::function<bool(std::chrono::milliseconds, std::stop_token)> Sleep;
};

// Gets a ticket from world + "/api/ws-ticket", waiting in the server's line
// for up to 15 minutes, then opens the websocket at world's host with path
// "/ws?ticket=...". Fails with the secure-address rule's error before anything
// is sent, a transport failure, an Error (a refused ticket, or 503
// "queue_timeout"), ctx's end, or the dial's failure.
std::expected<std::shared_ptr<Conn>, Failure> Connect(const Ctx& ctx, std::string_view token, QueueFunc queue,
                                                      std::string_view world, const DialOptions& opts = {});

// The websocket address for world and ticket: scheme "wss" for an "https" or
// "wss" world and "ws" otherwise, the world's host and port, path "/ws" and
// the query "ticket=" with the ticket escaped. ErrBadURL when world does not parse.
std::expected<std::string, Failure> wsAddress(std::string_view world, std::string_view ticket);

// The wait before the next ticket attempt: retryAfter when not 0, else the
// "Retry-After" header when it is a whole number, else 1 s; kept in 1..30 s.
std::chrono::seconds ticketWait(int64_t retryAfter, std::string_view retryAfterHeader);

// The trace's summary of an outgoing message: its op, "view WxH cells" for a
// view, "?" without an op.
std::string summary(std::string_view message);

}  // namespace qm::game
