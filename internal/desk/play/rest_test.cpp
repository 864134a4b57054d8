// The wording of failed world requests and the names of owner ids.
#include "internal/desk/play/rest.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/game/request.h"
#include "internal/desk/play/play_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

TEST(restMsg, RefusalsAndLocalFailuresReadAsSentences) {
  struct row {
    game::Failure err;
    std::string want;
  };
  const row rows[] = {
      {game::Error{409, "busy", "world: the castle is being moved"}, "The castle is being moved"},
      {game::Error{400, "bad", "world: "}, "Bad"},  // nothing left of the message: the code
      {game::Error{404, "not_found", ""}, "Not found"},
      {game::Error{502, "", ""}, "The world answered 502"},
      {game::Error{403, "x", "élan is needed."}, "Élan is needed."},  // no full stop added or taken
      {game::Failure(game::ErrNetwork, "game: the world server could not be reached: refused"),
       "The world could not be reached: game: the world server could not be reached: refused"},
  };
  for (const row& r : rows) EXPECT_EQ(restMsg(r.err), r.want) << r.want;
}

class nameOfTest : public testing::playTest {};

TEST_F(nameOfTest, FixedOwnersEmpiresAndAPlayerLookedUpOnce) {
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto keep = gameHandle;
  gameHandle = [asked](const game::Ctx&, std::string_view, int64_t id, std::string_view)
      -> std::expected<std::string, game::Failure> {
    ++*asked;
    return id == 77 ? std::string("Zeda") : std::string("?");
  };
  EXPECT_EQ(nameOf(*s, 0), "Nature");
  EXPECT_EQ(nameOf(*s, 4294967294), "The Ruined");
  EXPECT_EQ(nameOf(*s, 4026531841), "an empire");
  EXPECT_EQ(nameOf(*s, 4294967293), "an empire");
  EXPECT_EQ(nameOf(*s, 4026531840), "player 4026531840") << "one below the empires is a player";
  EXPECT_EQ(nameOf(*s, 77), "player 77");
  EXPECT_EQ(nameOf(*s, 77), "player 77");
  for (int i = 0; i < 5000 && !(s->owners.contains(77) && s->owners.contains(4026531840)); ++i) {
    std::this_thread::sleep_for(1ms);
    while (auto f = g.events->take()) f();
  }
  EXPECT_EQ(nameOf(*s, 77), "Zeda");
  EXPECT_EQ(asked->load(), 2) << "77 once, and the player one below the empires";
  gameHandle = keep;
}

class restProbe : public testing::playTest {};

// A reply the callers cannot read may mean a dead link, as a transport
// failure does: the scene looks at its link at once. The world's own refusal
// says the link is alive and asks for no look.
TEST_F(restProbe, AnUnreadableReplyProbesTheLinkARefusalDoesNot) {
  httplib::Server svr;
  svr.Get("/list", [](const httplib::Request&, httplib::Response& res) { res.set_content("[1, 2]", "application/json"); });
  svr.Get("/refused", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(R"({"error": "forbidden", "message": "world: no"})", "application/json");
  });
  const int port = svr.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serve([&] { svr.listen_after_bind(); });
  auto probes = std::make_shared<std::atomic<int>>(0);
  auto keep = gameWhoAmI;
  gameWhoAmI = [probes](const game::Ctx&, std::string_view, std::string_view) -> std::expected<game::Me, game::Failure> {
    ++*probes;
    return game::Me{};
  };
  s->w.URL = "http://127.0.0.1:" + std::to_string(port);
  s->token = "token";
  struct row {
    const char* path;
    int probesAfter;
  } rows[] = {{"/list", 1}, {"/refused", 1}};
  for (const row& r : rows) {
    bool done = false;
    rest(*s, "GET", r.path, nullptr, [&](const std::expected<nlohmann::json, game::Failure>& got) {
      EXPECT_FALSE(got) << r.path;
      done = true;
    });
    for (int i = 0; i < 10000 && !done; ++i) {
      std::this_thread::sleep_for(1ms);
      while (auto f = g.events->take()) f();
    }
    ASSERT_TRUE(done) << r.path;
    // A probe is started before the callback runs; wait until it is over.
    for (int i = 0; i < 10000 && (s->probing.load() || probes->load() < r.probesAfter); ++i)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(probes->load(), r.probesAfter) << r.path;
  }
  gameWhoAmI = keep;
  svr.stop();
  serve.join();
}

}  // namespace
}  // namespace qm::desk
