#include "internal/desk/shell/staffsession.h"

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
}

void backToAdmin(Game& g) {
  g.testPlay.clear();
  g.testFromMenu = false;
  restoreSuper(g);
  if (openHomeScene) openHomeScene(g);
}

}  // namespace qm::desk
