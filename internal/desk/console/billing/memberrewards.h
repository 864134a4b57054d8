// The Member rewards tab: the monthly reward of each premium level, switched
// on or off as a whole, the one-time deals that pay every member at a date,
// and the latest payments. One memberRewardsTab per console scene
// (adminScene::memberRew), made by this room.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/billing/pageread.h"
#include "internal/desk/console/billing/rewardgrid.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

// An item a reward may hold: its id and name.
using rewardItem = std::pair<std::string, std::string>;
// The id of an item's cell on one card.
using itemCellId = std::function<std::string(const std::string& item)>;

struct memberRewardsTab {
  // The settings' read; while its last one failed the page shows only that.
  pageRead page{.path = "/api/admin/premium/member-rewards"};
  std::optional<nlohmann::json> data;  // the last good reply
  bool filled = false;  // the monthly cells hold data's values
  std::string msg;
  bool msgBad = false;
  // Where msg is drawn: under the button that asked for what it answers
  // ("monthly", "deal" for the deal form, a deal's id, "deals" under the
  // list for a deleted one); empty: at the page's top.
  std::string msgAt;
  // What the button pressed now asks for is answered under it; an older
  // answer is not carried there.
  void answerAt(std::string at) {
    msg.clear();
    msgAt = std::move(at);
  }
  std::string editing;  // the deal open in the form; empty: a new one
  bool paying = false;  // a "Pay now" is on its way: no other is sent meanwhile
  // The reply's items in itemOrderLess order, sorted once per reply.
  std::vector<rewardItem> itemList;

  // Asks for the settings (45 s).
  void load(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);

  const std::vector<rewardItem>& items() const { return itemList; }
  // The monthly cells from data (so a new reply overwrites what was typed).
  void fill();
  // The reward typed in a card's cells, or the refusal's sentence.
  std::expected<nlohmann::json, std::string> readReward(const std::string& qmcId, const itemCellId& cell) const;
  // A card's cells: QMC first, then one per item in list order.
  std::vector<rgField> rewardFields(const std::string& qmcId, const itemCellId& cell) const;
  // What the typed values give: "1,000 QMC + 2 x Vision Orb", or "no reward".
  std::string rewardSummary(const std::string& qmcId, const itemCellId& cell) const;
  // One card in p's flow with its title, cells and summary.
  void rewardCard(pane& p, std::string_view title, const std::string& qmcId, const itemCellId& cell);

  void askSaveMonthly(adminScene& s);
  void editDeal(const nlohmann::json& deal);
  void clearDeal();
  void askSaveDeal(adminScene& s);
  void askDeal(adminScene& s, const std::string& op, const std::string& id, const std::string& question);

 private:
  void drawDeals(adminScene& s, pane& p);
  void drawDealForm(adminScene& s, pane& p);
  void drawPayments(pane& p);
  // payment: the post is a "Pay now", whose end clears paying.
  void post(adminScene& s, const std::string& path, nlohmann::json body, std::string done, bool clearForm,
            bool payment = false);
};

// The reply's items ({"id", "name"} each) sorted stably with itemOrderLess.
std::vector<rewardItem> rewardItems(const nlohmann::json& reply);
// A whole decimal number (an optional "-", digits only, at most 15 of them).
std::optional<std::int64_t> wholeText(std::string_view t);
// A reward or payment in words: "1,000 QMC, 2 <item name>", or "nothing".
// An item's name is its translation, else empty (only its count and a
// blank show).
std::string rewardText(const nlohmann::json& reward);
// Epoch milliseconds as "2026-12-01 18:00" in UTC (0 or less: "").
std::string utcStamp(std::int64_t ms);
// utcStamp with " UTC", or "no date" for 0 or less.
std::string utcText(std::int64_t ms);
// "2026-12-01 18:00" (the hour may have one digit) read in UTC; none for any
// other layout, a day or time that does not exist, or a moment before 1970.
std::optional<std::int64_t> parseUtc(std::string_view t);
// Whether a deal has started by the server's clock now.
bool dealStarted(const nlohmann::json& deal, std::int64_t now);
// "paid (...)", "paying (...)" or "waiting".
std::string dealStateText(const nlohmann::json& deal, std::int64_t now);

// The scene's record, made when missing (a console made before this room
// was installed has none).
memberRewardsTab& memberRewardsOf(adminScene& s);
// The tab's page, its opening action and its record on every console.
void installMemberRewards();

}  // namespace qm::desk
