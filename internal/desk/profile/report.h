// Reporting what another player wrote or named: the red flag drawn over a
// reportable thing while the pointer is on it, the confirmation, the order
// "report" and its outcome; the outcome line shared with the staff lists.
// UI thread only.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct playScene;

// The warning flag filling r, brighter when hot.
void drawReportMark(Image& dst, rect r, bool hot);
// The flag's place for an area: 18 × 18, 4 px in from its right edge, 2 px down.
rect reportMarkRect(rect area);
// The flag of an area (at reportMarkRect), as reportMarkAt.
bool reportMark(playScene& s, Image& dst, rect area, rect clip);
// The flag at mark while the pointer is inside hover and clip; nothing under
// the scene's dialog, the kit's modal or the welcome message. True when the
// frame's click lies on the flag and inside clip.
bool reportMarkAt(playScene& s, Image& dst, rect mark, rect hover, rect clip);
// "Report this <what>?", then the order "report" with the fields as they are.
void askReport(playScene& s, const std::string& what, const nlohmann::json& fields);
void sendReport(playScene& s, const nlohmann::json& fields);
// The outcome on the social window's status line and as a toast.
void reportSay(playScene& s, std::string_view text, bool bad);
// The fields of a chat line's report: its channel as the server files it
// ("zone:<n>" becomes "zone" with "to_id" n, "dm:<name>" becomes "dm") and
// the line's id as text.
nlohmann::json chatReportFields(std::string_view channel, uint64_t messageId);

}  // namespace qm::desk
