// Shared set-up of the accounts room's tests against the local peer: the
// room installed on the console frame, the super administrator signed in,
// and clicks on the profile page's buttons scrolled into view. Included by
// tests only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/kit/layoutnotes.h"

namespace qm::desk::testing {

// The texts that draw drew (one frame, as a rule), each on its own line.
inline std::string textsOf(const std::function<void()>& draw) {
  std::vector<layoutNote> notes;
  layoutNotes = &notes;
  draw();
  layoutNotes = nullptr;
  std::string out;
  for (const layoutNote& n : notes)
    if (n.kind == layoutNote::text) out += n.what + "\n";
  return out;
}

class accountsPeerTest : public consolePeerTest {
 protected:
  void SetUp() override {
    consolePeerTest::SetUp();
    installConsoleAccounts();
    signInConsole("sigrid", kSigridPassword, kSigridSecret);
    ASSERT_TRUE(idle());
  }
  usersTab& users() { return *console().users; }
  // A button of the profile page, scrolled into view, or of a pop-up or tab.
  void pressOn(const std::string& note) { pressIn("u.prof", note); }
};

}  // namespace qm::desk::testing
