// The account profile's legal documents block: one line per document the
// server asks players to accept, and the age confirmation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;

struct legalLine {
  std::string name;
  bool current = false;  // a tick; a cross otherwise
  std::string detail;
};
struct legalView {
  std::optional<std::string> note;
  std::vector<legalLine> lines;
};

// The note and lines of a profile's "legal" object; nothing for null.
legalView legalLines(const nlohmann::json* legal);
void drawLegalBlock(pane& p, const nlohmann::json& account);
// A tick (on) or a cross of size s at (x, y), in logical pixels.
void drawLegalMark(Image& dst, bool on, double x, double y, double s);

}  // namespace qm::desk
