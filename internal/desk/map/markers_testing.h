// A play scene for the map's marker, guard and relation tests: no link, the
// orders it sends kept in a list and answered by hand, a rules catalog with
// castle radius 5 and padding 3, and ada's record with her castle at (6, 6).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/orders.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/map/install.h"
#include "internal/desk/play/play_testing.h"

namespace qm::desk::testing {

class mapLayerTest : public playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    nlohmann::json fields;
  };
  std::vector<sent> out;

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    installMapDrawing();
    // These pictures are about the marks and outlines: no fog over them.
    mapDraw.drawFog = {};
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    s->sendFn = [this](int64_t id, std::string_view op, const nlohmann::json& f) {
      out.push_back({id, std::string(op), f});
    };
    auto cat = std::make_shared<game::Catalog>();
    cat->Book.Castle.Radius = 5;
    cat->Book.Castle.Padding = 3;
    cat->Objects[99].Role = "castle";
    cat->index();
    s->cat = cat;
    auto me = std::make_shared<game::Player>();
    me->ID = 1001;
    me->Handle = "ada";
    me->Castles = {game::XY{6, 6, 0}};
    s->me = me;
    s->cx = 6, s->cy = 6, s->cell = 48;
  }
  void TearDown() override {
    resetPlayHooks();
    playTest::TearDown();
  }
  void drain() {
    while (auto f = g.events->take()) f();
  }
  void snapshot(const nlohmann::json& ents, const nlohmann::json& visible = nullptr) {
    ASSERT_TRUE(s->m->Apply(
        "snapshot", nlohmann::json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
    if (!visible.is_null()) {
      ASSERT_TRUE(s->m->Apply(
          "vision", nlohmann::json{{"type", "vision"}, {"rect", {0, 0, 255, 255}}, {"visible", visible}}.dump()));
    }
  }
  // Answers order id with data (ok) or the refusal code.
  void answer(int64_t id, const nlohmann::json& data, const std::string& refusal = "") {
    nlohmann::json r = {{"type", "result"}, {"id", id}, {"ok", refusal.empty()}};
    if (refusal.empty()) r["data"] = data;
    else r["error"] = refusal;
    s->onResult(r.dump());
    drain();
  }
  // The order path's end of a send that failed.
  void failSend(int64_t id) {
    s->pending->resolve(game::localFailure(id, game::CodeNotSent, game::MsgNotSent));
    drain();
  }
  size_t count(std::string_view op) const {
    size_t n = 0;
    for (const sent& o : out) n += o.op == op;
    return n;
  }
  // The map pass into a fresh picture of the window.
  void mapFrame() {
    tick([&] {
      captureClick();
      img = canvas(g.w, g.h);
      s->drawMap(g, img, mapRectN(g));
      endFrame();
    });
  }
  // The map pass, and in the isometric view (whose pass draws only the
  // placeholder ground here) this room's layers over it in the pass's order
  // with its radii, 0.36 of the tile's width and height.
  void layersFrame() {
    mapFrame();
    if (!s->iso) return;
    tick([&] {
      const rect R = mapRectN(g);
      for (auto* l : {&mapDraw.drawRelationOutlines, &mapDraw.drawRuinedGuards}) slot(*l, *s, g, img, R);
      const double rx = 0.36 * isoScale * s->cell, ry = rx / 2;
      std::vector<game::Entity> all;
      s->m->Each([&](game::Entity e) { all.push_back(std::move(e)); });
      for (const auto& e : all)
        if (e.Class == "unit" && e.Move) slot(mapDraw.drawUnitRing, *s, img, e, R, rx, ry);
      for (const auto& e : all)
        if (e.Class == "reservation") slot(mapDraw.drawMarkerRing, *s, img, e, R, rx, ry);
      for (const auto& e : all)
        if (e.Class == "reservation") slot(mapDraw.drawMarkerTop, *s, img, e, R, rx, ry);
      endFrame();
    });
  }
  static void mapShot(const Image& im, const std::string& name) { saveShot(im, "map/" + name); }
};

}  // namespace qm::desk::testing
