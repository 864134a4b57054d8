// Shared set-up of the world chooser's tests: the local peer with its world
// side, the hooks the application would set (the play scene replaced by a
// stand-in that notes the world and the token it was entered with), an
// account signed in with its record loaded, and the chooser's helpers.
#pragma once

#include <string>

#include "internal/desk/shell/staffsession.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/desk/worlds/worlds.h"

namespace qm::desk::testing {

// A stand-in for the play scene, so that entering a world is seen without a link.
struct enteredWorld : scene {
  game::World w;
  std::string token;
  void draw(Game&, Image&) override {}
  void update(Game&) override {}
  const char* typeName() const override { return "enteredWorld"; }
};

class worldsTest : public signInTest {
 protected:
  void tunePeer(qm::peer::PeerOptions& o) override { o.worldPort = 0; }
  void SetUp() override {
    signInTest::SetUp();
    playSceneFor = [](Game& g, const game::World& w) -> std::unique_ptr<scene> {
      auto s = std::make_unique<enteredWorld>();
      s->w = w;
      s->token = g.sess.Token;
      return s;
    };
    openHomeScene = [](Game& g) { openHome(g); };
  }
  void TearDown() override {
    playSceneFor = nullptr;
    openHomeScene = nullptr;
    signInTest::TearDown();
  }
  // Signs in with the account record loaded, as the home hub leaves it.
  void as(const char* user, const char* password) {
    std::string t = signIn(user, password);
    auto me = client_.Me(ctx(), t);
    ASSERT_TRUE(me) << me.error().text();
    g.me = *me;
  }
  void size(int w, int h) {
    g.w = w;
    g.h = h;
    screen = canvas(w, h);
  }
  worldsScene& worlds() { return dynamic_cast<worldsScene&>(*g.current); }
  // Opens the chooser and waits for the list (and, for staff, the persona's view).
  void open(bool persona = false) {
    g.setScene(newWorldsScene(g));
    ASSERT_TRUE(drainUntil([&] { return !worlds().loading && (!persona || (worlds().pWorlds && !worlds().pJoining)); }));
  }
  std::size_t indexOf(const std::string& id) {
    for (std::size_t i = 0; i < worlds().worlds.size(); ++i)
      if (worlds().worlds[i].ID == id) return i;
    ADD_FAILURE() << id;
    return 0;
  }
  // The card of world id on the screen, the list scrolled first (as the
  // wheel would) so that the whole card is in view.
  rect cardOf(const std::string& id) {
    std::size_t i = indexOf(id);
    worldsScene& s = worlds();
    s.listScroll = 0;
    rect view = s.listView(g), r = s.cardRect(g, i);
    if (r.y + r.h > view.y + view.h) s.listScroll = r.y + r.h - (view.y + view.h);
    return s.cardRect(g, i);
  }
  void pressKey(engine::Key k) {
    keyJustHook = [k](engine::Key key) { return key == k; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
};

}  // namespace qm::desk::testing
