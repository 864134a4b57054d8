// The play scene's rules catalog: loaded once per connection on a task of
// its own, retried until the world server answers, and localised on the UI
// thread. Failures are not shown: the panels that need the catalog show
// nothing of it until it is there.
#include <chrono>
#include <memory>

#include "core/game/catalog.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using namespace std::chrono_literals;

std::chrono::milliseconds catalogRetryWait = 5s;

namespace {
constexpr auto catalogTimeout = 20s;
}  // namespace

void playScene::startCatalogLoader() {
  if (catalogLoading_.exchange(true)) return;  // the running one loads it
  if (!spawn([this](std::stop_token st) {
        loadCatalog(st);
        catalogLoading_.store(false);
      }))
    catalogLoading_.store(false);
}

void playScene::loadCatalog(std::stop_token st) {
  for (;;) {
    auto c = game::LoadCatalog(game::Ctx::withTimeout(catalogTimeout, st), w);
    if (c) {
      auto loaded = std::make_shared<game::Catalog>(std::move(*c));
      postUI([this, loaded] {
        loaded->Localize([](int64_t id, const std::string& en) { return lang::ObjName(id, en); },
                         [](int64_t id, const std::string& en) { return lang::ObjDesc(id, en); });
        cat = loaded;
        // The build menu's pictures, decoded aside before it first shows them.
        if (auto me = player()) decodePicturesAside(*this, buildPictureAsks(*loaded, me->Race));
      });
      return;
    }
    if (st.stop_requested() || !sleepFor(catalogRetryWait)) return;
  }
}

}  // namespace qm::desk
