// One entry of an account's books (QMC log, item log, billing log) as a page
// over a view's stack of opened entries, and the wording that turns an entry
// into one line of text, shared by the log views and the transaction report.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;
struct pane;

// Kind "/" method of an item entry -> its words.
extern const std::map<std::string, std::string, std::less<>> itemMethodNames;
// The QMC methods in their order (the first, empty one: every method).
extern const std::vector<opt> qmcMethods;

// The request path of an entry: the item, billing or QMC entry path by the
// id's "I-" or "B-" prefix, the id escaped as one path segment.
std::string ledgerEntryPath(std::string_view id);
// Reads one entry; done runs once on the UI thread with the entry (its
// "account_name", "referenced_by" and "_log" added) or the failure's text.
void ledgerOpen(adminScene& s, const std::string& id,
                std::function<void(const nlohmann::json* entry, const std::string& err)> done);

// A view's opened entries (the last one is shown) and its error line.
struct ledgerStack {
  std::vector<nlohmann::json> stack;
  std::string err;
  // Reads the entry and lays it on top; a failure goes to err. keep holds
  // the stack's owner alive until the reply.
  void open(adminScene& s, const std::string& id, std::shared_ptr<void> keep);
};
// The top entry of the stack; Back removes it. open is called with a linked
// entry's id.
void drawLedgerEntryPage(pane& p, std::vector<nlohmann::json>& stack, const std::string& err,
                         const std::function<void(const std::string&)>& open);
void drawBillingFields(pane& p, const nlohmann::json& e);

std::string itemWhat(const nlohmann::json& e);
std::string qmcWhat(const nlohmann::json& e);
std::string qmcSigned(const nlohmann::json& e);
std::string billingWhat(const nlohmann::json& e);
// Cents as money with two decimals and the currency ("USD" when empty).
std::string billMoney(std::string_view currency, double cents);
// The chain's predecessor as the page shows it.
std::string shownPrev(std::string_view prev);

}  // namespace qm::desk
