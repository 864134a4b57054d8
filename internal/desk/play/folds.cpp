// Folded sections, kept on the player's record and on the server ("set_fold").
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"

namespace qm::desk {

bool folded(playScene& s, const std::string& key) {
  auto p = s.player();
  return p && std::find(p->Folds.begin(), p->Folds.end(), key) != p->Folds.end();
}

void setFolded(playScene& s, const std::string& key, bool on) {
  auto p = s.player();
  if (!p || folded(s, key) == on) return;
  // The link's reader replaces the whole record on each "me", so the UI
  // thread is the only writer of this list; the lock guards the pointer.
  {
    std::lock_guard lk(s.mu);
    if (on) {
      p->Folds.push_back(key);
    } else {
      std::vector<std::string> rest;
      for (const std::string& k : p->Folds)
        if (k != key) rest.push_back(k);
      p->Folds = std::move(rest);
    }
  }
  s.command("set_fold", {{"text", key}, {"n", on ? 1 : 0}}, nullptr);
}

}  // namespace qm::desk
