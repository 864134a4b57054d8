// The loopback HTTP server of the network code's tests: a cpp-httplib server
// on 127.0.0.1 with a free port, served from its own thread. A test sets its
// routes on srv, then calls start(). Included by tests only.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace qm::netretry::testing {

class loopbackServer {
 public:
  httplib::Server srv;
  int port = 0;

  loopbackServer() = default;
  loopbackServer(const loopbackServer&) = delete;
  loopbackServer& operator=(const loopbackServer&) = delete;
  ~loopbackServer() { stop(); }

  // Binds a free port of host (a loopback address) and serves until stop.
  // Returns the port, 0 when none could be bound.
  int start(const std::string& host = "127.0.0.1") {
    host_ = host;
    port = srv.bind_to_any_port(host);
    if (port <= 0) return 0;
    th_ = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
  }
  void stop() {
    srv.stop();
    if (th_.joinable()) th_.join();
  }
  // "http://host:port" followed by path.
  std::string url(std::string_view path = "") const {
    return "http://" + host_ + ":" + std::to_string(port) + std::string(path);
  }

 private:
  std::string host_ = "127.0.0.1";
  std::thread th_;
};

}  // namespace qm::netretry::testing
