// A world's events pop-up: the four event records loaded side by side (the
// stages, the Ruined Relic, King of the Hill, the final assault), their
// lists, and the one event form through which staff make or change an event
// of any kind. The form holds what every kind shares (kind, name, zones,
// the players' newspaper, when it begins) and hands it to the kind's own
// editor, whose body it saves. The form belongs to the world it was opened
// for and closes when the pop-up shows another world.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct worldsTab;

// The event form's record (worldsTab::evt).
struct eventsTab {
  bool form = false;   // the form is open (the pop-up shows it instead of the lists)
  bool fresh = false;  // it makes a new event
  std::string kind;    // the kind of the stored event being changed; empty for a new one
  std::string world;   // the world the open form belongs to
};
eventsTab& eventsOf(worldsTab& t);

// The kinds of a new event, the empire events and the begin modes, in order.
extern const std::vector<opt> evCats;
extern const std::vector<opt> evEmps;
extern const std::vector<opt> evBegin;

// The moment ms as "2026-11-01 18:00" in UTC, whatever the machine's zone.
std::string utcDateTime(std::int64_t ms);
// A typed "YYYY-MM-DD HH:MM" (a real calendar date, 00:00 to 23:59) read as
// UTC, in milliseconds since 1970; none for any other text.
std::optional<std::int64_t> readUTCDateTime(std::string_view text);

// A stored story (paragraphs on lines) as the one-line edited form with
// " || " between paragraphs, and back.
std::string storyEdit(std::string_view text);
std::string storyText(std::string_view text);

// The tag of a planned Ruined Relic or King of the Hill event at nowMs:
// "CANCELLED", "SCHEDULED" before its start_ms, else "BEGUN".
std::string scheduledTag(const nlohmann::json& event, std::int64_t nowMs);

// The three parts of a running event's timeline bar at nowMs (none when
// end is not after start): the time gone by in the current phase in the
// node kind's accent colour.
std::vector<barPart> runTimelineParts(std::string_view kind, std::int64_t start, std::int64_t middle, std::int64_t end,
                                      const std::string& first, const std::string& middleLabel,
                                      const std::string& last, std::int64_t nowMs);
// Draws that bar on the console's clock; nothing when end is not after start.
void drawRunTimeline(pane& p, std::string_view kind, std::int64_t start, std::int64_t middle, std::int64_t end,
                     const std::string& first, const std::string& middleLabel, const std::string& last);

// Opens the form for world's event of kind (rec null: a new event) and
// fills its shared fields and the kind's editor.
void openEvent(adminScene& s, worldsTab& t, const std::string& kind, const nlohmann::json* rec);
// The kind the open form makes: the stored event's, or the one "ev.cat"
// (and "ev.emp") chooses for a new event.
std::string eventFormKind(worldsTab& t);
// The form's begin moment in milliseconds (0: none) or the sentence that
// the date does not read.
std::pair<std::int64_t, std::string> evBeginMS();

// What the form would save now: its kind, the body, or the first problem.
struct eventBuilt {
  std::string kind;
  std::optional<nlohmann::json> body;
  std::string problem;
};
// Runs every frame while the form is open; reads the kit and the loaded
// replies only. "Immediately" starts an empire event or the final assault
// 3 minutes after nowMs.
eventBuilt buildEvent(worldsTab& t, std::int64_t nowMs);
// Saving this stage body moves or cancels the date of a switched-on stage
// without triggers that has not begun at nowMs (the players were told).
bool stageMoveWarning(worldsTab& t, const nlohmann::json& body, std::int64_t nowMs);

// The open form for world; busy: one of the four records is under way.
void drawEventForm(adminScene& s, worldsTab& t, pane& p, const std::string& world, bool busy);
// The body of the "w.events" pop-up for the world record.
void drawEvents(adminScene& s, pane& p, const nlohmann::json& world);

}  // namespace qm::desk
