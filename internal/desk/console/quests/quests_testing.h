// Shared set-up of the quests room's tests against the local peer: the
// Worlds room's (a staff sign-in, a world opened, the peer's writes) with
// the events room and this one installed on top, and the texts a frame
// draws. Included by tests only.
#pragma once

#include <string>
#include <vector>

#include "internal/desk/console/events/install.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/layoutnotes.h"

namespace qm::desk::testing {

class questsPeerTest : public worldsPeerTest {
 protected:
  void SetUp() override {
    worldsPeerTest::SetUp();
    installConsoleEvents();
    installConsoleQuests();
  }
  void TearDown() override {
    layoutNotes = nullptr;
    worldsPeerTest::TearDown();
  }
  // The texts one frame draws, in drawing order, each with its letters' box.
  std::vector<layoutNote> drawnTexts() {
    return ::qm::desk::testing::drawnTexts([&] { frame(); });
  }
  // How many times one frame draws the text t.
  int timesDrawn(const std::string& t) {
    int n = 0;
    for (const layoutNote& note : drawnTexts()) n += note.what == t;
    return n;
  }
};

}  // namespace qm::desk::testing
