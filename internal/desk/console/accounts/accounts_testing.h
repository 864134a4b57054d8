// Shared set-up of the accounts room's tests against the local peer: the
// room installed on the console frame, the super administrator signed in,
// and clicks on the profile page's buttons scrolled into view. Included by
// tests only.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/kit/layoutnotes.h"

namespace qm::desk::testing {

// The same texts, each on its own line.
inline std::string textsOf(const std::function<void()>& draw) {
  std::string out;
  for (const layoutNote& n : drawnTexts(draw)) out += n.what + "\n";
  return out;
}
// Whether img shows colour c (each channel within tol) somewhere in box.
inline bool inkIn(const Image& img, rect box, RGBA c, int tol = 24) {
  for (int y = int(box.y); y < int(box.y + box.h); ++y)
    for (int x = int(box.x); x < int(box.x + box.w); ++x) {
      if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) continue;
      const auto p = img.at(x, y);
      if (std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol) return true;
    }
  return false;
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
