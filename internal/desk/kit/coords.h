// Map coordinates and player mentions inside lines of text: a pair of
// numbers in curly brackets ("{12,-7}") or a map link of the game's own
// scheme moves the map to a cell, and "@name" in a chat line acts on a
// player. The finders split one already wrapped line into pieces; the
// drawer draws the pieces and turns them into links while their hook is
// set. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// One piece of a line. A piece is plain when link is off and name is empty.
struct coordSeg {
  std::string text;  // as it is drawn
  int x = 0, y = 0;  // the map cell of a coordinate piece
  bool link = false; // the piece is a coordinate pair
  std::string name;  // a mention's player name without the "@"; else empty
};

// The coordinate hook: moves the map to a cell. The chat overlay and the
// social window set it while they draw their lines and clear it afterwards;
// while it is empty, coordinates are plain text.
inline std::function<void(int x, int y)> coordGo;
// The mention hook: acts on a mentioned player's name; set by the chat
// overlay while it draws. While it is empty, mentions are plain text.
inline std::function<void(const std::string& name)> mentionGo;

// Rewrites map links and spaced pairs into one written form: the two
// numbers in curly brackets, comma-separated, without spaces. The digits are
// copied as written; a number of more than seven digits is left alone.
std::string normCoords(std::string_view s);
// Plain and coordinate pieces of a line, left to right.
std::vector<coordSeg> splitBraces(std::string_view line);
// Plain and mention pieces of a text, left to right.
std::vector<coordSeg> splitMentions(std::string_view text);
// Coordinate pieces, and mention pieces in the plain parts while mentionGo
// is set.
std::vector<coordSeg> splitCoords(std::string_view line);

// The cell of the coordinate link clicked in this frame, when hit.
struct coordHit {
  int x = 0, y = 0;
  bool hit = false;
};
// Draws one line with the top-left of its line box at (x, y) in c, its
// links in gold and underlined. While live, a link under the pointer inside
// clip lights up; a clicked mention calls mentionGo and consumes the pending
// click, a clicked coordinate is answered and leaves the click pending for
// the caller to mark consumed.
coordHit drawRichLine(Image& dst, std::string_view line, RGBA c, bool live, double x, double y, double size,
                      rect clip);

// Whether the pointer lies inside r and inside clip (left and top edges
// inside, right and bottom edges outside).
bool hoveringIn(rect r, rect clip);
// The colour of a link under the pointer.
inline constexpr RGBA kLinkHover{255, 216, 132, 255};

}  // namespace qm::desk
