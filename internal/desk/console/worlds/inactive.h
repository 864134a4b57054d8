// A world's active and inactive players: the counts, taken once per opening
// of the world, and the inactive players page by page with where each stands
// (warned, past the grace, exempt through premium).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

// The rows of one page of inactive players.
inline constexpr int kInactivePage = 50;

struct inactiveState {
  std::optional<nlohmann::json> summary;  // the counts reply
  std::string err;                        // the counts request's failure
  std::vector<nlohmann::json> list;       // the current page's rows
  std::string listErr;                    // the last page request's failure
  int offset = 0;                         // the first row of the current page
  std::int64_t total = 0;                 // inactive players in all
  bool show = false;                      // the list is shown
  // The page requests: the reply of a page that a newer request replaced
  // is dropped, so paging fast never shows an older page last.
  poller pages;
};

// A row's status cell: exempt beats due beats warned; else "not warned yet".
cell inactiveStatus(const nlohmann::json& row);
// One row of the table (handle, account button, last active, towns, status).
trow inactiveRow(const nlohmann::json& row);
// "51-100 of 130" under the table.
std::string inactiveRange(int offset, std::int64_t total);
// The counts' paragraph under the bar.
std::string inactiveExplained(const nlohmann::json& counts);
// The bar's colour for the inactive share: red from 0.5, gold from 0.25.
RGBA inactiveBarColour(double fraction);

}  // namespace qm::desk
