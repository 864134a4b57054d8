#include "internal/desk/shell/staffsession.h"

#include <chrono>
#include <thread>
#include <utility>

#include "core/auth/client.h"
#include "internal/desk/shell/build_info.h"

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
  const bool testing = !g.testPlay.empty();
  const std::string login = g.sess.LoginURL, token = g.sess.Token;
  g.testPlay.clear();
  g.testFromMenu = false;
  restoreSuper(g);
  // Leaving would leave the test account's session valid on the server: it
  // is ended in the background, its answer ignored either way.
  if (testing && !token.empty() && token != g.sess.Token) {
    std::thread([ticket = taskGroup::enter(g.tasks), login, token] {
      const auth::Client c{login, clientVersion};
      (void)c.Logout(auth::Ctx::withTimeout(std::chrono::seconds(10), ticket.stop()), token);
    }).detach();
  }
  if (!fromMenu && openConsoleScene)
    openConsoleScene(g);
  else if (openHomeScene)
    openHomeScene(g);
}

}  // namespace qm::desk
