// The selection beyond the held map and the owners' names. A selected
// entity that leaves the chunks the client holds keeps its last known copy,
// refreshed with "entity" every 2 s while the server knows it and every
// 10 s once it said it does not. Owner names are asked once per id.
#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/map_state.h"
#include "core/game/player.h"
#include "core/game/request.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/rest.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using namespace std::chrono_literals;

namespace {

constexpr auto farEvery = 2s, farGoneEvery = 10s;
constexpr auto handleTimeout = 15s;

}  // namespace

std::function<std::expected<std::string, game::Failure>(const game::Ctx&, std::string_view, int64_t, std::string_view)>
    gameHandle = [](const game::Ctx& ctx, std::string_view token, int64_t id, std::string_view world) {
      return game::PlayerHandle(ctx, token, id, world);
    };

std::optional<game::Entity> playScene::selectedEntity() const {
  if (sel == 0) return std::nullopt;
  if (auto e = m->Get(sel)) return e;
  if (far.id == sel && far.have()) return *far.e;
  return std::nullopt;
}

bool playScene::selectedOffScreen() const { return sel != 0 && !m->Get(sel) && far.id == sel && far.have(); }

void playScene::followSelection() {
  if (sel == 0) {
    far = {};
    return;
  }
  if (auto e = m->Get(sel)) {
    far = {};
    far.id = sel;
    far.e = std::make_shared<game::Entity>(std::move(*e));
    return;
  }
  if (far.id != sel) {
    far = {};
    far.id = sel;
  }
  const auto now = playClock::now();
  if (far.busy || now - far.asked < farEvery || (!far.gone.empty() && now - far.asked < farGoneEvery)) return;
  far.busy = true;
  far.asked = now;
  const int64_t id = sel;
  command("entity", nlohmann::json{{"entity", id}}, [this, id](const game::Result& r) {
    if (far.id != id) return;
    far.busy = false;
    if (r.OK) {
      nlohmann::json d = jsontext::Parse(r.Data);
      game::Entity e;
      if (d.is_object() && d.contains("entity") && game::decodeEntity(d["entity"], e, "entity").empty() && e.ID == id) {
        far.e = std::make_shared<game::Entity>(std::move(e));
        far.gone.clear();
      }
    } else if (r.Error == "not_found") {
      far.gone = lang::Text("selfar.it_is_not_on_the_screen_2");
    }
  });
}

void playScene::learnOwner(int64_t owner) {
  if (isEmpireOwner(owner)) return;
  if (owners.contains(owner) || asked.contains(owner)) return;
  asked.insert(owner);
  spawn([this, owner](std::stop_token st) {
    auto h = gameHandle(game::Ctx::withTimeout(handleTimeout, st), token, owner, w.URL);
    std::string name = h ? *h : lang::T("scene_play.player_d", owner);
    postUI([this, owner, name = std::move(name)] { owners[owner] = name; });
  });
}

}  // namespace qm::desk
