// The orders room's peer tests: ada in w1 next to her outpost near (60, 60)
// (the keeper by two gates, a militia, a marked player's town on the way
// east, a player above her tier, a kobold), with helpers that press a
// dialog's button and read the orders the world received.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/play_peer_testing.h"
#include "world/server.h"

namespace qm::desk::testing {

// A peer test of a play scene s_ with helpers for its dialog.
class dialogPeerTest : public playPeerTest {
 protected:
  // Waits for the dialog, then presses its button with that label.
  bool press(const std::string& label) {
    if (!pump([&] { return s_->dlg != nullptr; })) return false;
    auto d = s_->dlg;
    for (auto& b : d->buttons)
      if (b.label == label) {
        s_->dlg.reset();
        if (b.fn) b.fn();
        return true;
      }
    return false;
  }
  // The open dialog's button labels, none without a dialog.
  std::vector<std::string> labels() const {
    std::vector<std::string> l;
    if (s_->dlg)
      for (auto& b : s_->dlg->buttons) l.push_back(b.label);
    return l;
  }
  playScene* s_ = nullptr;
};

class ordersPeer : public dialogPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    enter("w1", "ada", kAdaPassword, [&] { return scene_->cat && scene_->m->Get(7310) && scene_->m->Get(7301); });
    s_ = scene_;
    // The camera over the outpost, so that its chunks are held and their
    // changes are taken.
    s_->cx = 64, s_->cy = 60;
    ASSERT_TRUE(pump([&] { return s_->m->HeldChunk(1, 1) && s_->m->HeldChunk(2, 1) && s_->m->Get(7301); }));
  }
  // The orders of op the world received, oldest first.
  std::vector<nlohmann::json> sent(const std::string& op) const {
    std::vector<nlohmann::json> out;
    for (const std::string& t : peer_->world()->received()) {
      nlohmann::json j = nlohmann::json::parse(t, nullptr, false);
      if (j.is_object() && j.value("op", "") == op) out.push_back(j);
    }
    return out;
  }
  // Waits until the toast reads text.
  bool toastIs(const std::string& text) {
    return pump([&] { return s_->toast.text == text; });
  }
  // One frame of the action column (320 x 680 at 20, 20) drawn by draw,
  // with a click at the centre of the control labelled click (drawn the
  // frame before) when one is named; then the scene's posts run.
  void column(const std::function<void(panel&)>& draw, const std::string& click = "") {
    int mx = -1000, my = -1000;
    const bool press = !click.empty() && kit.noted.contains(click);
    if (press) {
      const rect r = kit.noted.at(click);
      mx = int(r.x + r.w / 2), my = int(r.y + r.h / 2);
    }
    kit.recording = true;
    kit.noted.clear();
    mouse = {mx, my};
    tick([&] {
      img = canvas(g.w, g.h);
      if (press) clickAt(mx, my);
      panel p;
      p.s = s_;
      p.me = s_->player();
      p.clip = {20, 20, 320, 680};
      p.dst = subImg(img, engine::IntRect{20, 20, 340, 700});
      p.x = 34, p.w = 292, p.y = 30;
      draw(p);
      endFrame();
    });
    while (auto f = g.events->take()) f();
  }
  bool shown(const std::string& label) const { return kit.noted.contains(label); }
  // Moves the camera to (x, y) and waits until the chunks there are held.
  bool lookAt(int x, int y) {
    s_->cx = x, s_->cy = y;
    return pump([&] { return s_->m->HeldChunk(x >> 5, y >> 5).has_value(); });
  }
  engine::Image img;
};

}  // namespace qm::desk::testing
