// Players' name styles: the scene's cache with its batched "name_styles"
// order, the colour text reader, and drawing a styled name (badges, then the
// name in its colour), also inside a line of ordinary text through a run of
// U+001E placeholders. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/badges.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/overlays.h"  // parseHexColour
#include "internal/desk/profile/state.h"

namespace qm::desk {

struct pane;

inline constexpr RGBA nameWhite{255, 255, 255, 255};
inline constexpr std::chrono::seconds nameStyleEvery{300};
inline constexpr size_t nameStyleBatch = 200;
// The cache's clock (tests replace it).
inline std::function<nameClock::time_point()> nameNow = [] { return nameClock::now(); };

inline bool styled(const nameStyle& st) { return st.crown || st.star || !(st.col == nameWhite); }
inline nameStyle plainStyle() { return {nameWhite, false, false}; }

// The cached style of a player (plain until known); queues the id when it
// was never asked for or was asked for more than 300 s ago. Ids of 0 or
// less are plain and never queued.
nameStyle styleOf(playScene& s, int64_t id);
// Sends the next batch of at most 200 queued ids, unless one is under way,
// nothing waits or the link is down. Once a frame.
void flushNameStyles(playScene& s);
// Stores a "name_styles" answer's "styles"; data that does not decode changes nothing.
void applyNameStyles(playScene& s, std::string_view data);

// "color", "crown", "star" of a style object; the plain style for anything else.
nameStyle styleFromJSON(const nlohmann::json& v);
// The run of U+001E that reserves the room of a styled name at size.
std::string namePad(const nameStyle& st, std::string_view name, double size);
// Badges at (x, y), then the name in its colour; the width used.
double drawStyledName(Image& dst, const nameStyle& st, std::string_view name, double x, double y, double size);
// A pane sub-heading with a styled name (the plain sub-heading for the plain style).
void h3Styled(pane& p, std::string_view name, const nameStyle& st, double width);
// A person's text as shown in a styled line: U+001E and the other control
// characters (which would misplace a styled name or break a line) removed.
std::string stripControls(std::string_view text);

}  // namespace qm::desk
