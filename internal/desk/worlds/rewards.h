// A reward (premium currency, items, membership months) drawn as icons with
// their amounts: broken into parts, measured, drawn in one row or wrapped
// into lines, and explained in tooltips. Mails, the final leaderboards and
// the boards' prizes share them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/auth/mailbox.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

// One part of a reward.
struct rewardIconPart {
  std::string kind;   // "qmc", "item" or "months"
  std::string id;     // the item id (kind "item" only)
  long long n = 0;    // the amount, the item count or the number of months
  std::string label;  // "months": the word "account"; empty otherwise
};

// Told every part drawn and its rectangle while set; the reward drawings
// call it. Set it only around one reward's drawing and put the old one back.
inline std::function<void(const rewardIconPart&, rect)> spotSink;

// The parts in order: the QMC, the items by id (world months added to the
// item "world_membership"), the account months.
std::vector<rewardIconPart> rewardIconParts(const auth::MailReward& r);
// The width of the reward's icons in one row at size.
double rewardIconsWidth(const auth::MailReward& r, double size);
// Draws the icons in one row from (x, y); returns the x after the row.
double drawRewardIcons(Image& dst, const auth::MailReward& r, double x, double y, double size);
// The icons wrapped into lines within maxW from (x0, y0), a new line size + 6
// lower; drawn only with a target (null measures). Returns the x after the
// last part and the height taken.
std::pair<double, double> layoutRewardIcons(Image* dst, const auth::MailReward& r, double x0, double y0,
                                            double maxW, double size);
// The tooltip of one part; items take their name from names, else their id
// with blanks for "_".
std::string rewardPartName(const rewardIconPart& p, const std::map<std::string, std::string>& names);
// A reporter for spotSink: each part's rectangle moved by (ox, oy) gets an
// icon tooltip when its centre lies inside view.
std::function<void(const rewardIconPart&, rect)> tipRewardIcons(double ox, double oy, rect view,
                                                                std::map<std::string, std::string> names);

// Runs f with spotSink set to sink, the previous reporter restored after.
void withSpotSink(std::function<void(const rewardIconPart&, rect)> sink, const std::function<void()>& f);

// The icons.
void drawQMCIcon(Image& dst, double x, double y, double size);
// The coin picture, decoded at first use; null when it cannot be decoded.
const Image* qmcCoinImage();
void drawMonthsIcon(Image& dst, long long months, double x, double y, double size);

}  // namespace qm::desk
