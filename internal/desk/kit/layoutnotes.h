// Layout notes: while a test points layoutNotes at a list, the kit files
// there every text it draws, every widget that takes the pending click and
// every small picture, each with its box and the box of the image it was
// drawn into. layoutFaults reads a frame's notes and says where two of them
// collide or a text runs past the edge of its clip. The program never sets
// the list, and then noting costs one test of a pointer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct layoutNote {
  // A cover is a window's ground: what it hides of what was drawn before it
  // is hidden on purpose, the window standing in front.
  enum kindT { text, widget, picture, cover } kind = text;
  rect box;   // logical pixels; for a text its letters' band (cap height to baseline)
  rect clip;  // the image it was drawn into, logical pixels (the screen for a widget)
  std::string what;  // the text, or "widget" / "picture WxH"
  // Drawn on the map by a marker that stands on its cells (asMapMarks): it is
  // compared only with the other markers, never with the interface over it.
  bool map = false;
};

inline std::vector<layoutNote>* layoutNotes = nullptr;
// The clip of the pane whose widget asks clicked now (a widget scrolled
// partly out of its pane shows only the part inside); null outside panes.
inline const rect* widgetClip = nullptr;

// Files a note unless the list is unset or the drawing is in map space (the
// map's own labels and sprites are the map's business, not the layout's),
// where only the markers drawn under asMapMarks are noted.
void noteLayout(layoutNote::kindT kind, rect box, rect clip, std::string_view what);
// The logical box of an image (a clip) drawn into.
rect clipOf(const Image& dst);
// How deep the kit is in map space now (withMapSpace, at any scale);
// withUiSpace sets it to 0 for its function.
inline int mapSpaceDepth = 0;
inline bool inMapSpace() { return mapSpaceDepth > 0; }
// For its lifetime, what is drawn counts as map content though it is drawn
// in interface space (the zone numbers of the minimaps, which the windows
// over the map cover like the rest of the map).
struct asMapContent {
  asMapContent() { ++mapSpaceDepth; }
  ~asMapContent() { --mapSpaceDepth; }
  asMapContent(const asMapContent&) = delete;
  asMapContent& operator=(const asMapContent&) = delete;
};

// For its lifetime, what is drawn in map space is noted as map markers: the
// badges a cell carries (a site's bonus numbers) must not run into each
// other, though the map's other content is not noted. A marker notes its
// badge's box as a widget, so a badge over another badge or its number counts.
inline int mapMarksDepth = 0;
struct asMapMarks {
  asMapMarks() { ++mapMarksDepth; }
  ~asMapMarks() { --mapMarksDepth; }
  asMapMarks(const asMapMarks&) = delete;
  asMapMarks& operator=(const asMapMarks&) = delete;
};

// One sentence per collision or cut text among notes, in drawing order:
// - a text whose letters run past its clip's left or right edge;
// - two texts whose visible letters overlap (a shadow, the same text one or
//   two pixels off, does not count);
// - a text and a widget that overlap where the text is not inside it, and a
//   picture drawn over a text (a text drawn over a picture is its caption);
// - two widgets that overlap where neither holds the other;
// unless a cover noted between the two holds where they meet. Map markers
// meet only each other, and the map's edge may cut them.
std::vector<std::string> layoutFaults(const std::vector<layoutNote>& notes);

}  // namespace qm::desk
