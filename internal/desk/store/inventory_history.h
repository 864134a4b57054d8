// The three account books of the inventory window: the QMC history, the
// item history and the payment history, each a pop-up page read from the
// login server a page at a time, newest first, with "Older" appending.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/auth/errors.h"
#include "core/auth/store.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

inline constexpr std::chrono::seconds historyWait{15};

template <class Page>
struct historyState {
  std::shared_ptr<Page> h;
  std::string err;
  bool busy = false;
  std::function<std::expected<Page, auth::Error>(const std::string& login, const std::string& token, uint64_t before)>
      fetch;
  // Counts the openings: an answer for an earlier one is dropped.
  uint64_t opening = 0;
};
using qmcHistState = historyState<auth::QMCHistory>;
using itemHistState = historyState<auth::ItemHistory>;
using billingHistState = historyState<auth::BillingHistory>;

// The pages' states, one record held by the inventory state.
struct historyBooks {
  qmcHistState qmcHist;
  itemHistState itemHist;
  billingHistState billHist;
};
historyBooks& historiesOf(playScene& s);

std::expected<auth::QMCHistory, auth::Error> readQMCHistory(const std::string& login, const std::string& token,
                                                            uint64_t before);
std::expected<auth::ItemHistory, auth::Error> readItemHistory(const std::string& login, const std::string& token,
                                                              uint64_t before);
std::expected<auth::BillingHistory, auth::Error> readBillingHistory(const std::string& login,
                                                                    const std::string& token, uint64_t before);

void openQMCHistory(playScene& s);
void openItemHistory(playScene& s);
void openBillingHistory(playScene& s);
void loadQMCHistory(playScene& s, uint64_t before);
void loadItemHistory(playScene& s, uint64_t before);
void loadBillingHistory(playScene& s, uint64_t before);
void drawQMCHistory(playScene& s, pane& p);
void drawItemHistory(playScene& s, pane& p);
void drawBillingHistory(playScene& s, pane& p);

// A QMC entry's amount: "-50" for a debit, "+1,200" otherwise, and its colour.
std::pair<std::string, RGBA> qmcAmountText(const auth::QMCHistoryEntry& e);

}  // namespace qm::desk
