// The Ruined final assault: its state read with "apoc_state" (every 20 s
// while active, every 60 s otherwise, 5 s after a failure), the countdown
// box at the top of the map, the bounds of the top-of-map alerts, and the
// waves on the final assault's page with a pop-up per wave. Countdowns run
// on the server's clock; the waves' times are shown in UTC. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/play/scene.h"

namespace qm::desk {

struct apocPanel {
  std::optional<nlohmann::json> data;
  playClock::time_point at{};  // when the last reply arrived; zero before the first
  bool busy = false;
  playClock::time_point asked{};
  bool failed = false;
  uint64_t serial = 0;  // the request in flight; an answer to one given up is dropped
};

apocPanel& apocOf(playScene& s);

inline std::function<playClock::time_point()> apocNow = [] { return playClock::now(); };

void tickApocHud(playScene& s);
bool apocAssaultOn(playScene& s);
// The countdown clock: "m:ss" under an hour, else "h:mm:ss"; negatives as 0.
std::string fmtClock(int64_t seconds);
struct apocTexts {
  std::string first, second;
  bool shown = false;
};
apocTexts apocCountdownTexts(playScene& s);
struct apocBox {
  apocTexts t;
  rect r;
};
apocBox apocCountdown(playScene& s, Game& g);
void drawApocCountdown(playScene& s, Game& g, Image& dst);
void openFinalEventPage(playScene& s);
double alertTop(playScene& s, Game& g);
double alertBottom(playScene& s, Game& g);

// ---- the waves ----
std::string waveTiers(const nlohmann::json& wave);
std::string waveBrings(const nlohmann::json& wave);
std::string waveBringsShort(const nlohmann::json& wave);
// Units of a tier per castle: (units × share + 50) / 100.
int64_t waveUnitsPerCastle(int64_t units, int64_t share);
// "09:30", "Thursday 09:30", "Thursday 17 December, 09:30 UTC" of a moment in UTC.
std::string utcClock(int64_t ms);
std::string utcWeekClock(int64_t ms);
std::string utcLong(int64_t ms);
void openWaveDetail(playScene& s, const nlohmann::json& wave);
void drawWaveDetail(playScene& s, pane& p, const nlohmann::json& wave);

}  // namespace qm::desk
