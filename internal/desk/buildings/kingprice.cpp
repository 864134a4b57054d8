/*
 * Turns a king's cost into words and composes the three lines of the training question. The price
 * asked now comes from the caller, while the next one is worked out from the unit's own price and
 * the count of trained kings.
 */
#include "internal/desk/buildings/kingprice.h"

#include <algorithm>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::string costWords(const game::Resources& c) {
  std::vector<std::string> parts;
  auto add = [&](int64_t n, const char* word) {
    if (n > 0) parts.push_back(fmtNum(n) + " " + lang::T(word));
  };
  add(c.Food, "res.food.l");
  add(c.Iron, "res.iron.l");
  add(c.Gold, "res.gold.l");
  add(c.Wood, "res.wood.l");
  if (parts.empty()) return lang::T("common.nothing");
  return lang::JoinAnd(parts);
}

std::vector<std::string> kingTrainLines(playScene& s, const game::CatObject& u, const game::Resources& cost,
                                        int trained) {
  const game::Resources base = u.Price();
  // The king about to be trained is counted as well, hence the + 1.
  const game::Resources next = s.cat ? s.cat->KingPrice(base, int64_t(trained) + 1) : base;
  // A negative growth is shown as 0%.
  const int64_t growth = s.cat ? std::max<int64_t>(s.cat->KingGrowthPct(), 0) : 0;
  return dialogLines({lang::T("kingprice.this_s_costs_s", game::StripPicMarks(u.Name), costWords(cost)),
                      lang::T("kingprice.training_it_raises_the_price_of", growth, costWords(next)),
                      lang::T("kingprice.the_price_never_goes_down_not")});
}

}  // namespace qm::desk
