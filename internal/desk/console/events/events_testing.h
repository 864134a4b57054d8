// Shared set-up of the events room's tests against the local peer: the
// Worlds room's (a staff sign-in, a world opened, the peer's writes) with
// this room installed on top. Included by tests only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "internal/desk/console/events/install.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/layoutnotes.h"

namespace qm::desk::testing {

class eventsPeerTest : public worldsPeerTest {
 protected:
  void SetUp() override {
    worldsPeerTest::SetUp();
    installConsoleEvents();
  }
  void TearDown() override {
    layoutNotes = nullptr;
    worldsPeerTest::TearDown();
  }
  // Saves the picture of the next frame and gives the texts that frame drew.
  std::set<std::string> shotTexts(const char* name) {
    std::vector<layoutNote> notes;
    layoutNotes = &notes;
    shot(name);
    layoutNotes = nullptr;
    std::set<std::string> out;
    for (const layoutNote& n : notes)
      if (n.kind == layoutNote::text) out.insert(n.what);
    return out;
  }
};

}  // namespace qm::desk::testing
