// Castle loyalty: the "Conquest by king" section of another player's castle.
// The world server says through "loyalty_info" how loyal the castle is, when
// it grows back and whose king may strike next; the section asks at most
// once every 15 seconds per castle while it is drawn and counts the answer's
// times down on the world's clock between answers. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qm::game {
struct CatObject;
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct panel;
struct playScene;

using loyaltyClock = std::chrono::steady_clock;
// The local clock of the asking cadence (tests replace it).
inline std::function<loyaltyClock::time_point()> loyaltyNow = [] { return loyaltyClock::now(); };

// A "loyalty_info" answer as read. Times are server Unix ms.
struct loyaltyInfo {
  bool holder = false;  // only a JSON true counts
  int64_t loyalty = 0, max = 0;
  int64_t regrowAt = 0, fullAt = 0;
  double perHour = 0;
  int64_t openAt = 0, reservedUntil = 0;
  bool reservedByOther = false;
};
// Reads an answer's data loosely (missing members 0 or false, numbers also as
// numeric text); none when the data is no JSON object.
std::optional<loyaltyInfo> parseLoyalty(std::string_view data);

// One castle's last answer and its asking state.
struct loyaltyState {
  std::optional<loyaltyInfo> info;
  loyaltyClock::time_point at{};  // the last order; zero before the first
  bool busy = false;              // an order is in flight
};
struct loyaltyBook {
  std::unordered_map<int64_t, loyaltyState> loyalties;  // by castle id
};
loyaltyBook& loyaltyOf(playScene& s);

// A whole number with thousands separators, else one decimal: 2, 2.5, 1,250.
std::string trimFloat(double v);

// One line of the section: its text and colour (the heading and the bar apart).
struct loyaltyLine {
  std::string text;
  int colour = 0;  // 0 text, 1 dim, 2 good, 3 orange
};
// What the section shows for info at server time now: whether the heading
// shows, the bar's label and fill (holder only) and the lines under it.
struct loyaltyView {
  bool heading = false;
  bool bar = false;
  std::string barLabel;
  double frac = 0;
  std::vector<loyaltyLine> lines;
};
loyaltyView loyaltyViewOf(const loyaltyInfo& info, int64_t now);

// The "Conquest by king" section of castle e (catalog object obj) in side
// panel p: nothing for anything but another player's castle; asks for fresh
// data on the 15-second cadence.
void loyaltyPanel(playScene& s, panel& p, const game::CatObject& obj, const game::Entity& e);

}  // namespace qm::desk
