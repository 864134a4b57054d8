// What view-only staff have seen of the open reports: the newest report id
// per world and user, kept in the settings ("reports_seen") and read once
// per scene, so that the reports dot lights only for reports they have not
// looked at. UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace qm::desk {

struct playScene;

// The world id, "|" and the user name (case kept).
std::string reportsSeenKey(const playScene& s);
// The highest id of the loaded open list; 0 for another status or none.
uint64_t reportsNewest(playScene& s);
// The seen mark of this world and user (read from the settings once per scene).
uint64_t reportsSeenTop(playScene& s);
// Open reports newer than the seen mark are loaded.
bool reportsNewToView(playScene& s);
// Records the newest open report as seen; writes the settings only when it grows.
void noteReportsSeen(playScene& s);

}  // namespace qm::desk
