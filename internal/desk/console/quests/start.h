// A quest line's start rule for the two modes that carry one: "reach" (up
// to six conditions a player first meets, all of them or any one) and
// "after" (other lines of the same document completed), each with an
// optional delay in hours. The line form draws this section under its "It
// starts" drop-down; the rule lives in the kit's inputs under the editor's
// ids while the form is open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/select.h"

namespace qm::desk {

struct pane;

// The condition kinds in display order, and the caption of each kind's
// number field ("" for a kind without one).
extern const std::vector<opt> lcKinds;
std::string_view lcCaption(std::string_view kind);
// "all" or "any" of the conditions.
extern const std::vector<opt> lcMatches;

// The most condition rows the form shows; the longest delay in hours.
inline constexpr int lcMostRows = 6;
inline constexpr std::int64_t lcMostDelay = 8760;

// What the start rule section keeps between frames beside the kit's inputs.
struct lineStartState {
  int& conds;  // the condition rows in use (the editor's counter)
};

// A typed number of a condition: the trimmed text read as a run of decimal
// digits; 0 when it is empty or holds anything else (a sign, a point, an
// inner blank, a letter).
std::int64_t lcDigits(std::string_view text);

// Fills the section's inputs from the stored line (none: a new line): its
// first six conditions, the others let go; doc is the quest document,
// whose lines' "after" boxes are all unticked first.
void loadLineStart(lineStartState st, const nlohmann::json& doc, const nlohmann::json* line);
// Appends one condition row: "Owns castles" with 1.
void newCondRow(lineStartState st);
// Draws the rule of mode under the line form's drop-down, writes its keys
// into body and returns why it cannot be saved (empty: it can). editL is
// the line being edited (never offered to follow itself), empty for a new
// one. Other modes draw nothing and pass.
std::string drawLineStart(pane& p, lineStartState st, const nlohmann::json& doc, const std::string& editL,
                          const std::string& mode, nlohmann::json& body);
// The one-line summary of a stored line's rule for the line's tag:
// "when: Owns castles 5 or research Masonry, 6 h later"; empty for modes
// other than "reach" and "after".
std::string lineStartText(const nlohmann::json& doc, const nlohmann::json& line);

}  // namespace qm::desk
