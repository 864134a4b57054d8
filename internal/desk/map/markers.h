// Troops on their way: the rings under moving units and reservations, what
// the server tells about each reservation (asked on demand, at most four at a
// time), which reservations threaten the player's castles, the reservation's
// side panel, the trip section of a moving unit, calling a move off and the
// staff "Arrive now".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
struct Player;
struct XY;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;
struct panel;
using markerClock = std::chrono::steady_clock;

// Object types of the Ruined (300 to 316, 345 the Kobold, 346).
bool isRuinedType(int64_t type);

// The parts of a marker's record. They stand outside it because clang will
// not take an optional of a nested struct with member initializers inside
// the struct that holds it; markerInfo names them as before.
struct markerEmpire {
  std::string Tag, Name;
};
struct markerUnit {
  int64_t ID = 0;
  std::string Name;
  int64_t HP = 0, MaxHP = 0;
};
struct markerFrom {
  int32_t X = 0, Y = 0;
};

// What the server tells about one reservation ("marker").
struct markerInfo {
  std::string Tier;  // "own", "ally", "other" or "ruined"
  int32_t X = 0, Y = 0;
  int64_t ArrivesAt = 0;  // server Unix ms
  int64_t ETA = 0;
  std::string OwnerHandle;
  using empire = markerEmpire;
  std::optional<empire> Empire;
  using unit = markerUnit;
  std::optional<unit> Unit;
  using from = markerFrom;
  std::optional<from> From;
  std::optional<int64_t> Percent;
};
// The answer's data; none when it does not read as a marker.
std::optional<markerInfo> parseMarkerInfo(std::string_view data);

struct markerState {
  std::optional<markerInfo> info;
  std::optional<markerClock::time_point> at;  // last sent or answered; none: never asked
  bool busy = false;
};

// The scene's reservation cache and threat sets.
struct markerBook {
  std::map<int64_t, markerState> markers;
  int markersBusy = 0;
  std::optional<markerClock::time_point> threatAt;
  std::set<int64_t> threatMarkers;
  // Indexes into the player's Castles that troops on their way threaten
  // (each true); the rails, the footer and the navigation read it.
  std::map<int, bool> threatCastles;
};
inline constexpr int markerMaxInFlight = 4;
inline constexpr auto markerRetryWait = std::chrono::seconds(6);
markerBook& marksOf(playScene& s);

// Whether a state should be asked about now with the caller's maximum age,
// inFlight requests being on their way.
bool markerDue(const markerState& st, markerClock::time_point now, std::chrono::milliseconds maxAge, int inFlight);
// The reservation's state; asks the server when it is due.
const markerState& markerFor(playScene& s, int64_t id, std::chrono::milliseconds maxAge);
bool markerFriendly(playScene& s, const game::Entity& r);
// At most every 0.5 s: which foreign reservations with the tier "other" lie
// in one of the player's castle areas (and which castles those are).
void updateThreats(playScene& s);
struct threatSets {
  std::set<int64_t> markers;
  std::set<int> castles;
};
// The geometry of updateThreats: reservations of owners other than me
// within radius r of a castle on both axes whose tier (asked only for those)
// is "other".
threatSets findThreats(const std::vector<game::Entity>& reservations, int64_t me,
                       const std::vector<game::XY>& castles, int64_t r,
                       const std::function<std::string(int64_t id)>& tierOf);

// The 0-to-1 wave of period seconds at Unix ms (pulse: the wall clock's).
double pulseAt(double period, int64_t unixMs);
double pulse(double period);
int64_t wallMs();
// Nine arcs on the ellipse turning at 2.2 rad/s; width ≤ 0: max(1.5, rx / 9).
void drawSpinRingW(Image& dst, RGBA c, double cx, double cy, double rx, double ry, double width, int64_t unixMs);
// The warning box's height for a ring of vertical radius ry.
double warningBoxH(double ry);
// The "!" colour: the look's text colour (none: (255, 64, 48)) scaled by c / 255.
RGBA warningMarkColour(std::optional<RGBA> text, int c);

void drawUnitRing(playScene& s, Image& dst, const game::Entity& u, rect mapN, double rx, double ry);
void drawMarkerRing(playScene& s, Image& dst, const game::Entity& r, rect mapN, double rx, double ry);
void drawMarkerTop(playScene& s, Image& dst, const game::Entity& r, rect mapN, double rx, double ry);

// A link row of the side panel; whether it was pressed this frame.
bool panelLink(panel& p, std::string_view text);
// The trip section of a unit's panel (nothing without a move).
void unitTrip(playScene& s, panel& p, const game::Entity& u);
// The side panel of a selected reservation at (x, y).
void drawMarkerPanel(playScene& s, Game& g, Image& dst, double x, double y, const game::Entity& r);
// The reservation of the unit's owner on its destination cell.
std::optional<game::Entity> markerOf(playScene& s, const game::Entity& u);

struct cancelMoveQuote {
  int64_t Energy = 0, TeleporterEnergy = 0, PercentLeft = 0, SecondsLeft = 0;
};
// strict: every part must read; otherwise a part that does not counts as 0.
std::optional<cancelMoveQuote> parseCancelQuote(std::string_view data, bool strict);
std::vector<std::string> cancelMoveLines(const cancelMoveQuote& q);
void askCancelMove(playScene& s, int64_t unit);
void cancelMove(playScene& s, int64_t unit);
void finishMarker(playScene& s, const game::Entity& r);

// The staff finish of a timer (kind "move", queue index n) and the wrapping
// of a dialog's lines; the economy and profile rooms may replace them.
void sendFinishTimer(playScene& s, std::string_view kind, int n, const game::Entity& e);
std::vector<std::string> wrapDialogLines(const std::vector<std::string>& lines);
inline std::function<void(playScene&, std::string_view kind, int n, const game::Entity&)> finishTimer = sendFinishTimer;
inline std::function<std::vector<std::string>(const std::vector<std::string>&)> dialogLines = wrapDialogLines;

// Whether the account holds a staff role in this world.
bool staffAccount(const playScene& s);

}  // namespace qm::desk
