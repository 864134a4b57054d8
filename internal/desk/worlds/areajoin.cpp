// Joining a world at a castle area: read the chosen zone's grid, open the
// castle-area screen over the race picker, send the join at the confirmed
// area and enter the world through the update check.
#include <chrono>

#include "internal/desk/start/background.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using namespace std::chrono_literals;
using gridResult = std::expected<game::ZoneAreas, game::Failure>;

}  // namespace

// Runs the castle-area step of joining a world as background requests whose answers land in
// worldsScene. The first reads the zone's grid under the scene's busy flag; its answer clears the
// flag and either puts a screen into areas or leaves an error status. The screen then calls back
// through three functions for re-reading, joining and leaving. Re-read and join answers are
// matched against the current areas pointer, so one meant for a closed or replaced screen is
// dropped. A successful join empties areas before entering the world, while a failed one keeps the
// screen open for another choice.
void worldsScene::openAreaScreen(Game& g, int race, int64_t zone, const std::string& zoneName, const game::World& w) {
  if (busy) return;
  busy = true;
  setStatus(lang::OfF("Reading the map of %s...", zoneName), false);
  std::string token = g.sess.Token;
  inBackground<worldsScene, gridResult>(
      g, this, life, [token, zone, w] { return game::JoinAreas(game::Ctx::withTimeout(30s), token, zone, w); },
      [race, zone, w](Game& g, worldsScene& s, gridResult r) {
        s.busy = false;
        if (!r) return s.setStatus(lang::OfF("Could not read the map of the zone: %s", describe(r.error())), true);
        s.setStatus("", false);
        s.areas = s.newJoinAreaScreen(g, race, zone, w, std::move(*r));
      });
}

std::shared_ptr<areaScreen> worldsScene::newJoinAreaScreen(Game& g, int race, int64_t zone, const game::World& w,
                                                           game::ZoneAreas first) {
  // The callbacks below outlive this call. They capture a pointer because capturing the reference
  // by value would copy the Game itself.
  Game* gp = &g;
  auto screen = newAreaScreen(lang::T("areajoin.choose_your_castle_area"), false, nullptr, nullptr, nullptr,
                              std::move(first), areaNow);
  // The callbacks are stored in the screen, so a shared pointer captured in them would form a
  // cycle and keep the screen alive for good.
  std::weak_ptr<areaScreen> weak = screen;
  screen->refresh = [this, gp, zone, w, weak](areaScreen::completion done) {
    // Taken at every re-read, so a session token that changed while the screen was open is picked
    // up.
    std::string token = gp->sess.Token;
    inBackground<worldsScene, gridResult>(
        *gp, this, life, [token, zone, w] { return game::JoinAreas(game::Ctx::withTimeout(20s), token, zone, w); },
        [weak, done](Game&, worldsScene& s, gridResult r) {
          // Only the screen that asked hears the answer.
          if (auto sc = weak.lock(); sc && s.areas == sc) done(std::move(r));
        });
  };
  screen->found = [this, gp, race, zone, w, weak](game::Area a) {
    if (auto sc = weak.lock()) joinAt(*gp, race, zone, a, sc, w);
  };
  // Dropping areas can destroy the screen and this very function with it, so nothing may follow
  // the reset.
  screen->back = [this] { areas.reset(); };
  return screen;
}

void worldsScene::joinAt(Game& g, int race, int64_t zone, game::Area area, const std::shared_ptr<areaScreen>& screen,
                         const game::World& w) {
  std::string token = g.sess.Token;
  std::weak_ptr<areaScreen> weak = screen;
  using result = std::expected<bool, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life,
      [token, race, zone, area, w] { return game::JoinAt(game::Ctx::withTimeout(30s), token, race, zone, area, w); },
      [weak, w](Game& g, worldsScene& s, result r) {
        auto sc = weak.lock();
        if (!sc || s.areas != sc) return;
        // An answer that the account had joined already counts as joined (JoinAt says so).
        if (r) {
          s.areas.reset();
          return s.enterWorld(g, w);
        }
        // Undoes what the confirmation set. With busy left on, the buttons and Escape would stay
        // dead, and with sel left set the grid would stay locked behind the dialog.
        sc->busy = false;
        sc->sel.reset();
        sc->noticeBad = true;
        const game::Error* e = r.error().api();
        if (e && e->Code == "area_taken") {
          sc->notice = lang::T("areascreen.that_castle_area_is_no_longer_2");
          sc->next = {};
        } else {
          sc->notice = describe(r.error());
        }
      });
}

}  // namespace qm::desk
