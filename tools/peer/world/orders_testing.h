// The peer's world side over a real socket for its own tests: one player's
// socket into w1 that sends an order and reads up to its result, and a
// fixture with the peer started and ada signed in.
#pragma once

#include "credential_testing.h"
#include "crypto.h"
#include "peer.h"
#include "world/server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fstream>
#include <memory>
#include <string>

namespace qm::peer {

using json = nlohmann::json;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

inline constexpr const char* kOrdersGraceSecret = "3YVMDFXAEWK4G44426SSC2DK7VKQASHF";

// One player's socket into w1.
class orderSocket {
 public:
  orderSocket(int port, const std::string& token) {
    httplib::Client world("127.0.0.1", port);
    auto t = world.Post("/w1/api/ws-ticket", {{"Authorization", "Bearer " + token}}, "", "application/json");
    if (!t || t->status != 200) return;
    const std::string ticket = json::parse(t->body).value("ticket", "");
    tcp::resolver resolver(ioc_);
    boost::asio::connect(sock_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    sock_.handshake("127.0.0.1", "/ws?ticket=" + ticket);
    open_ = true;
  }
  ~orderSocket() {
    beast::error_code ec;
    if (open_) sock_.close(ws::close_code::normal, ec);
  }
  bool open() const { return open_; }
  // Sends the order and reads up to its result; the player record pushed
  // last on the way is kept in me.
  json order(const std::string& op, json fields) {
    fields["id"] = ++id_;
    fields["op"] = op;
    sock_.write(boost::asio::buffer(fields.dump()));
    for (;;) {
      beast::flat_buffer buf;
      beast::error_code ec;
      sock_.read(buf, ec);
      if (ec) return json{{"read", ec.message()}};
      json r = json::parse(beast::buffers_to_string(buf.data()), nullptr, false);
      if (r.value("type", "") == "me") me = r["player"];
      if (r.value("type", "") == "result" && r.value("id", 0) == id_) return r;
    }
  }
  json record() {
    sock_.write(boost::asio::buffer(json{{"op", "me"}}.dump()));
    for (;;) {
      beast::flat_buffer buf;
      sock_.read(buf);
      json r = json::parse(beast::buffers_to_string(buf.data()), nullptr, false);
      if (r.value("type", "") == "me") return r["player"];
    }
  }
  json me;

 private:
  boost::asio::io_context ioc_;
  ws::stream<tcp::socket> sock_{ioc_};
  int id_ = 0;
  bool open_ = false;
};

// The id of the catalog's kind of that name ("Human King"), so a test says
// what it trains or places rather than a number; 0 for a name it lacks.
inline std::int64_t catalogId(const std::string& name) {
  std::ifstream in(std::string(QM_PEER_FIXTURES) + "/catalog.json");
  const json c = json::parse(in, nullptr, false);
  if (c.is_object() && c.contains("objects") && c["objects"].is_array())
    for (const json& o : c["objects"])
      if (o.value("name", "") == name) return o.value("id", std::int64_t{0});
  return 0;
}

class WorldOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = std::make_unique<Peer>(PeerOptions{.fixtures = QM_PEER_FIXTURES, .control = true, .quiet = true, .worldPort = 0});
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    ada_ = std::make_unique<orderSocket>(peer_->worldPort(), signIn("ada", "correct horse battery staple"));
    ASSERT_TRUE(ada_->open());
  }
  void TearDown() override {
    ada_.reset();
    peer_->stop();
  }
  std::string signIn(const std::string& login, const std::string& password, const std::string& code = "") {
    return signInToken(peer_->port(), login, password, code);
  }
  // One HTTP call to the world server as the bearer of token; status 0 and
  // a null body when nothing answered, a discarded body when it is not JSON.
  struct answer {
    int status = 0;
    json body;
  };
  answer call(const std::string& token, const std::string& method, const std::string& path, const json& body = {}) {
    httplib::Client w("127.0.0.1", peer_->worldPort());
    if (rawPaths_) w.set_url_encode(false);  // the paths go as written, "+" for a space
    const httplib::Headers h{{"Authorization", "Bearer " + token}};
    auto r = method == "GET" ? w.Get("/w1" + path, h) : w.Post("/w1" + path, h, body.dump(), "application/json");
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  void setAccount(const std::string& login, const json& set) {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Post("/__peer/account", json{{"username", login}, {"set", set}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }
  // Sign-ins that take the authenticator steps one before now, now and one
  // after need them all in the peer's window: when less than `room` ms of the
  // step are left, the peer's clock (both sides) moves on to just past the
  // next step's start, as waiting that long would, without the wait.
  void roomInStep(std::int64_t room = 10000) {
    const std::int64_t left = 30000 - peer_->nowMs() % 30000;
    if (left >= room) return;
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Post("/__peer/clock", json{{"advance_ms", left + 50}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }
  std::unique_ptr<Peer> peer_;
  std::unique_ptr<orderSocket> ada_;
  bool rawPaths_ = false;  // call sends its paths without encoding them
};

}  // namespace qm::peer
