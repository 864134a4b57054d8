#include "internal/desk/shell/staffsession.h"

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
  // The staff account's own time display comes back with it.
  loadTimeChoice(g);
}

void backToAdmin(Game& g) {
  g.testPlay.clear();
  g.testFromMenu = false;
  restoreSuper(g);
  if (openHomeScene) openHomeScene(g);
}

}  // namespace qm::desk
