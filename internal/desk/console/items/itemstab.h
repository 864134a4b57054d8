// The console's Items tab: every item of the game with what has been given,
// taken, used and carried over all the worlds (Items), the shop's prices
// (Shop prices), what a new world starts with (New world defaults), each
// world's counts (Worlds) and what players bought as a pie chart
// (Purchases). The page reads the login server's overview and shop data and
// shows them; its changes are one price at a time and the defaults whole.
//
// Overview reads may overlap and each reply is taken as it comes; a shop
// reply is taken only for the chart's current query, and a failed shop
// read shows whatever query it was for.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/console/items/itemboxes.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;
struct pane;

// The sections, in the order of their buttons: (value, label).
extern const std::vector<opt> itemSections;
// The section that value names, else "items".
std::string_view itemSection(std::string_view value);

// The records of the overview's "items" in the chosen order ("name": by
// name byte by byte; "held", "given": largest first; any other: by "used",
// largest first), equal keys in the reply's order. A non-object stands as
// an empty record. The pointers point into reply (or at one static empty
// record) and live as long as it does.
std::vector<const nlohmann::json*> itemRows(const nlohmann::json& reply, std::string_view order);

// An item's terms in the shop: "not for sale" for 0, else "2,500 QMC", with
// who may buy it after it.
std::string shopWords(std::int64_t price, bool needAccount, bool needWorld);
// A typed price: the box's text without blanks around it as a base-10
// whole number; none when it is not one.
std::optional<std::int64_t> typedPrice(std::string_view text);
// Whether Save of a price row is on: a price from 0 to 1,000,000,000 that
// differs from the current terms in the price or a tick.
bool priceSavable(std::optional<std::int64_t> typed, bool acct, bool world, std::int64_t price, bool needAcct,
                  bool needWorld);

// One slice of the purchases chart.
struct pieSlice {
  std::string name;
  double value = 0;
  RGBA col{};
};
inline constexpr std::size_t piePaletteSize = 9;
extern const RGBA piePalette[piePaletteSize];
inline constexpr RGBA pieOther{0x8a, 0x8a, 0x8a, 0xff};
// The periods of the chart's filter: (query value, label).
extern const std::vector<opt> pieWhen;
// The slices of breakdown rows by "units" or "qmc" ("qmc": by QMC, anything
// else by units), largest first and stable; a row's colour is its place in
// the rows; past nine slices the ninth on are one grey "Other". The total
// is the sum of every slice before joining.
std::pair<std::vector<pieSlice>, double> pieSlices(const nlohmann::json& rows, std::string_view by);
// The shop read's query of a period and a world: "" for "all" in every
// world, else "period=7d", "world=w%201" or both joined by "&".
std::string pieQuery(std::string_view period, std::string_view world);
// The chart: wedges clockwise from straight up, then a ring in colBG.
void drawPie(Image& dst, const std::vector<pieSlice>& slices, double cx, double cy, double radius, double total);
// One wedge from angle a0 to a1 (radians, 0 straight up, clockwise),
// logical pixels; nothing for a span below 0.000001.
void fillWedge(Image& dst, RGBA c, double cx, double cy, double radius, double a0, double a1);

// What collectDefaults reads from the New world defaults form.
struct itemDefaults {
  nlohmann::json items = nlohmann::json::array();  // one saved default per item
  std::string summary;                             // the lines of the confirmation
  std::string failure;                             // empty when the form reads
};

struct itemsTab {
  std::optional<nlohmann::json> data;  // the last good overview
  std::string err;                     // the last overview read's failure
  poller::clock::time_point at{};      // when load last started
  std::optional<nlohmann::json> shop;  // the last shop reply for pieQ
  std::string shopErr;
  std::map<std::string, bool> shopSet;  // item ids whose price box was filled
  std::string sec;                      // the chosen section's value
  std::string pieQ;                     // the query of the current shop read
  bool shopBusy = false;                // a shop read for pieQ is under way
  bool defFilled = false;               // the defaults form holds the overview's
  std::string defMsg;
  bool defBad = false;
  // The answer of a world's "Keep item settings current" tick and "Bring
  // item settings current" button, drawn under them in the world's Items
  // window (the window's own line is at its foot, below every item): the
  // world it is about, its text, and whether it is a failure. Emptied when
  // the page or window shown changes.
  std::string followOf, followMsg;
  bool followBad = false;


  // Reads the overview and the shop data again.
  void load(adminScene& s);
  // Loads when more than 30 s have passed since the last load began.
  void tick(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
  void drawSectionTabs(pane& p);
  void drawItemCards(pane& p, const nlohmann::json& reply, const nlohmann::json& standard);
  void drawItemWorlds(pane& p, const nlohmann::json& reply, int standardDays);

  // The shop data for pieQ ("/api/admin/items/shop" with the query).
  void loadShop(adminScene& s);
  void drawShopPrices(adminScene& s, pane& p);
  void askSavePrice(adminScene& s, const std::string& id, const std::string& name, std::int64_t price, bool acct,
                    bool world);

  // The form from the overview's items.
  void fillDefaults();
  void drawDefaults(adminScene& s, pane& p);
  itemDefaults collectDefaults() const;
  void askSaveDefaults(adminScene& s);

  void drawPurchases(adminScene& s, pane& p);
  // The Where choices: "All worlds", then each world of the overview and of
  // the shop reply's "worlds" (by its id when the overview lacks it) by
  // name in lower case.
  std::vector<opt> pieWorlds() const;
};

// The overview the Items tab holds (the world page's item settings read
// the standard days and the catalogue from it); none before the first good
// read.
const nlohmann::json* itemsOverview(const adminScene& s);

// Sets the Items tab's hooks and makes its record on each new console.
void installItemsTab();

}  // namespace qm::desk
