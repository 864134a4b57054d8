// The restart banner: a red banner across the top of the map while the world
// server announces a restart, counting down on the server's clock and staying
// three minutes past the moment, with one alarm per announcement.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

inline constexpr RGBA bannerMid{122, 15, 15, 255};
inline constexpr RGBA bannerDark{69, 6, 6, 255};
inline constexpr RGBA bannerHot{255, 112, 92, 255};
inline constexpr RGBA bannerBright{255, 59, 48, 255};
inline constexpr RGBA bannerPale{255, 214, 208, 255};

// The banner's state in the play scene.
struct restartState {
  bool restartAlerted = false;  // the alarm sounded for the announcement on show
};

struct bannerTexts {
  std::string title, line;
};
// The title and the second line for the time left and the restart kind.
bannerTexts restartBannerText(std::chrono::milliseconds left, std::string_view kind);
// A duration rounded to whole seconds: "%d:%02d" under an hour, else "%d:%02d:%02d".
std::string payoutText(std::chrono::milliseconds d);
// Centred on the window, at most 800 wide and inside the map m.
rect restartBannerRect(rect m, double winW, double top);
void drawRestartBannerAt(Image& dst, std::chrono::milliseconds left, std::string_view kind, rect r, double pulse);
// Channels mixed by t (clamped to 0..1), rounded; alpha 255.
RGBA lerpColor(RGBA a, RGBA b, double t);
void drawWarningTriangle(Image& dst, double cx, double top, double tw, double th);

// The clock of the countdown (steady: a change of the computer's clock does
// not move it) and the alarm of the banner (tests swap them).
inline std::function<std::chrono::steady_clock::time_point()> bannerClock = [] {
  return std::chrono::steady_clock::now();
};
inline std::function<void()> bannerAlarm;  // empty: the alarm sound (kind 3)

}  // namespace qm::desk
