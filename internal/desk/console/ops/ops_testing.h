// Shared set-up of the operations room's tests against the local peer: the
// Worlds room's (a staff sign-in, a world opened, the peer's writes) with
// the console's later areas and this room installed on top. Included by
// tests only.
#pragma once

#include <string>
#include <vector>

#include "internal/desk/console/billing/install.h"
#include "internal/desk/console/events/install.h"
#include "internal/desk/console/items/install.h"
#include "internal/desk/console/ops/install.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/layoutnotes.h"

namespace qm::desk::testing {

class opsPeerTest : public worldsPeerTest {
 protected:
  void SetUp() override {
    worldsPeerTest::SetUp();
    installConsoleEvents();
    installConsoleQuests();
    installConsoleItems();
    installConsoleBilling();
    installConsoleOps();
  }
  void TearDown() override {
    layoutNotes = nullptr;
    worldsPeerTest::TearDown();
  }
  // What one frame drew: its texts, widgets and pictures with their boxes.
  std::vector<layoutNote> drawn() {
    std::vector<layoutNote> notes;
    layoutNotes = &notes;
    frame();
    layoutNotes = nullptr;
    return notes;
  }
  // Whether one frame drew the text t whole: as one text, or wrapped over
  // texts drawn one after the other (each line break standing for a space).
  bool drewText(const std::string& t) { return drewRun(t, false); }
  // The same for a text that begins with t (the rest moves with the clock).
  bool drewTextStarting(const std::string& t) { return drewRun(t, true); }
  bool drewRun(const std::string& t, bool prefix) {
    std::vector<std::string> texts;
    for (const layoutNote& n : drawn())
      if (n.kind == layoutNote::text) texts.push_back(n.what);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::string run = texts[i];
      for (std::size_t j = i + 1; run.size() < t.size() && j < texts.size(); ++j) run += " " + texts[j];
      if (prefix ? run.starts_with(t) : run == t) return true;
    }
    return false;
  }
  // Where one frame drew the text t whole inside the pane or window it was
  // drawn into and inside the window (the part the staff member sees); an
  // empty box when it drew no such text there.
  rect drawnInView(const std::string& t) {
    for (const layoutNote& n : drawn()) {
      if (n.kind != layoutNote::text || n.what != t) continue;
      const rect& b = n.box;
      const bool inClip = b.x >= n.clip.x && b.y >= n.clip.y && b.x + b.w <= n.clip.x + n.clip.w &&
                          b.y + b.h <= n.clip.y + n.clip.h;
      if (inClip && b.x >= 0 && b.y >= 0 && b.x + b.w <= g.w && b.y + b.h <= g.h) return b;
    }
    return {};
  }
  // The collisions and cut texts of one frame (none: empty).
  std::vector<std::string> layoutProblems() { return layoutFaults(drawn()); }
  // Clicks where one frame drew the text t (its first place).
  void clickText(const std::string& t) {
    rect at{};
    for (const layoutNote& n : drawn())
      if (n.kind == layoutNote::text && n.what == t && at.w == 0) at = n.box;
    ASSERT_GT(at.w, 0) << t << " is not drawn";
    frame(int(at.x + at.w / 2), int(at.y + at.h / 2));
  }
};

}  // namespace qm::desk::testing
