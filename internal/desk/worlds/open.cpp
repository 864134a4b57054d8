// When a world may be entered, and the texts of worlds that open in steps:
// the dimming sentence, the opening label, the badges and the planned card.
#include <algorithm>
#include <cmath>

#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Whole seconds to the opening by the server's clock, rounded toward zero.
int64_t secondsToOpen(const game::World& w, int64_t serverNowMS) { return (w.OpensAtMS - serverNowMS) / 1000; }

// Being 64-bit, this keeps a product with an int count of hours from overflowing: a signed 32-bit
// number of milliseconds ends after 596 hours.
constexpr int64_t kHourMs = 3600000;

}  // namespace

// True when this account may not enter w. A scheduled world is tested first and so stays shut even
// to a super admin. Without an account, a paused or restarting world is locked. Otherwise the
// account's level for this world decides, a missing entry counting as 0: a pause needs 2, a coming
// restart only 1. Level 1 therefore enters a world that is restarting, but not one that is
// restarting and paused.
bool lockedAccount(const auth::Account* acct, const game::World& w) {
  if (w.Scheduled) return true;
  if (!w.RestartingSoon && !w.Paused) return false;
  if (!acct) return true;
  if (acct->Roles.SuperAdmin) return false;
  auto r = acct->Roles.Worlds.find(w.ID);
  int level = r == acct->Roles.Worlds.end() ? 0 : r->second;
  return w.Paused ? level < 2 : level < 1;
}

// An empty result means the world can be entered. Offline is tested before the account, since no
// role helps with a world that can't be reached. After that the order matters: a pause reason
// written for the world hides the opening time, and only a positive OpensAtMS gives a countdown.
std::string unavailableWhy(const auth::Account* acct, const game::World& w, int64_t serverNowMS) {
  if (w.Offline) return lang::T("scene_worlds_open.not_reachable_right_now_it_may");
  if (!lockedAccount(acct, w)) return {};
  if (w.RestartingSoon && !w.Paused) return lang::T("scene_worlds_open.restarting_soon_try_later");
  if (!w.PauseReason.empty()) return w.PauseReason;
  if (w.OpensAtMS <= 0) return lang::T("scene_worlds_open.this_world_is_paused_for_now");
  // With 999 ms left this is already 0, so the text changes to "opening now" within the last
  // second and no countdown of zero appears.
  int64_t r = secondsToOpen(w, serverNowMS);
  if (r <= 0) return lang::T("scene_worlds_open.this_world_is_opening_now_refresh");
  return lang::T("scene_worlds_open.this_world_is_not_open_yet_it", fmtDur(r));
}

// Takes its cases in the order of unavailableWhy, so the short label and the long sentence agree.
// It knows neither the account nor Offline, and a pause reason gives a fixed label instead of its
// own text, which could be of any length.
std::string openingLabel(const game::World& w, int64_t serverNowMS) {
  if (w.RestartingSoon && !w.Paused) return lang::T("scene_worlds_open.restarting_soon");
  if (!w.PauseReason.empty()) return lang::T("scene_worlds_open.updating");
  if (w.OpensAtMS <= 0) return lang::T("scene_worlds_open.not_open_yet");
  int64_t r = secondsToOpen(w, serverNowMS);
  if (r <= 0) return lang::T("scene_worlds_open.opening_now");
  return lang::T("scene_worlds_open.opening_in_s", fmtDur(r));
}

// Builds the lines of the stairs badge's tip: a heading, one line per phase, and one for the time
// after the last phase. Nothing comes back without phases. Times count from StartMS, or from
// baseMS when that is unset; if neither is positive, the lines give hours since the opening
// instead of clock times.
std::vector<std::string> stageLines(const std::optional<game::WorldStages>& stages, int64_t baseMS) {
  std::vector<std::string> out;
  if (!stages || stages->Phases.empty()) return out;
  int64_t s = stages->StartMS > 0 ? stages->StartMS : baseMS;
  auto at = [s](int64_t h) {
    return s > 0 ? showWeekDayClock(s + h * kHourMs) : lang::T("scene_worlds_open.hour_d", h);
  };
  out.push_back(s > 0 ? lang::T("scene_worlds_open.opens_in_stages_by_premium_level")
                      : lang::T("scene_worlds_open.opens_in_stages_by_premium_level_2"));
  // Hours passed before the phase at hand, so it is raised only after that phase's line is
  // written. Phases of 24 and 12 hours start at hours 0 and 24, and the closing line stands at
  // hour 36.
  int64_t h = 0;
  for (const auto& p : stages->Phases) {
    out.push_back(lang::T("scene_worlds_open.s_premium_d_only_for_d", at(h), p.MinLevel, p.Hours,
                          p.Hours == 1 ? "hour" : "hours"));
    h += p.Hours;
  }
  out.push_back(stages->Standing != 0 ? lang::T("scene_worlds_open.s_premium_d_only", at(h), stages->Standing)
                                      : lang::T("scene_worlds_open.s_open_to_everyone", at(h)));
  return out;
}

// The same steps as rows with absolute start times for the planned card. Unlike stageLines it
// needs a known start and returns no rows without one, but it does not need phases: a world
// without stages gives a single "Everyone" row at OpensAtMS. From a start T, phases of 24 and 12
// hours give rows at T, T+24 h and T+36 h.
std::vector<plannedStage> plannedStages(const game::World& w) {
  std::vector<plannedStage> rows;
  int64_t t = w.Stages && w.Stages->StartMS > 0 ? w.Stages->StartMS : w.OpensAtMS;
  if (t <= 0) return rows;
  if (w.Stages) {
    for (const auto& p : w.Stages->Phases) {
      rows.push_back({lang::OfF("Premium %d+", p.MinLevel), t});
      t += int64_t(p.Hours) * kHourMs;
    }
  }
  // The last row has no end: a standing level keeps its limit after the phases, otherwise everyone
  // may enter from t on.
  if (w.Stages && w.Stages->Standing > 0)
    rows.push_back({lang::OfF("Premium %d+", w.Stages->Standing), t});
  else
    rows.push_back({lang::Of("Everyone"), t});
  return rows;
}

// Asked by both plannedCardH and drawPlanned; a different limit in one of them would give a card
// whose height doesn't match its rows.
bool plannedColumns(double cardW) { return cardW >= 560; }

// Must follow the layout of drawPlanned: rows start 62 below the top, stand 19 apart and leave 12
// below them, hence 74. Five rows need 169 in one column, but 131 in two, where they fill three
// lines. Without rows one line is still kept for the "opening soon" text.
double plannedCardH(double cardW, const game::World& w) {
  auto n = std::max<std::size_t>(1, plannedStages(w).size());
  std::size_t rows = plannedColumns(cardW) ? (n + 1) / 2 : n;
  return 19.0 * double(rows) + 74;
}

// ---- drawing ----

void drawCrown(Image& dst, double x, double y, RGBA c) {
  // A closed outline: the last point repeats the first, so eight points make seven strokes. With
  // the bar below, the crown fills the 22 by 18 that drawBadges tests for the pointer.
  static constexpr float pts[][2] = {{0, 14}, {0, 3}, {5, 9}, {11, 0}, {17, 9}, {22, 3}, {22, 14}, {0, 14}};
  for (std::size_t i = 0; i + 1 < std::size(pts); ++i)
    vecStrokeLine(dst, float(x) + pts[i][0], float(y) + pts[i][1], float(x) + pts[i + 1][0],
                  float(y) + pts[i + 1][1], 2, c, true);
  fillRect(dst, x, y + 14, 22, 4, c);
}

// Three bars on a common base line at y + 18; their 20 by 18 is the hover area in drawBadges.
void drawStairs(Image& dst, double x, double y, RGBA c) {
  fillRect(dst, x, y + 12, 6, 6, c);
  fillRect(dst, x + 7, y + 6, 6, 12, c);
  fillRect(dst, x + 14, y, 6, 18, c);
}

// Hovering only stores the tip's text and place; drawBadgeTip paints it later. Call that after
// everything the box may cover, or later drawing hides it.
void worldsScene::drawBadges(Game&, Image& dst, const game::World& w, double x, double y) {
  auto [px, py] = pointer();
  if (w.Premium && w.Premium->Level > 0) {
    drawCrown(dst, x, y, colGold);
    if (rect{x, y, 22, 18}.has(px, py)) {
      tipLines = {!w.Premium->Message.empty()
                      ? w.Premium->Message
                      : lang::T("scene_worlds_open.only_players_with_a_premium_level", w.Premium->Level)};
      tipX = px;
      tipY = py;
    }
    // The crown's 22 and a gap of 8. Without a crown, the stairs take its place.
    x += 30;
  }
  if (w.Stages) {
    drawStairs(dst, x, y, colGold);
    if (rect{x, y, 20, 18}.has(px, py)) {
      tipLines = stageLines(w.Stages, w.OpensAtMS);
      tipX = px;
      tipY = py;
    }
  }
}

void worldsScene::drawBadgeTip(Image& dst) {
  if (tipLines.empty()) return;
  std::vector<std::string> lines;
  for (const auto& l : tipLines)
    for (auto& part : wrap(l, 13, 380)) lines.push_back(std::move(part));
  // Used up once per call: the tip disappears unless a badge under the pointer fills it again
  // before the next one.
  tipLines.clear();
  double bw = 0;
  for (const auto& l : lines) bw = std::max(bw, textWidth(l, 13));
  bw += 24;
  double bh = 14 + 18.0 * double(lines.size());
  double left = std::max(8.0, tipX - bw / 2), top = tipY + 22;
  fillRect(dst, left, top, bw, bh, colPanel);
  strokeRect(dst, left, top, bw, bh, 1, colGold);
  for (std::size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], left + 12, top + 7 + 18.0 * double(i), 13, colText);
}

// Fills the card r, whose height should come from plannedCardH for the same width and world. A
// wide card has the opening label at its top right; a narrow one puts it behind the speed text.
void worldsScene::drawPlanned(Game& g, Image& dst, const game::World& w, rect r) {
  std::string speed = lang::T("scene_worlds.speed_s", speedLabel(w));
  drawText(dst, speed, r.x + 20, r.y + 40, 14, colText);
  bool two = plannedColumns(r.w);
  if (w.OpensAtMS > 0) {
    std::string label = openingLabel(w, serverNow());
    if (two)
      drawText(dst, label, r.x + r.w - 20 - textWidth(label, 16), r.y + 14, 16, colDim);
    else
      drawText(dst, label, r.x + 20 + textWidth(speed, 14) + 18, r.y + 41, 13, colDim);
  }
  if (w.RulesDiffer) drawRulesNote(g, dst, w, r.x + r.w - 20, r.y + 40);
  auto rows = plannedStages(w);
  // No rows means OpensAtMS is not positive either, so the opening label above was skipped and
  // this line doesn't contradict it.
  if (rows.empty()) {
    drawText(dst, lang::T("scene_worlds_open.opening_soon"), r.x + 20, r.y + 62, 14, colGold);
    return;
  }
  int columns = two ? 2 : 1;
  double cw = two ? (r.w - 52) / 2 : r.w - 40;
  // Rounded up, so the left column takes the odd row: of five rows, three go left and two right,
  // as plannedCardH counts them.
  std::size_t per = (rows.size() + columns - 1) / columns;
  // The row at which this player may enter, found by an exact match of start times. It points into
  // rows, which must not change until the drawing is done. The first match wins, because a phase
  // of 0 hours gives two rows the same start.
  const plannedStage* mine = nullptr;
  if (w.EligibleAtMS > 0)
    for (const auto& row : rows)
      if (row.startMS == w.EligibleAtMS) {
        mine = &row;
        break;
      }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double x = r.x + 20 + double(i / per) * (cw + 12), y = r.y + 62 + 19.0 * double(i % per);
    std::string text = rows[i].who + ": " + showWeekDayClock(rows[i].startMS);
    bool own = &rows[i] == mine;
    if (own) {
      text += lang::Of("  (you)");
      fillRect(dst, x - 4, y - 2, cw + 8, 19, RGBA{200, 160, 64, 56});
      strokeRect(dst, x - 4, y - 2, cw + 8, 19, 1, colGold);
    }
    auto [fitted, size] = fitLabel(text, 13, 13, cw + 12);
    drawText(dst, fitted, x, y, size, own ? colGold : colDim);
  }
}

}  // namespace qm::desk
