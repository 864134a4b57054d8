// The world's events in a world: the list read with "world_events" (every
// 15 s, 1.5 s after a failure), the zone in view and its banner on the map,
// the newspaper with its timeline, the coming events and their seen marks,
// each event's card and page, the leaderboards ("world_event_boards") and
// the prizes won in events ("event_rewards", "event_claim"). UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/play/scene.h"

namespace qm::game {
struct Result;
}  // namespace qm::game

namespace qm::desk {

// One opened leaderboards window or event page; a new one at every opening,
// and replies always land in the one current at their arrival.
struct eventBoards {
  std::string only;  // the event ("stage") shown alone; "" for all boards
  std::vector<nlohmann::json> boards;
  std::vector<nlohmann::json> claims;  // the player's unclaimed prizes
  int64_t mine = 0;
  bool loading = true;
  bool claiming = false;
  std::string err;
};

struct eventsState {
  std::vector<nlohmann::json> list;  // the running events
  int64_t spanX = 0, spanY = 0;      // one zone's size in cells
  playClock::time_point at{};        // when the last read was sent; zero: read now
  bool busy = false;
  std::shared_ptr<eventBoards> bd;
  std::vector<nlohmann::json> up;  // the scheduled steps
  int tab = 0;                     // 0 the newspaper, 1 the timeline
  std::map<std::string, int64_t> seen;  // seen announcements by key: their start time
  bool seenLoaded = false;
  std::optional<std::map<std::string, bool>> read;  // read marks; none until first needed
  std::string detail;  // the coming event whose page the newspaper shows
  std::map<std::string, int> pages;  // chosen page of each board table
  std::string pageID;  // the event whose page is open
};

eventsState& eventsOf(playScene& s);

// The clock of the events poll (tests replace it).
inline std::function<playClock::time_point()> eventsNow = [] { return playClock::now(); };
inline constexpr std::chrono::seconds eventsEvery{15};
inline constexpr std::chrono::milliseconds eventsFailBack{13500};

// ---- the list, the zone and the banner ----
void tickEvents(playScene& s);
// A "world_events" answer's data into the state; false (nothing changes) when it is unreadable.
bool applyEventsData(playScene& s, const std::string& data);
bool applyEvents(playScene& s, const game::Result& r);
void openEvents(playScene& s);
// The zone of cell (x, y) for zones of sx × sy cells; the square-shell numbering.
int zoneOfCell(int64_t x, int64_t y, int64_t sx, int64_t sy);
int eventZone(playScene& s);
std::vector<nlohmann::json> eventsIn(playScene& s, int zone);
struct bannerInfo {
  std::string text;
  bool shown = false;
  rect r;
};
bannerInfo eventBanner(playScene& s, Game& g);
bool eventCovers(playScene& s, int x, int y);
void drawEventBanner(playScene& s, Game& g, Image& dst);
void newspaperGlyph(Image& dst, RGBA c, rect r);
void countBadge(Image& dst, int n, bool unseen, rect r);
// "9+" above 9, else the count.
std::string countBadgeText(int n);

// ---- the newspaper ----
void showGazette(playScene& s, int zone);
void drawGazette(playScene& s, pane& p, int zone);
// "Thursday, 17 December 2026" in the computer's zone.
std::string gazetteDate(int64_t unixSec);
std::string markKey(playScene& s, const std::string& id);
void loadEventsRead(playScene& s);
bool eventsUnread(playScene& s, int zone);
void markEventsRead(playScene& s, int zone);
// The time until ms (Unix milliseconds) from now as short duration words; "any moment" when not ahead.
std::string untilWords(int64_t ms, int64_t nowMs);
int64_t eventsWallMs();

// ---- tabs, timeline and coming events ----
void drawEventTabs(playScene& s, pane& p);
std::vector<nlohmann::json> timelineSteps(playScene& s, int zone);
void drawTimeline(playScene& s, pane& p, int zone);
struct comingEvent {
  std::string id;
  nlohmann::json step;
  int64_t atMS = 0;
  std::vector<int> zones;
};
std::vector<comingEvent> comingEvents(playScene& s, int zone);
const std::map<std::string, int64_t>& eventsSeen(playScene& s);
bool eventUnseen(playScene& s, const comingEvent& e);
void markEventSeen(playScene& s, const comingEvent& e);
bool eventsDot(playScene& s);
void drawComing(playScene& s, pane& p, int zone);
void drawComingPage(playScene& s, pane& p, int zone);

// ---- cards and pages ----
struct eventKind {
  std::string kind, tag;
};
eventKind eventKindOf(const nlohmann::json& ev);
std::string eventSummary(const nlohmann::json& ev);
std::string eventMeta(const nlohmann::json& ev, int zone, int64_t nowMs);
void drawEventCard(playScene& s, pane& p, const nlohmann::json& ev, int zone);
void openEventPage(playScene& s, const std::string& id);
void drawEventPage(playScene& s, pane& p);
void drawEventBlock(playScene& s, pane& p, const nlohmann::json& ev, int zone);
// The final assault's waves on its page (apochud.cpp).
void drawApocWaves(playScene& s, pane& p);

// ---- leaderboards and prizes ----
void openEventBoardsFor(playScene& s, const std::string& id);
void readEventBoards(playScene& s);
void drawEventBoards(playScene& s, pane& p);
void drawBoardLines(playScene& s, pane& p, const nlohmann::json& board);
// The page of n rows shown for a stored page: clamped to 1..pages.
struct boardPage {
  int page = 1, pages = 1;
  std::size_t from = 0, to = 0;
};
boardPage boardPageOf(std::size_t n, int stored);
void boardPager(playScene& s, pane& p, const std::string& id, int page, int pages, const std::string& key = "");
int64_t eventLinkRun(std::string_view body);
void loadEventClaims(playScene& s);
void drawEventClaims(playScene& s, pane& p, eventBoards& b);
void claimEvent(playScene& s, const nlohmann::json& claim, bool confirm);

}  // namespace qm::desk
