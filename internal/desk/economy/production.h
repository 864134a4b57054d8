// Income and production: the hourly income of a resource split into its
// terms (the top bar's rates and the income tip under a resource counter),
// the "Production" section of a production site, and the number texts they
// share with other panels. Worked out afresh every frame from the world
// model, the player record and the rules catalog. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game/catalog.h"
#include "internal/desk/kit/tip.h"

namespace qm::game {
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct panel;
struct playScene;

// ---- numbers ----
// An amount for the player: from 100 up (either sign) to the nearest whole
// number, halves away from zero, with "," between groups of three digits;
// from 10 with no decimals; below that one decimal, "3.0" shown as "3".
// NaN reads as 0; amounts past the 64-bit range are held at its ends.
std::string amt(double v);
// amt with its sign: "+12.5", "-3", "+0" for zero. (A C++ keyword keeps the
// plain name "signed" out of reach.)
std::string signedAmt(double v);
// "+12.5 / hour": the signed amount per hour.
std::string perHour(double v);

// The count and the noun of a nature type in the plural form for n ("2 trees",
// "1 gold node"; any type other than trees, iron and gold nodes and berry
// bushes is a "node").
std::string natureWord(int64_t typ, int64_t n);

// ---- the sites in view ----
struct siteSums {
  std::map<std::string, game::Income, std::less<>> out;  // by resource word
  std::map<std::string, int64_t, std::less<>> known;     // workers by resource
  std::map<std::string, int64_t, std::less<>> nodeCount; // nodes by resource
  double eat = 0;                                        // food the player's units in view eat per hour
};
// The player's finished production sites with workers in the world model,
// summed by resource, and the hourly upkeep of the player's units there.
siteSums siteIncomes(playScene& s, const game::Player& me);
// The hotel workers of the player's finished hotels in view (by level 1..3).
int64_t hotelWorkersInView(playScene& s, const game::Player& me);
// The troops' hunger per hour: (upkeep, recharge), from the food eaten and
// the player record's hunger fields while they are recent.
std::pair<double, double> hungerRates(playScene& s, const game::Player& me, double eat);

// ---- the income tip ----
// The lines of a resource's income tip; the first is "<Resource> income"
// with the net income per hour ("+12 / hour"). Empty without a catalog.
std::vector<tipLine> incomeLines(playScene& s, const game::Player& me, std::string_view res);
// The income tip of the resource counter under the pointer (the top bar's
// tipRes and tipRect), under the top bar; nothing when none is. The payout
// bar's tip, when the bar left one, is drawn first.
void drawIncomeTip(playScene& s, Game& g, Image& dst);

// ---- a production site ----
// One line of a site's "Production" section: a key/value row (with the
// site's node picture, a water swatch or the resource's picture), the rule
// before the total, or a note.
struct prodRow {
  enum kind { plain, nodes, water, rule, total, note };
  kind k = plain;
  std::string l, r;
  RGBA c{};
};
// The section's lines for the site e whose role is role.
std::vector<prodRow> productionRows(playScene& s, const std::string& role, const game::Entity& e);
// The "Production" section of a gold mine, iron mine, windmill or sawmill:
// its workers, node bonus, water bonus and total per hour, or what one
// worker would make there.
void productionActions(playScene& s, panel& p, const std::string& role, const game::Entity& e);

}  // namespace qm::desk
