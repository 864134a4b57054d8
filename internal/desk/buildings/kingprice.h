// The lines of the "Train a king?" question: what this king costs, how much
// dearer every later king becomes and what the next one will cost, and that
// the price never falls; and the cost wording they share with the empire
// pages. UI thread only.
#pragma once

#include <string>
#include <vector>

namespace qm::game {
struct CatObject;
struct Resources;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

// A cost in words: food, iron, gold and wood in this order, each above 0 as
// "1,200 food", joined "a, b and c"; "nothing" when no amount is above 0.
std::string costWords(const game::Resources& c);
// The dialog's lines for training king u at cost (all zero for a free one)
// after trained kings so far, wrapped for the dialog. The next king's price
// comes from u's own base cost, whatever cost says.
std::vector<std::string> kingTrainLines(playScene& s, const game::CatObject& u, const game::Resources& cost,
                                        int trained);

}  // namespace qm::desk
