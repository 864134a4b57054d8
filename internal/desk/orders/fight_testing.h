// A play scene for the attack, move, demolish and keeper tests: no link, the orders it sends
// kept in a list and answered by hand, a small rules catalog (ada's human
// units, a potionist, a keeper, a gate and a castle) and ada's record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/orders.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/orders/shade.h"
#include "internal/desk/play/play_testing.h"

namespace qm::desk::testing {

class fightTest : public orderListTest {
 protected:
  void SetUp() override {
    orderListTest::SetUp();
    auto cat = std::make_shared<game::Catalog>();
    auto obj = [&](int64_t id, const char* name, const char* kind, const char* role) {
      game::CatObject& o = cat->Objects[id];
      o.ID = id, o.Name = name, o.NameEN = name, o.Kind = kind, o.Role = role, o.Race = 3;
    };
    obj(76, "Militia", "unit", "infantry");
    obj(78, "Bowman", "unit", "archer");
    obj(85, "Potionist", "unit", "potionist");
    obj(87, "Ancient Keeper", "unit", "keeper");
    obj(99, "Keep", "building", "castle");
    obj(102, "House", "building", "house");
    obj(112, "Gate", "building", "gate");
    obj(1, "Tree", "nature", "tree");
    cat->index();
    s->cat = cat;
    auto me = std::make_shared<game::Player>();
    me->ID = 1001;
    me->Handle = "ada";
    s->me = me;
    s->cx = 10, s->cy = 10, s->cell = 48;
    kit.recording = true;
  }
  // The world model holds ents; with visible, only those cell rectangles are seen.
  void snapshot(const nlohmann::json& ents, const nlohmann::json& visible = nullptr) {
    ASSERT_TRUE(s->m->Apply("snapshot",
                            nlohmann::json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
    if (!visible.is_null()) {
      ASSERT_TRUE(s->m->Apply(
          "vision", nlohmann::json{{"type", "vision"}, {"rect", {0, 0, 255, 255}}, {"visible", visible}}.dump()));
    }
  }
  // Answers order id with data, or refuses it with code and the extra members.
  void answer(int64_t id, const nlohmann::json& data, const std::string& refusal = "",
              const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json r = {{"type", "result"}, {"id", id}, {"ok", refusal.empty()}};
    if (refusal.empty()) r["data"] = data;
    else r["error"] = refusal;
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    s->onResult(r.dump());
    drain();
  }
  // Answers the last order with raw text as its data.
  void answerRaw(const std::string& rawData) {
    s->onResult(R"({"type":"result","id":)" + std::to_string(out.back().id) + R"(,"ok":true,"data":)" + rawData + "}");
    drain();
  }
  size_t count(std::string_view op) const {
    size_t n = 0;
    for (const sent& o : out) n += o.op == op;
    return n;
  }
  // Presses the open dialog's button with that label; false when there is none.
  bool press(const std::string& label) {
    if (!s->dlg) return false;
    auto d = s->dlg;
    for (auto& b : d->buttons)
      if (b.label == label) {
        s->dlg.reset();
        if (b.fn) b.fn();
        drain();
        return true;
      }
    return false;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> l;
    if (s->dlg)
      for (auto& b : s->dlg->buttons) l.push_back(b.label);
    return l;
  }
  // One frame of the action column at (20, 20), 320 x 680, drawn by draw,
  // with the open dialog over it; a click at the centre of the control
  // labelled click (drawn the frame before) when one is named.
  void column(const std::function<void(panel&)>& draw, const std::string& click = "") {
    int mx = 0, my = 0;
    bool press = false;
    if (!click.empty() && kit.noted.contains(click)) {
      const rect r = kit.noted.at(click);
      mx = int(r.x + r.w / 2), my = int(r.y + r.h / 2), press = true;
    }
    kit.noted.clear();
    frame(mx, my, press, [&] {
      fillRect(img, 0, 0, g.w, g.h, colPanel);
      panel p;
      p.s = &*s;
      p.me = s->me;
      p.clip = {20, 20, 320, 680};
      p.dst = subImg(img, engine::IntRect{20, 20, 340, 700});
      p.x = 34, p.w = 292, p.y = 30;
      draw(p);
      if (s->dlg) s->drawDialog(g, img);
    });
    drain();
  }
  bool shown(const std::string& label) const { return kit.noted.contains(label); }

  // The open dialog drawn over an empty frame, saved under orders/.
  void dialogShot(const std::string& name) {
    tick([&] {
      img = canvas(g.w, g.h);
      s->drawDialog(g, img);
      endFrame();
    });
    saveShot(img, "orders/" + name);
  }
};

// A picture of every shade of a gradient, so that a blend over it shows any
// difference of its formula, unlike one flat colour.
inline Image gradientCanvas(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 5 + x / 3), p[2] = uint8_t(x ^ y), p[3] = 255;
    }
  return Image::fromRGBA(w, h, px);
}

// How far apart two pictures of one size are: the colour channels that
// differ, those more than 2 levels apart, and the most (alpha left out: the
// screen's is not shown).
struct apart {
  size_t differ = 0, overTwo = 0, channels = 0;
  int most = 0;
};
inline apart channelsApart(const Image& a, const Image& b) {
  const std::vector<uint8_t> pa = a.readPixels(), pb = b.readPixels();
  if (pa.size() != pb.size()) return {SIZE_MAX, SIZE_MAX, 0, 255};
  apart r;
  for (size_t i = 0; i < pa.size(); ++i) {
    if (i % 4 == 3) continue;
    ++r.channels;
    const int d = std::abs(int(pa[i]) - int(pb[i]));
    r.differ += d != 0, r.overTwo += d > 2, r.most = std::max(r.most, d);
  }
  return r;
}

// A shade drawn over a gradient of w × h twice (the second frame copies what
// was kept; onKept looks at it), then once with kept shades off: how far the
// kept frame lies from the straight one.
inline apart keptShadeApart(int w, int h, const std::function<void(Image&)>& shade,
                            const std::function<void(const Image&)>& onKept) {
  const Image under = gradientCanvas(w, h);
  auto frame = [&] {
    Image im = Image::create(w, h);
    im.drawImage(under, {});
    shade(im);
    return im;
  };
  frame();
  const Image kept = frame();
  onKept(kept);
  setKeptShades(false);
  const Image straight = frame();
  setKeptShades(true);
  return channelsApart(kept, straight);
}

// A shade kept over a gradient of w × h with its alpha worked out by the
// renderer's rules, against the same kept with its alpha drawn and read back
// (each from a shade not kept before): how far apart the kept frames are.
inline apart keptByRulesApart(int w, int h, const std::function<void(Image&)>& shade) {
  const Image under = gradientCanvas(w, h);
  auto kept = [&](bool rules) {
    setShadeByRules(rules);
    setKeptShades(false);  // forgets what was kept
    Image first = Image::create(w, h);
    shade(first);
    setKeptShades(true);
    Image im;
    for (int i = 0; i < 2; ++i) {
      im = Image::create(w, h);
      im.drawImage(under, {});
      shade(im);
    }
    return im;
  };
  const Image byRules = kept(true), readBack = kept(false);
  setShadeByRules(true);
  return channelsApart(byRules, readBack);
}

}  // namespace qm::desk::testing
