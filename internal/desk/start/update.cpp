#include "internal/desk/start/update.h"

#include <chrono>
#include <ctime>

#include <fmt/core.h>

#include "internal/desk/kit/kit.h"
#include "internal/lang/lang.h"

namespace qm::desk {

bool updateChecksOn(const Game& g) {
  return g.cfg.ShotDir.empty() && !g.cfg.NoUpdate && !g.cfg.Server.empty() && updateKeys && !updateKeys().empty();
}

std::unique_ptr<scene> startUpdateScene(Game& g, const std::function<std::unique_ptr<scene>()>& next,
                                        bool confirmed) {
  (void)confirmed;  // read by the update scene
  (void)g;
  // With no release keys there is nothing an update could be checked
  // against, so the update scene is never needed.
  return next();
}

std::string serverTimeText(const Game& g) {
  using namespace std::chrono;
  int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + g.serverSkew;
  std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string clock = fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return lang::T("scene_update.server_time_s_utc", clock);
}

void drawVersionCorner(Game& g, Image& dst) {
  double y = g.h - 22;
  drawText(dst, lang::T("scene_update.version_s", buildNameText), 14, y, 12, colDim);
  drawText(dst, serverTimeText(g), 14, y - 17, 12, colDim);
}

// The shell draws the corner under its screens.
[[maybe_unused]] const bool cornerHooked = (versionCorner = &drawVersionCorner, true);

}  // namespace qm::desk
