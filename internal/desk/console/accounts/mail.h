// Staff mail to an account: the "Send mail" pop-up's form (title, text and
// a reward of QMC, months and items) and the list of every mail the account
// got, with whether it was read and its reward claimed. One mailForm per
// Users tab (usersTab::mail), kept for the account it was opened for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/auth/mailbox.h"
#include "internal/desk/kit/select.h"

namespace qm::desk {

// One line of the reward's items.
struct mailItem {
  std::string id;
  std::string name;
  int n = 0;
};

struct mailForm {
  std::vector<mailItem> items;  // in the order added; one line per item id
  std::vector<opt> opts;        // the item choices: value id, text name
  bool optsAsked = false;
  std::optional<nlohmann::json> sent;  // the last mail list read for the account
  std::int64_t sentFor = 0;            // the account the form belongs to
  std::string msg;
  bool bad = false;

  // Empties the items and the text fields; no months chosen.
  void reset();
  // Adds n of the item id named name. A line of that item already there
  // takes the sum, so that the form, the confirmation and what is sent agree;
  // false (nothing added) when the count, or that sum, is not 1 to 1,000.
  bool add(const std::string& id, const std::string& name, int n);
};

// The 13 month choices: "none", then 1 to 12.
std::vector<opt> monthOpts();
// A typed count of "How many": a whole number from 1 to 1,000, else none.
std::optional<int> mailCount(std::string_view text);
// The reward of the typed QMC text, the chosen months and the item lines:
// QMC only as a decimal whole number above 0.
auth::MailReward mailReward(std::string_view qmc, std::string_view accountMonths, std::string_view worldMonths,
                            const std::vector<mailItem>& items);
// The reward in words for the confirmation ("no reward" for none).
std::string mailRewardWords(const auth::MailReward& r, const std::vector<mailItem>& items);
// A listed mail's reward in short words ("-" without one), with " (claimed)"
// or " (waiting)".
std::string mailShortWords(const nlohmann::json& mail);

}  // namespace qm::desk
