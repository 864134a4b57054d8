/*
 * Fetches the items overview, keeps the last good reply in the tab's record and draws the chosen
 * section from it on every frame. The console reaches it through the hooks set in installItemsTab:
 * opening the tab loads at once, and tick loads again when the last load is old enough. Replies
 * come back later through a callback that holds the tab weakly, and they change only the record,
 * which the next draw reads. The first good reply also fills the defaults form. Drawing works on
 * references and pointers into the stored reply, so none of them may be kept once a new reply can
 * replace it.
 */
#include "internal/desk/console/items/itemstab.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/store/premium.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr const char* kItemsOverviewPath = "/api/admin/items/overview";
constexpr auto kItemsReload = std::chrono::seconds(30);
// The parts of a card must fit its 84: the picture ends at 4 + 72 = 76 and the bar at 79 + 3 = 82.
// Text starts at 84, which leaves 12 beside the picture.
constexpr double kItemCardH = 84, kItemPicture = 72, kItemTextX = 84;

// The days of a limit: its own, else the standard's (0 counts as missing).
double daysOr(double own, double fallback) { return wholeOf(own) != 0 ? own : fallback; }

}  // namespace

// The values are also what draw compares with and what the button names end in. The first entry is
// the fallback of itemSection.
const std::vector<opt> itemSections = {
    {"items", "Items"}, {"prices", "Shop prices"}, {"defaults", "New world defaults"},
    {"worlds", "Worlds"}, {"purchases", "Purchases"},
};

// The result points into itemSections, not into the argument, so it stays good when sec is
// assigned later. An empty value, as in a new tab, gives "items".
std::string_view itemSection(std::string_view value) {
  for (const opt& o : itemSections)
    if (o.v == value) return o.v;
  return itemSections.front().v;
}

std::vector<const json*> itemRows(const json& reply, std::string_view order) {
  const json& items = loose::list(reply, "items");
  std::vector<const json*> rows;
  rows.reserve(items.size());
  for (const json& e : items) rows.push_back(&loose::record(e));
  if (order == "name") {
    // Each key is read once and sorted beside its row, so the comparisons do not search the JSON
    // again.
    std::vector<std::pair<std::string, const json*>> keyed;
    keyed.reserve(rows.size());
    for (const json* r : rows) keyed.emplace_back(loose::text(*r, "name"), r);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
    return rows;
  }
  std::vector<std::pair<double, const json*>> keyed;
  keyed.reserve(rows.size());
  for (const json* r : rows) {
    double k = 0;
    if (order == "held") k = loose::number(*r, "held");
    else if (order == "given") k = loose::number(*r, "given_admin") + loose::number(*r, "given_quest") + loose::number(*r, "given_buy");
    else k = loose::number(*r, "used");
    keyed.emplace_back(k, r);
  }
  // Stable, so ties keep the reply's order: used counts of 3, 7 and 3 give the second row, then
  // the first, then the third.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
  return rows;
}

const json* itemsOverview(const adminScene& s) { return s.items && s.items->data ? &*s.items->data : nullptr; }

void itemsTab::load(adminScene& s) {
  // Taken when the load starts, not when a reply comes, so a slow or failing read is not repeated
  // on every frame.
  at = std::chrono::steady_clock::now();
  loadShop(s);
  // Reads may overlap (the reload comes every 30 s, a read may take 45 s):
  // each reply is taken as it comes, so the last to arrive decides.
  std::weak_ptr<itemsTab> weak = s.items;
  s.call("GET", kItemsOverviewPath, std::nullopt, [weak](adminReply r) {
    auto t = weak.lock();
    if (!t) return;
    // A failure leaves the last good data in place, but draw shows the error instead of the
    // sections until a later read succeeds.
    if (!r) {
      t->err = adminError(r.error());
      return;
    }
    t->err.clear();
    // A reply that is not an object is stored as an empty one: the page then draws with empty
    // lists instead of staying at its reading text. The store comes before fillDefaults, which
    // reads data.
    t->data = r->is_object() ? std::move(*r) : json::object();
    // Without this test the regular reload would overwrite what is being typed in the defaults
    // form.
    if (!t->defFilled) {
      t->fillDefaults();
      t->defFilled = true;
    }
  });
}

void itemsTab::tick(adminScene& s) {
  // Both the tab's hook and draw come here; load resets the time at once, so the second call does
  // not load again.
  if (poller::clock::now() - at > kItemsReload) load(s);
}

void itemsTab::drawSectionTabs(pane& p) {
  // Read once before the buttons: a press changes sec but the highlight follows on the next frame.
  // The body changes in this one, since draw reads sec again after this call.
  const std::string_view cur = itemSection(sec);
  for (const opt& o : itemSections)
    if (notedButton(p, o.t, "items.sec." + o.v, true, o.v == cur ? "good" : "")) sec = o.v;
  p.nl();
  p.gap(6);
}

void itemsTab::draw(adminScene& s, Image& dst, rect area) {
  tick(s);
  pane p = beginPane(dst, "items.tab", area);
  p.h2("Items");
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
  } else if (data) {
    const json& standard = loose::record(*data, "standard");
    drawSectionTabs(p);
    const std::string_view cur = itemSection(sec);
    if (cur == "prices") drawShopPrices(s, p);
    else if (cur == "worlds") drawItemWorlds(p, *data, loose::whole<int>(standard, "period_days"));
    else if (cur == "defaults") drawDefaults(s, p);
    else if (cur == "purchases") drawPurchases(s, p);
    else drawItemCards(p, *data, standard);
  } else {
    p.dim("Reading the items...");
  }
  p.end();
}

void itemsTab::drawItemCards(pane& p, const json& reply, const json& standard) {
  p.dim("Every item of the game, what has been given to players and what has been used, added up over all the "
        "worlds. A world counts from the day it began to (shown under its name); nothing before that was counted. "
        "The limits shown are what a new world starts with (the New world defaults section): each world has its own "
        "after that, in Worlds, the world, Items.");
  const int D = loose::whole<int>(standard, "period_days");
  p.dim(fmt::format("The rule book (version {}): a Vision Orb sees {} tiles for {} hours; the limits count over {} "
                    "days unless an item has other days.",
                    loose::whole(standard, "version"), loose::whole(standard, "orb_radius"),
                    loose::whole(standard, "orb_hours"), D));
  static const std::vector<opt> orders = {
      {"used", "Most used first"}, {"given", "Most given first"}, {"held", "Most carried first"}, {"name", "Name"}};
  const std::string order = p.dropdown("items.sort", "Order by", orders, "used").value;
  p.nl();

  const std::vector<const json*> rows = itemRows(reply, order);
  // Starts at 1 so that the division for the bars is never by zero. With a largest count of 5, an
  // item used 2 times fills 0.4 of its bar; when nothing was used, no bar is filled.
  double most = 1;
  for (const json* r : rows) most = std::max(most, loose::number(*r, "used"));
  const double cardW = p.w - 4, barW = cardW - 96;
  for (const json* row : rows) {
    const rect c = p.place(cardW, kItemCardH);
    // A card out of sight only keeps its place, so the scroll height stays.
    if (p.vis(c)) {
      const json& it = *row;
      drawItemIcon(p.dst, loose::text(it, "id"), false, c.x, c.y + 4, kItemPicture);
      const double x = c.x + kItemTextX;
      drawText(p.dst, loose::text(it, "name"), x, c.y + 2, 17, colGold);
      drawText(p.dst, fit(loose::text(it, "text"), 13, barW), x, c.y + 24, 13, colDim);
      std::string limits;
      if (!loose::text(it, "category").empty()) {
        limits = "Its limit is the group's minutes in all";
      } else {
        // An item's own days win over the standard ones, and the member's days fall back to the
        // result: days 7 and premium_days 0 give 7 for both.
        const double days = daysOr(loose::number(it, "days"), D);
        limits = fmt::format("A new world starts with: regular {}, with world membership {}",
                             limitWords(loose::number(it, "limit"), days),
                             limitWords(loose::number(it, "premium"), daysOr(loose::number(it, "premium_days"), days)));
      }
      drawText(p.dst, limits, x, c.y + 41, 13, colText);
      // All three sources add up to Given while the brackets name two: 2 from admins, 1 from
      // quests and 5 bought read "Given 8 (admins 2, quests 1)".
      const double ga = loose::number(it, "given_admin"), gq = loose::number(it, "given_quest"), gb = loose::number(it, "given_buy");
      drawText(p.dst,
               fmt::format("Given {:.0f} (admins {:.0f}, quests {:.0f})   Taken {:.0f}   Used {:.0f}   Carried now "
                           "{:.0f}   In {} world(s)",
                           ga + gq + gb, ga, gq, loose::number(it, "taken"), loose::number(it, "used"), loose::number(it, "held"),
                           loose::whole(it, "worlds")),
               x, c.y + 58, 13, colText);
      const double share = std::clamp(loose::number(it, "used") / most, 0.0, 1.0);
      fillRect(p.dst, x, c.y + 79, barW, 3, colLine);
      if (share > 0) fillRect(p.dst, x, c.y + 79, barW * share, 3, colGold);
    }
    p.nl();
  }
}

void itemsTab::drawItemWorlds(pane& p, const json& reply, int D) {
  const json& worlds = loose::list(reply, "worlds");
  p.h3(fmt::format("The worlds ({})", worlds.size()));
  for (const json& e : worlds) {
    const json& w = loose::record(e);
    p.label(loose::text(w, "name"), colText);
    p.nl();
    const bool reported = loose::flag(w, "reported");
    const double since = loose::number(w, "since");
    // Asked before the start time, so a world that has not reported is not told as one with
    // nothing counted. Only a reported world lists its items below.
    if (!reported) p.dim("has not told its items yet (an older program, or it has not reported)");
    else if (wholeOf(since) == 0) p.dim("nothing counted yet");
    else p.dim("counting since " + dateText(wholeOf(since) * 1000));
    if (reported) {
      p.dim(fmt::format("Vision Orb: {} tiles, {} hours", loose::whole(w, "orb_radius"), loose::whole(w, "orb_hours")));
      for (const json& ie : loose::list(w, "items")) {
        const json& it = loose::record(ie);
        const double given = loose::number(it, "given_admin") + loose::number(it, "given_quest") + loose::number(it, "given_buy");
        if (!loose::text(it, "category").empty()) {
          p.dim(fmt::format("  {}: given {:.0f}, taken {:.0f}, used {:.0f}, carried {:.0f}", loose::text(it, "name"), given,
                            loose::number(it, "taken"), loose::number(it, "used"), loose::number(it, "held")));
          continue;
        }
        const double days = daysOr(loose::number(it, "days"), D);
        p.dim(fmt::format("  {}: limit {}, members {}; given {:.0f}, taken {:.0f}, used {:.0f}, carried {:.0f}",
                          loose::text(it, "name"), limitWords(loose::number(it, "limit"), days),
                          limitWords(loose::number(it, "premium"), daysOr(loose::number(it, "premium_days"), days)), given,
                          loose::number(it, "taken"), loose::number(it, "used"), loose::number(it, "held")));
      }
    }
    p.nl();
    p.gap(6);
  }
}

void installItemsTab() {
  // Each console gets its own record, so typed values and messages are not shared. The hooks below
  // use s.items without a test and rely on this having run; the shared pointer is what lets
  // callbacks hold the tab weakly.
  addAreaRecords([](adminScene& s) { s.items = std::make_shared<itemsTab>(); });
  adminTabs[tabItems].open = [](adminScene& s) { s.items->load(s); };
  adminTabs[tabItems].tick = [](adminScene& s) { s.items->tick(s); };
  adminTabs[tabItems].draw = [](adminScene& s, Image& dst, rect r) { s.items->draw(s, dst, r); };
}

}  // namespace qm::desk
