// The quest form's requirement rows: one criterion per row, kept in the
// kit under qid({"q", "c", row, field}).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/quests/editor.h"

namespace qm::desk {

struct pane;

// The input id of a row's field, and the field of alternative pos (1 to 6)
// of base: "role", then "role_2" to "role_6".
std::string critField(int row, std::string_view field);
std::string altField(std::string_view base, int pos);

// The alternative drop-downs of base in row: the first always, each further
// one while the one before it holds a value. Returns the values chosen, in
// order (at most 6).
std::vector<std::string> drawAlts(pane& p, int row, std::string_view base, std::string_view first,
                                  std::string_view further, const std::vector<opt>& firstOpts,
                                  const std::string& firstDef, const std::vector<opt>& furtherOpts);
// The row's chosen alternatives of base as the kit holds them, up to the
// first empty one.
std::vector<std::string> rowAlts(int row, std::string_view base);

// Draws requirement row `row` with the set's choices from doc.
void drawCritRow(const nlohmann::json& doc, pane& p, int row);
// Fills row from a stored criterion: its first six alternatives of each
// base, the others dropped.
void fillCritRow(int row, const nlohmann::json& crit);
// Makes row a fresh one: kind "build", count "1", every other field empty
// (its drop-downs back to their defaults).
void newCritRow(int row);
// Copies row `from` onto row `to` (drop-downs, the trimmed texts, the
// only-this-tier box).
void moveCritRow(int from, int to);

}  // namespace qm::desk
