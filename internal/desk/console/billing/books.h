// An account's three books as read-only views in the console's generic
// pop-up: the billing log, the QMC log and the item log, each a paged list
// (newest first, 25 a page, "Older entries" appending the next), a filter
// row, the account's standing in that book and the entry pages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/billing/ledger.h"
#include "internal/desk/console/frame/poller.h"
#include "internal/desk/console/frame/query.h"

namespace qm::desk {

struct adminScene;
struct pane;

enum class bookKind { billing, qmc, item };

// The billing and item logs' Kind filters.
extern const std::vector<opt> billingKinds;
extern const std::vector<opt> itemKinds;

struct logView : std::enable_shared_from_this<logView> {
  bookKind kind = bookKind::qmc;
  std::int64_t account = 0;
  std::string name;
  std::vector<nlohmann::json> entries;  // as sent, newest first
  std::int64_t total = 0;
  std::uint64_t next = 0;  // the older page's cursor; 0: none
  // The page reads: one in flight, a stale reply dropped.
  poller pages;
  bool loading() const { return pages.busy; }
  ledgerStack led;  // the opened entries; its err is the view's error line
  // The book's standing, absent until the first read succeeds: the audit of
  // every book; the billing log's hold and open charge attempts; the QMC
  // log's summary; the item log's holdings and refundable value.
  std::optional<nlohmann::json> audit, summary, held, refundable;
  bool onHold = false;
  std::int64_t openAttempts = 0;

  // The query of a page: the filters as they stand in the kit, "limit" 25
  // and "before" the cursor (when not 0).
  formValues query(std::uint64_t cursor) const;
  std::string path(std::uint64_t cursor) const;
  // Reads one page (cursor 0: the first, which replaces the list).
  void load(adminScene& s, std::uint64_t cursor);
  // Applies a page's reply.
  void apply(const nlohmann::json& r, std::uint64_t cursor);
  void openEntry(adminScene& s, const std::string& id);
  void draw(adminScene& s, pane& p);
};

// Opens a new view of the account's book in the generic pop-up (replacing
// any pop-up) and reads its first page.
std::shared_ptr<logView> openBookLog(adminScene& s, bookKind kind, std::int64_t account, const std::string& name);

// One holding of the item log's standing as a line.
std::string heldLine(const nlohmann::json& h);
// The refundable value's three rows; nothing for an object without keys.
void refundableLines(pane& p, const nlohmann::json& r);

}  // namespace qm::desk
