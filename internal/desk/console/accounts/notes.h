// The staff notes about an account: pages of entries by kind, and posting
// a note, a commendation or a warning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct usersTab;

// The kinds staff may post (value, label) and the filter's options.
extern const std::vector<opt> noteKinds;
extern const std::vector<opt> noteFilters;
// The label of a kind in the table ("" for a kind it does not know).
std::string noteLabel(std::string_view kind);

struct notesPanel {
  std::vector<nlohmann::json> rows;  // the entries so far, pages appended
  std::int64_t cursor = 0;           // where the next page starts; 0: none
  bool more = false;
  std::int64_t total = 0;
  bool loaded = false;  // a first page was asked for since the reset
  std::string msg;
  bool bad = false;
  // The line answers the Post button (drawn under it, in view above the
  // list) rather than a read of the list (drawn after it).
  bool msgOfPost = false;
  // The number of the latest read; it survives a reset, so a reply to a
  // read made before it never matches a later one.
  std::int64_t gen = 0;

  // Empties the panel, keeping gen.
  void reset();
  // The query of a page: "limit" 25, "kind" when filtered, "before" for a
  // further page.
  formValues query(bool first) const;
  // Asks for the first page or the next one of account id.
  void load(adminScene& s, bool first, std::int64_t id);
  // Takes the reply of read n.
  void apply(std::int64_t n, bool first, const nlohmann::json* reply, const std::string& failure);
  // The pop-up body.
  void draw(adminScene& s, pane& p, usersTab& u);
};

// One row of the notes table.
// With a note column width, a word wider than the column (a long address, a
// pasted key) is broken where it meets the edge, so the whole text wraps
// inside its cell.
trow noteRow(const nlohmann::json& note, double noteWidth = 0);
// A note holds at most this many characters.
inline constexpr int kNoteMax = 2000;

}  // namespace qm::desk
