// Shared set-up of the items room's tests against the local peer: the
// Worlds room's (a staff sign-in, a world opened, the peer's writes) with
// the events, quests and items rooms installed on top, and the texts a frame
// drew. Included by tests only.
#pragma once

#include <string>
#include <vector>

#include "internal/desk/console/events/install.h"
#include "internal/desk/console/items/install.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/layoutnotes.h"

namespace qm::desk::testing {

class itemsPeerTest : public worldsPeerTest {
 protected:
  void SetUp() override {
    worldsPeerTest::SetUp();
    installConsoleEvents();
    installConsoleQuests();
    installConsoleItems();
  }
  void TearDown() override {
    layoutNotes = nullptr;
    worldsPeerTest::TearDown();
  }
  // The texts drawn in one frame, each on its own line.
  std::string texts() {
    std::string out;
    for (const layoutNote& n : drawnTexts()) out += n.what + "\n";
    return out;
  }
  // Where one frame drew the text t last (a pop-up draws over the page
  // under it, which may show the same line).
  rect boxOf(const std::string& t) {
    rect at{};
    for (const layoutNote& n : drawnTexts())
      if (n.what == t) at = n.box;
    return at;
  }

 private:
  std::vector<layoutNote> drawnTexts() {
    return ::qm::desk::testing::drawnTexts([&] { frame(); });
  }
};

}  // namespace qm::desk::testing
