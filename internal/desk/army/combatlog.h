// The combat report: the dialog "The fight" that explains one blow the world
// server computed, as two columns (attacker left, defender right) whose rows
// appear one every half second, with the two sides' names in their colours;
// the short single-column form for a report without its breakdown; the loot
// texts. The combat simulator shows its answers the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/desk/army/records.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/kit.h"

namespace qm::game {
struct AttackReport;
struct Resources;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

// One name to colour inside a line.
struct nameMark {
  std::string text;
  RGBA col{};
};

// One row of the two-column breakdown.
struct fightRow {
  std::string left, right;
  std::vector<std::shared_ptr<nameMark>> lm, rm;
  // Each non-empty side wrapped at 14 to the column width.
  std::pair<std::vector<std::string>, std::vector<std::string>> lines(double colW) const;
  // 12 + 18 × the larger number of lines (at least 1).
  double height(double colW) const;
};

// The rules' line colour between rows (straight alpha 144).
inline constexpr RGBA fightRowLine{168, 138, 76, 144};

using raceNameFn = std::function<std::string(int64_t race)>;
// The scene's race names: the assets' names, else "race %d".
raceNameFn sceneRaceName(playScene& s);

// The class word as shown: "no class" for none or "none", "special" for "other".
std::string troopClass(std::string_view word);
// The four amounts (food, iron, gold, wood) with their picture tokens, zeros too.
std::string bountyText(const game::Resources& r);
// The loot sentence of a kill; empty otherwise.
std::string gainedText(const game::AttackReport& r);
// The two-column rows; empty without a fight detail.
std::vector<std::shared_ptr<fightRow>> combatRows(const game::AttackReport& r, const raceNameFn& race);
// The single-column form: three lines and their marks.
std::pair<std::vector<std::string>, std::vector<std::vector<std::shared_ptr<nameMark>>>> combatLinesColored(
    playScene& s, const std::string& attacker, const std::string& target, const game::AttackReport& r);

// One line's runs: (text, colour) in order, each mark's every occurrence in
// its colour (the earliest first; on a tie the earlier mark).
std::vector<std::pair<std::string, RGBA>> markedRuns(std::string_view text,
                                                     const std::vector<std::shared_ptr<nameMark>>& marks, RGBA base);
void drawMarked(Image& dst, std::string_view text, double x, double y, double size, RGBA base,
                const std::vector<std::shared_ptr<nameMark>>& marks);

double fightColW(double dialogW);
double colsHeight(const dialog& d, double dialogW);
void drawCols(Image& dst, const dialog& d, int shown, double x, double y, double dialogW);

// Opens "The fight" for a real attack.
void showCombat(playScene& s, const std::string& attacker, const std::string& target, const game::AttackReport& r);
// Opens a fight dialog under a title with rows or the short form.
void openFightDialog(playScene& s, const std::string& title, std::vector<std::shared_ptr<fightRow>> rows,
                     const std::string& attacker, const std::string& target, const game::AttackReport& r);

}  // namespace qm::desk
