// The local test peer, world side: a loopback world server for the client's
// world link. It serves one or more worlds on its own port, each under the
// path of its id ("/w1/api/me"), and the websocket "/ws?ticket=..." shared by
// them (the ticket names the world). Bearer tokens are the login side's
// session tokens, checked against the login side on every request. Tests
// script it through the member functions below (no control routes).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::peer {

// The account a session token belongs to, as the login side knows it.
struct WorldAccount {
  std::uint64_t id = 0;
  std::string username;
  std::map<std::string, int> roles;  // staff level by world id
};

struct WorldOptions {
  // The account of a live session token, or none.
  std::function<std::optional<WorldAccount>(const std::string& token)> verify;
  // The peer's clock in Unix ms (tickets expire by it).
  std::function<std::int64_t()> now;
  std::vector<std::string> worlds = {"w1"};  // the ids served
  std::int64_t ticketTTLms = 30000;          // a ticket is good once, for this long
  std::size_t readLimit = 1u << 20;          // the largest message a client may send
  bool quiet = false;                        // no log lines on stderr
};

class WorldServer {
 public:
  explicit WorldServer(WorldOptions opts);
  ~WorldServer();
  WorldServer(const WorldServer&) = delete;
  WorldServer& operator=(const WorldServer&) = delete;

  // Serves on 127.0.0.1:port (0: a free port) on a thread of its own.
  // Returns the port, or 0 when it cannot be bound.
  int start(int port);
  void stop();
  int port() const;

  // ---- scripting (tests) ----
  // The next client that asks for a ticket waits in a line of `places`
  // places: 202 answers with its place ("ticket"), "position" counting down,
  // "eta_seconds" and "retry_after", then the ticket. With placeInHeader the
  // place comes in the "X-QM-Ticket" header instead of the body.
  void queue(int places, std::int64_t retryAfter = 1, bool placeInHeader = false);
  // The next `times` ticket requests get exactly this answer.
  void scriptTicket(int status, nlohmann::json body, std::vector<std::pair<std::string, std::string>> headers = {},
                    int times = 1);
  // While on, orders are recorded but not answered.
  void stall(bool on);
  // Sends text as one text message to every open socket.
  void push(const std::string& text);
  // Sends a valid JSON message of `bytes` bytes to every open socket.
  void pushLarge(std::size_t bytes);
  // Closes every open socket's TCP connection, without a closing handshake.
  void killSockets();
  // Starts the closing handshake on every open socket (code, reason).
  void closeSockets(int code, const std::string& reason);

  // ---- what the clients did ----
  // The websocket messages received, oldest first, as sent.
  std::vector<std::string> received() const;
  // The HTTP requests served: {"method", "path", "headers"}; Authorization reads "(redacted)".
  nlohmann::json requests() const;
  // The closing handshakes clients started: {"code", "reason"}.
  nlohmann::json closes() const;
  int openSockets() const;
  // Waits until pred() holds (checked as state changes) or timeout passes.
  bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qm::peer
