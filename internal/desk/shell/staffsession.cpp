#include "internal/desk/shell/staffsession.h"

#include <utility>

#include "internal/desk/shell/timeshow.h"

namespace qm::desk {

void keepSuper(Game& g) {
  if (g.superKept) return;
  g.superKept = Game::keptSession{g.sess, g.me};
}

void restoreSuper(Game& g) {
  if (!g.superKept) return;
  g.sess = std::move(g.superKept->sess);
  g.me = std::move(g.superKept->me);
  g.superKept.reset();
  // The own account's time display, not the one of the account played.
  loadTimeChoice(g);
}

void switchToTest(Game& g, const std::string& testName, const std::string& login, const std::string& token,
                  const std::string& username, auth::Account account) {
  keepSuper(g);
  g.sess.LoginURL = login;
  g.sess.Token = token;
  g.sess.Username = username;
  if (!testName.empty()) {
    // A test account is never asked to accept the legal documents.
    account.LegalNeeded = false;
    account.LegalNeeds.reset();
  }
  g.me = std::move(account);
  g.testPlay = testName;
  loadTimeChoice(g);
  if (openWorldChooser) openWorldChooser(g);
}

void backToAdmin(Game& g) {
  const bool fromMenu = g.testFromMenu;
  g.testPlay.clear();
  g.testFromMenu = false;
  restoreSuper(g);
  if (!fromMenu && openConsoleScene)
    openConsoleScene(g);
  else if (openHomeScene)
    openHomeScene(g);
}

}  // namespace qm::desk
