// The Community Standards: the fixed text built into the program, laid out
// into a scrolling pane, and the full-window reader that shows it with a
// title and a Close button. The text is the same in every language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;

// The kit id of the reader's scrolling pane; its scroll position outlives
// the reader, so a reader opened again shows the text where it was left.
inline constexpr const char* standardsPaneID = "standards.reader";

struct standardsSection {
  std::string title;
  std::vector<std::string> bullets;
};

extern const std::string_view standardsIntro;
extern const std::vector<standardsSection> standardsSections;
extern const std::string_view standardsClosing;

// Draws the whole text into p (the caller begins and ends the pane).
void drawStandards(pane& p);

// The reader: while open, its owner draws it instead of its own screen.
struct standardsReader {
  bool open = false;

  // Draws the reader over the whole W × H window; true when Close was
  // clicked or Escape pressed in this frame (open is cleared then).
  bool draw(Image& dst, double W, double H);
};

}  // namespace qm::desk
