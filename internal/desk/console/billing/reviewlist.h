// The Review list tab: the devices and network addresses that banned
// accounts used, with search, filters and paging beside the chosen entry's
// page (its accounts, what was seen with it, its activity and the decision
// buttons). Nothing is blocked here: a decision is only recorded. One
// reviewTab per console scene (adminScene::review), made by this room.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct trow;

struct reviewTab {
  int offset = 0;
  int limit = 0;  // 50 from the first load
  std::int64_t total = 0;
  std::optional<nlohmann::json> list;  // the last list reply
  std::vector<nlohmann::json> rows;
  std::string msg;
  bool bad = false;
  std::string selKind, selVal;           // the chosen entry, unmasked; empty: none
  std::optional<nlohmann::json> detail;  // its last activity reply
  std::string detErr;
  std::vector<nlohmann::json> events;  // its activity gathered so far, oldest page first
  std::int64_t cursor = 0;
  bool more = false;
  // The chosen entry's activity pages keyed by kind, value and cursor: one
  // in flight, a reply for what is no longer asked for dropped. "Load more"
  // waits while a page is on its way, so a double press never appends a
  // page twice.
  poller pages;
  // The activity table's rows, built once per event (again when the entry
  // or the hide switch changes) rather than every frame: an entry may hold
  // thousands. eventsGen counts the entries chosen.
  std::uint64_t eventsGen = 0;
  // The list table's rows likewise, for the list reply (rowsGen counts
  // them), the selection and the hide switch they were built for.
  std::uint64_t rowsGen = 0;
  std::vector<trow> listRows;
  std::vector<int> listEntryOf;
  std::uint64_t listRowsGen = ~std::uint64_t{0};
  std::string listRowsSel;
  bool listRowsHide = false;
  std::vector<trow> eventRows;
  std::uint64_t eventRowsGen = ~std::uint64_t{0};
  bool eventRowsHide = false;

  // Asks for the current page; a good reply empties the status line.
  void load(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
  void drawList(adminScene& s, Image& dst, rect r);
  void drawDetail(adminScene& s, Image& dst, rect r);
  void openEntry(adminScene& s, const std::string& kind, const std::string& value);
  void addEvents(const nlohmann::json& reply);
  void decide(adminScene& s, const nlohmann::json& entry, const std::string& status);

 private:
  void loadPage(adminScene& s, bool first);
};

// The list's query: "offset", "limit" and the non-empty "q", "kind",
// "status", "activity", in key order.
formValues reviewQuery(int offset, int limit, const std::string& q, const std::string& kind,
                       const std::string& status, const std::string& activity);
// A device id as shown: "[hidden]" under the hide switch, else its first 12
// bytes and "..." when longer than 14 bytes.
std::string shownDevice(const std::string& value);
// "the address 1.2.3.4" or "the device <shown form>".
std::string entryLabel(const nlohmann::json& entry);
// The readable names of account records joined with ", ", or "-".
std::string accountNames(const nlohmann::json& list);
// a when its text is neither empty nor "0", else b.
const nlohmann::json& orAny(const nlohmann::json& a, const nlohmann::json& b);
// The decision words and colours by status (a raw status in colText).
std::string statusLabel(const std::string& status);
RGBA statusColor(const std::string& status);
// The table's rows: a heading row before the first entry and wherever
// "recent" changes, then the entry rows; entryOf gets each row's entry
// index (-1 for a heading).
std::vector<trow> reviewRows(const reviewTab& t, std::vector<int>* entryOf = nullptr);

// The scene's record, made when missing.
reviewTab& reviewOf(adminScene& s);
// The tab's hooks (open, draw) and its record on every console.
void installReviewList();

}  // namespace qm::desk
