// The world server's inner state, shared by its route and socket files.
#pragma once

#include "world.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace qm::peer {

namespace wnet = boost::asio;
namespace whttp = boost::beast::http;
using HttpRequest = whttp::request<whttp::string_body>;
using HttpResponse = whttp::response<whttp::string_body>;

class wsSession;

struct WorldServer::Impl {
  WorldOptions opts;
  wnet::io_context ioc;
  std::optional<wnet::ip::tcp::acceptor> acceptor;
  std::thread thread;
  int port = 0;

  struct Ticket {
    std::uint64_t account = 0;
    std::string world;
    std::int64_t expires = 0;
  };
  struct Place {
    std::uint64_t account = 0;
    int left = 0;
  };
  struct Scripted {
    int status = 200;
    nlohmann::json body;
    std::vector<std::pair<std::string, std::string>> headers;
    int times = 1;
  };

  mutable std::mutex mu;  // guards everything below up to `sockets`
  mutable std::condition_variable changed;
  std::map<std::string, Ticket> tickets;
  std::map<std::string, Place> places;
  int linePlaces = 0;
  std::int64_t lineRetry = 1;
  bool lineHeader = false;
  std::vector<Scripted> ticketScripts;
  std::map<std::pair<std::string, std::uint64_t>, nlohmann::json> players;  // by world and account
  bool stalled = false;
  std::vector<std::string> received;
  nlohmann::json requests = nlohmann::json::array();
  nlohmann::json closes = nlohmann::json::array();
  int open = 0;

  // Touched on the io thread only.
  std::vector<std::weak_ptr<wsSession>> sockets;

  void seed();
  void accept();
  // An HTTP route's answer (world.cpp).
  HttpResponse handle(const HttpRequest& req);
  // Takes a ticket: it must exist and not have expired; it is gone after.
  std::optional<Ticket> takeTicket(const std::string& ticket);
  // The answer to one websocket message from who, or none.
  std::optional<std::string> answer(const Ticket& who, const std::string& text);
  void record(const HttpRequest& req);
  void log(std::string_view method, std::string_view target, int status) const;
  // Runs f on the io thread for each open socket.
  void eachSocket(std::function<void(wsSession&)> f);
};

// Starts serving one accepted connection (world_ws.cpp).
void serveConnection(WorldServer::Impl& w, wnet::ip::tcp::socket s);

// A text of Beast's (its own string view type) as a standard view.
template <class S>
std::string_view sv(const S& s) {
  return std::string_view(s.data(), s.size());
}

// The path of target, without its query.
std::string_view pathOf(std::string_view target);
// The value of key in target's query, percent-decoded; empty when absent.
std::string queryValue(std::string_view target, std::string_view key);

}  // namespace qm::peer
