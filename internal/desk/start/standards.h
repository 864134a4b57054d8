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

// One link of the legal footer: its label and web address (empty: the
// community standards, shown in the owner's reader).
struct legalFooterLink {
  std::string text;
  std::string url;
};

// The footer's four links: the three built-in documents (never a server's
// list) and the community standards.
std::vector<legalFooterLink> legalFooterLinks();
// The links in rows no wider than width (each row a list of link indexes);
// a first link wider than width still gets a row of its own.
std::vector<std::vector<int>> legalFooterRows(double width);
// The height the footer takes at the bottom of a panel width wide inside.
double legalFooterHeight(double width);
// Draws the footer at the bottom of the panel (x, y, w, h); a click on a
// document opens its page, on the standards opens reader at the top.
void drawLegalFooter(Image& dst, standardsReader& reader, double x, double y, double w, double h);

}  // namespace qm::desk
