// Shared set-up of the Worlds room's tests against the local peer: the room
// installed on the console frame, a staff sign-in that opens the Worlds
// tab, a world chosen, the open question confirmed and the peer's record of
// accepted writes. Included by tests only.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/layoutnotes.h"

namespace qm::desk::testing {

class worldsPeerTest : public consolePeerTest {
 protected:
  void SetUp() override {
    consolePeerTest::SetUp();
    installRoomsBelow();
    installConsoleWorlds();
  }
  // The rooms between the frame and this one that a test needs.
  virtual void installRoomsBelow() {}
  // Signs in as the home hub does before the console opens: the account
  // record, with its roles, is the Game's.
  void as(const char* login, const char* password, const char* secret) {
    signInConsole(login, password, secret);
    auto me = client_.Me(ctx(), g.sess.Token);
    ASSERT_TRUE(me) << me.error().text();
    g.me = *me;
    ASSERT_TRUE(idle());
    console().openTab(tabWorlds);
    ASSERT_TRUE(idle());
  }
  void asSigrid() { as("sigrid", kSigridPassword, kSigridSecret); }
  worldsTab& worlds() { return *console().worlds; }
  void openWorld(const std::string& id) {
    worlds().open(console(), id, true);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(worlds().detail) << worlds().err;
  }
  // Confirms the open question as its button would.
  void confirmModal() {
    ASSERT_TRUE(kit.modal);
    kit.modal->finish(true);
    ASSERT_TRUE(idle());
  }
  // The texts one frame draws, each on its own line, in drawing order.
  std::string drawnText() {
    std::string out;
    for (const layoutNote& n : drawnNotes()) out += n.what + "\n";
    return out;
  }
  // That one frame draws each of lines as a line of its own, in this order.
  void expectDrawn(const std::vector<std::string>& lines) {
    const std::string t = "\n" + drawnText();
    std::size_t from = 0;
    for (const std::string& l : lines) {
      const std::size_t at = t.find("\n" + l + "\n", from);
      EXPECT_NE(at, std::string::npos) << "not drawn (in this order): " << l << "\n" << t;
      if (at != std::string::npos) from = at + 1;
    }
  }
  // Where one frame first drew the text t (the top one of a list's rows);
  // an empty box when it drew no such text.
  rect drawnAt(const std::string& t) {
    for (const layoutNote& n : drawnNotes())
      if (n.what == t) return n.box;
    return {};
  }
  // The writes the peer accepted, oldest first.
  nlohmann::json writes() {
    auto r = ctl_->Get("/__peer/admin/writes");
    return r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
  }

 private:
  std::vector<layoutNote> drawnNotes() {
    return ::qm::desk::testing::drawnTexts([&] { frame(); });
  }
};

}  // namespace qm::desk::testing
