// The market window: one market building's window over the map, with its
// tabs Order, Trades, Browse, Blacklist, Log and, for staff with the rates
// right, Rates. It shows what the world server reports about the market and
// the player's standing as a trader, and sends every market order with the
// building's id. Amounts, prices, holds and who may take what are the
// server's; the window checks amounts before sending and explains. Market
// and trade ids are kept as the JSON integers the server sent, so ids past
// 2^53 go back unchanged. UI thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/windows.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct Game;
struct pane;
struct panel;
struct playScene;

// The resources in the market's order: food, iron, gold, wood.
inline const std::vector<std::string> mkResources = {"food", "iron", "gold", "wood"};
// The audience flags in the order the form offers and sends them.
inline const std::vector<std::string> mkFlags = {"empire_only", "friendly_only", "no_enemies", "no_suspicious"};

// The browse state of the window.
struct marketBrowse {
  bool done = false;  // a browse result is shown
  bool buy = false;   // the player asked what he can buy
  std::string res;    // the resource asked for
  bool busy = false;  // a browse awaits its reply
};

// The rows of the Browse and Log tables as last made: a table of hundreds of
// rows is made again only when its data, the pick or the minute changes.
struct marketTables {
  uint64_t browseKey = 0;
  const void* browseData = nullptr;
  size_t browseSize = 0;
  int browsePick = -2;
  std::vector<trow> browse;
  uint64_t logKey = 0;
  int64_t logMinute = -1;
  std::vector<trow> log;
};

// The market window's record; the play scene holds one for its whole life.
struct marketWin {
  bool open = false;
  int64_t id = 0;       // the market building's entity id
  winBox win;           // size and place, kept from one market to the next
  nlohmann::json info;  // the market data last read
  bool loaded = false;
  bool busy = false;    // a read, an order or a save of the rates awaits its reply
  int64_t at = 0;       // when the data was last asked for or replaced (marketClock ms)
  std::string msg;      // the status line
  bool bad = false;
  int tab = 0;          // 0 Order, 1 Trades, 2 Browse, 3 Blacklist, 4 Log, 5 Rates
  std::vector<nlohmann::json> rows;  // the orders of the last browse
  marketBrowse browse;
  int pick = -1;        // the row picked for taking
  nlohmann::json admin; // the staff rate data; null until read
  nlohmann::json log;   // the trade-log reply; null until read
  // Numbers of the latest request of each kind (busySeq: the one that set
  // busy): a reply that is not the latest of its kind changes nothing, so a
  // late reply neither clears a newer request's flag nor overwrites its data.
  uint64_t seq = 0, busySeq = 0, browseSeq = 0, logSeq = 0, adminSeq = 0;
  uint64_t rowsStamp = 0, logStamp = 0;  // counted up when rows or log are replaced
  marketTables tables;
};
marketWin& marketOf(playScene& s);
bool marketOpen(playScene& s);

// The window's refresh clock in milliseconds (steady; tests replace it).
inline std::function<int64_t()> marketClock;
int64_t marketNow();

// ---- the window and its data ----
void openMarket(playScene& s, int64_t id);
void closeMarket(playScene& s);
void marketLoad(playScene& s);
// One market order ("entity" = the market, "market" = req); done is the
// status text of a success.
void marketOrder(playScene& s, const std::string& op, const nlohmann::json& req, const std::string& done);
bool marketUpdate(playScene& s);
rect marketDefRect(playScene& s, const Game& g);
rect marketRect(playScene& s, const Game& g);
void drawMarket(playScene& s, Game& g, Image& dst);
void marketPanel(playScene& s, panel& p, const game::Entity& e);
// Who sees the Rates tab and may read or save the rates: two-factor on, and
// super admin or role level 2 or more in this world.
bool marketRates(const playScene& s);
// The tab bar's options (values "0" to "5").
std::vector<std::pair<std::string, std::string>> marketTabs(playScene& s);
// Sets up the play scene's slots for the market.
void installMarket();

// ---- the tabs ----
void drawMarketOrder(playScene& s, Image& dst, rect body);
void marketWarning(playScene& s, pane& p);
void drawMarketTrades(playScene& s, Image& dst, rect body);
void drawMarketBrowse(playScene& s, Image& dst, rect body);
void marketBrowseSend(playScene& s, bool buy, const std::string& res);
void drawMarketBlack(playScene& s, Image& dst, rect body);
void drawMarketLog(playScene& s, Image& dst, rect body);
void drawMarketRates(playScene& s, Image& dst, rect body);
void marketLogLoad(playScene& s);
void marketAdminLoad(playScene& s);
// Adds the name in the blacklist field (trimmed); nothing while busy or blank.
void marketBlackAdd(playScene& s);
// Sends the rates from the worth fields (fields without a whole number left out).
void marketSaveRates(playScene& s);

// A pane button that, while the kit records, notes its rectangle under its label.
bool mkButton(pane& p, std::string_view label, bool enabled = true, std::string_view kind = "");

// ---- text formatters and the price rule ----
std::string resAmounts(const nlohmann::json& options);
std::string minsWords(int64_t m);
std::string orderLine(const nlohmann::json& order);
std::string flagWords(const nlohmann::json& flags);
int64_t mkAmountIn(const nlohmann::json& worth, const std::string& res, const std::string& pay, int64_t qty);
// The five cells of a log row: when, what, with, you gave, you got.
std::vector<std::string> marketLogRow(const nlohmann::json& ev, int64_t nowMs);
// A resource id with its first letter in capitals ("Gold").
std::string capWord(const std::string& s);
// A whole number typed into a field: digits with an optional leading minus,
// surrounded by blanks at most; none otherwise.
std::optional<int64_t> wholeIn(const std::string& text);
// Why the order form cannot list: "" when it can.
std::string orderReason(bool busy, const std::string& qtyText, int64_t step, int64_t cap, bool anyPayment);
// The reach note's minutes for a longest trade of n minutes; 0 for no note
// (n not above 0, or no trip length known).
int64_t reachMinutes(int64_t n, int64_t perLength);
// Why an order cannot be taken: "" when it can.
std::string takeReason(bool busy, bool tradeRunning, const std::string& qtyText, int64_t step, int64_t rem);
// The server's clock in Unix ms (the world model's), else the computer's.
int64_t marketServerNow(playScene& s);
// A resource's picture and display name.
Image marketIcon(const std::string& res);
std::string resName(const std::string& res);
// A number of the data as a whole number (cut toward zero, held within
// int64; 0 for none).
inline int64_t mkWhole(const nlohmann::json& j) {
  if (j.is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(j.get<uint64_t>(), INT64_MAX));
  if (j.is_number_integer()) return j.get<int64_t>();
  return j.is_number_float() ? wholeOf(j.get<double>()) : 0;
}
// A name as the server sent it, without inline picture marks.
std::string mkName(const nlohmann::json& v);

}  // namespace qm::desk
