// Shared set-up of the console's tests against the local peer: the console
// frame installed at 1600×900 with the kit noting what it draws, a staff
// sign-in with the authenticator's code of the moment, and the helpers the
// pages' tests click and wait with. Included by tests only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk::testing {

// The texts that draw drew (one frame, as a rule), with their boxes.
inline std::vector<layoutNote> drawnTexts(const std::function<void()>& draw) {
  std::vector<layoutNote> notes;
  layoutNotes = &notes;
  draw();
  layoutNotes = nullptr;
  std::erase_if(notes, [](const layoutNote& n) { return n.kind != layoutNote::text; });
  return notes;
}

// The peer's two-factor super administrator and the two-factor moderator of w1.
inline constexpr const char* kSigridPassword = "sigrid signs twice";
inline constexpr const char* kSigridSecret = "2GTBIKUHEZBEGJXGF7SDHDZCQSKXDXXK";
inline constexpr const char* kMossPassword = "moss keeps the peace";
inline constexpr const char* kMossSecret = "Y4A5UI5PEAHJ7F6H7XYJL73FNGZ4QWTR";

// A fresh home folder for a test's exports: HOME points at it, with the
// download folder's own settings unset, until the object goes; then the
// folder goes and the settings are as they were.
class tempHome {
 public:
  explicit tempHome(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    for (const char* k : kKeys)
      if (const char* v = std::getenv(k)) kept_[k] = v;
    setenv("HOME", path_.c_str(), 1);
    unsetenv("XDG_DOWNLOAD_DIR");
    unsetenv("XDG_CONFIG_HOME");
  }
  ~tempHome() {
    for (const char* k : kKeys) {
      if (kept_.count(k))
        setenv(k, kept_[k].c_str(), 1);
      else
        unsetenv(k);
    }
    std::filesystem::remove_all(path_);
  }
  tempHome(const tempHome&) = delete;
  tempHome& operator=(const tempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  static constexpr const char* kKeys[] = {"HOME", "XDG_DOWNLOAD_DIR", "XDG_CONFIG_HOME"};
  std::filesystem::path path_;
  std::map<std::string, std::string> kept_;
};

// Whether img shows the text s at size in colour c, lying inside area. The
// text is drawn alone on black, unmasked, at sixteen fractions of a pixel
// (each glyph's origin is rounded on its own), which gives each pixel's
// coverage; at some offset every pixel the text covers fully must be c on
// img, give or take, and no pixel of its box that it leaves clear may be.
// The ground under the text may be anything else (a button's metal, a
// label's shadow).
inline bool textShown(const Image& img, std::string_view s, double size, RGBA c, rect area) {
  const int iw = img.width(), ih = img.height();
  const std::vector<uint8_t> screen = img.readPixels();
  const int ch = c.r >= c.g && c.r >= c.b ? 0 : c.g >= c.b ? 1 : 2;
  const double full = ch == 0 ? c.r : ch == 1 ? c.g : c.b;
  if (full < 40) return false;
  const int w = static_cast<int>(textWidth(s, size)) + 8, h = static_cast<int>(size * 2) + 4;
  struct dot {
    int x, y;
    double a;  // coverage, 0 to 1
  };
  std::vector<std::vector<uint8_t>> tried;
  for (int k = 0; k < 16; ++k) {
    Image alone = Image::create(w, h);
    alone.fill(RGBA{0, 0, 0, 255});
    {
      auto plain = withMask(false);
      drawText(alone, s, 2 + k / 16.0, 0, size, c);
    }
    std::vector<uint8_t> px = alone.readPixels();
    // Most fractions round every glyph alike: a look seen once is not searched again.
    bool seen = false;
    for (const auto& t : tried) {
      // The same look one pixel to the right is the same search.
      bool shifted = true;
      for (int y = 0; y < h && shifted; ++y)
        for (int x = 1; x < w && shifted; ++x)
          for (int q = 0; q < 3; ++q)
            if (px[(static_cast<size_t>(y) * w + x) * 4 + q] != t[(static_cast<size_t>(y) * w + x - 1) * 4 + q]) {
              shifted = false;
              break;
            }
      if (t == px || shifted) seen = true;
    }
    if (seen) continue;
    tried.push_back(px);
    std::vector<dot> box, strong;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (px[(static_cast<size_t>(y) * w + x) * 4 + ch] > 0)
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return false;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        double a = std::min(1.0, px[(static_cast<size_t>(y) * w + x) * 4 + ch] / full);
        box.push_back({x - x0, y - y0, a});
        if (a > 0.9) strong.push_back(box.back());
      }
    if (strong.empty()) continue;
    auto near = [](const uint8_t* q, double r, double g, double b) {
      return std::abs(q[0] - r) <= 40 && std::abs(q[1] - g) <= 40 && std::abs(q[2] - b) <= 40;
    };
    for (int sy = static_cast<int>(area.y); sy + (y1 - y0) < static_cast<int>(area.y + area.h); ++sy)
      for (int sx = static_cast<int>(area.x); sx + (x1 - x0) < static_cast<int>(area.x + area.w); ++sx) {
        if (sx < 0 || sy < 0 || sx + (x1 - x0) >= iw || sy + (y1 - y0) >= ih) continue;
        auto at = [&](const dot& d) { return &screen[(static_cast<size_t>(sy + d.y) * iw + sx + d.x) * 4]; };
        if (!std::all_of(strong.begin(), strong.end(), [&](const dot& d) { return near(at(d), c.r, c.g, c.b); }))
          continue;
        if (std::none_of(box.begin(), box.end(), [&](const dot& d) { return d.a == 0 && near(at(d), c.r, c.g, c.b); }))
          return true;
      }
  }
  return false;
}

class consolePeerTest : public signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installConsoleFrame();
    g.w = 1600;
    g.h = 900;
    screen = canvas(1600, 900);
    kit.recording = true;
  }
  void TearDown() override {
    adminTabs = {};
    adminAreas = {};
    hideOn = false;
    signInTest::TearDown();
  }
  // The window at the size of a small desktop.
  void smallWindow() {
    g.w = 1280;
    g.h = 720;
    screen = canvas(1280, 720);
  }
  // Signs in as login with the authenticator's code (none for an account
  // without two-factor: secret null) and makes a console current; its first
  // calls may still be on their way.
  void signInConsole(const char* login, const char* password, const char* secret) {
    roomInStep();
    const std::string code = secret ? qm::peer::totpAt(*qm::peer::unbase32(secret), peer_->nowMs() / 30000) : "";
    auto s = client_.LoginWith(ctx(), login, password, code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {url(), s->Token, login};
    g.setScene(newAdminScene(g));
  }
  adminScene& console() { return dynamic_cast<adminScene&>(*g.current); }
  // Where one frame draws the text t, once a box for every time.
  std::vector<rect> drawnBoxes(const std::string& t) {
    // A text drawn before a window's ground that holds it lies hidden behind
    // that window: only the ones in sight count.
    std::vector<layoutNote> notes;
    layoutNotes = &notes;
    frame();
    layoutNotes = nullptr;
    std::vector<rect> out;
    for (size_t i = 0; i < notes.size(); ++i) {
      if (notes[i].kind != layoutNote::text || notes[i].what != t) continue;
      const rect& b = notes[i].box;
      bool hidden = false;
      for (size_t k = i + 1; k < notes.size() && !hidden; ++k) {
        const rect& c = notes[k].box;
        hidden = notes[k].kind == layoutNote::cover && b.x >= c.x && b.y >= c.y && b.x + b.w <= c.x + c.w &&
                 b.y + b.h <= c.y + c.h;
      }
      if (!hidden) out.push_back(b);
    }
    return out;
  }
  // That one frame draws t once, wholly inside the window.
  void expectOnceInView(const std::string& t) {
    const std::vector<rect> at = drawnBoxes(t);
    ASSERT_EQ(at.size(), 1u) << t;
    EXPECT_GE(at[0].y, 0) << t;
    EXPECT_LE(at[0].y + at[0].h, g.h) << "in view: " << t;
  }
  // Frames until the console has no call under way.
  bool idle() {
    return drainUntil([&] {
      frame();
      return console().pending == 0;
    });
  }
  // Clicks the button noted under note; with pane given, that scroll area is
  // put at its top first and moved when the button lies below the window.
  void pressIn(const std::string& pane, const std::string& note) {
    if (!pane.empty()) kit.scroll(pane).y = 0;
    kit.noted.clear();
    frame();
    rect r = kit.noted[note];
    ASSERT_GT(r.w, 0) << note;
    if (!pane.empty() && r.y + r.h > g.h - 60) {
      kit.scroll(pane).y += r.y - g.h / 2.0;
      kit.noted.clear();
      frame();
      r = kit.noted[note];
    }
    frame(int(r.x + r.w / 2), int(r.y + r.h / 2));
  }
};

}  // namespace qm::desk::testing
