/*
 * Turns a mail reward into a list of parts and shows them as icons with amounts, in one row or
 * wrapped to a width. Measuring and drawing both start from rewardIconParts, so they see the same
 * parts in the same order. Each drawn part is also reported to spotSink when one is set;
 * withSpotSink sets it for the length of one call, and tipRewardIcons makes a sink that shows
 * hover tips. The only other state kept between calls is the loaded coin picture.
 */
#include "internal/desk/worlds/rewards.h"

#include <optional>

#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/tip.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// World months are shown as the item "world_membership" and added to any the reward already lists:
// 2 among the items and 1 in WorldMonths make one part of 3. Account months stay a part of their
// own, at the end. QMC and months appear only above 0, while listed items appear whatever their
// count.
std::vector<rewardIconPart> rewardIconParts(const auth::MailReward& r) {
  std::vector<rewardIconPart> out;
  out.reserve(r.Items.size() + 3);
  if (r.QMC > 0) out.push_back({"qmc", "", r.QMC, ""});
  std::map<std::string, long long> items(r.Items.begin(), r.Items.end());
  if (r.WorldMonths > 0) items["world_membership"] += r.WorldMonths;
  for (const auto& [id, n] : items) out.push_back({"item", id, n, ""});  // std::map: byte order of ids
  if (r.AccountMonths > 0) out.push_back({"months", "", r.AccountMonths, lang::Of("account")});
  return out;
}

namespace {

// The width of one part in a row, the 14 after it included.
double rewardPartWidth(const rewardIconPart& p, double size) {
  double w = size + 5 + textWidth(commas(static_cast<double>(p.n)), 0.7 * size);
  if (!p.label.empty()) w += 4 + textWidth(p.label, 0.55 * size);
  return w + 14;
}

// Draws one part at (x, y) and returns the x after it.
double drawRewardPart(Image& dst, const rewardIconPart& p, double x, double y, double size) {
  std::string amount = commas(static_cast<double>(p.n));
  if (p.kind == "qmc")
    drawQMCIcon(dst, x, y, size);
  else if (p.kind == "item")
    drawItemIcon(dst, p.id, false, x, y, size);
  else if (p.kind == "months")
    drawMonthsIcon(dst, p.n, x, y, size);
  // Given in the coordinates of dst, which need not be those of the screen; tipRewardIcons adds
  // the offset.
  if (spotSink) spotSink(p, {x, y, size + 5 + textWidth(amount, 0.7 * size) + 4, size});
  x += size + 5;
  if (p.kind == "months") {
    drawText(dst, p.label, x, y + 0.22 * size, 0.55 * size, colDim);
    return x + textWidth(p.label, 0.55 * size) + 14;
  }
  drawText(dst, amount, x, y + 0.14 * size, 0.7 * size, colText);
  return x + textWidth(amount, 0.7 * size) + 14;
}

}  // namespace

// Includes the gap of 14 after the last part; an empty reward is 0 wide.
double rewardIconsWidth(const auth::MailReward& r, double size) {
  double w = 0;
  for (const auto& p : rewardIconParts(r)) w += rewardPartWidth(p, size);
  return w;
}

double drawRewardIcons(Image& dst, const auth::MailReward& r, double x, double y, double size) {
  for (const auto& p : rewardIconParts(r)) x = drawRewardPart(dst, p, x, y, size);
  return x;
}

// Without dst it only measures, by the same steps as when drawing. Returns the x after the last
// part and the height of all rows: at size 20 a second row starts 26 lower, which makes 46. An
// empty reward still counts as one row.
std::pair<double, double> layoutRewardIcons(Image* dst, const auth::MailReward& r, double x0, double y0,
                                            double maxW, double size) {
  double x = x0, y = y0;
  for (const auto& p : rewardIconParts(r)) {
    double w = rewardPartWidth(p, size);
    // The gap after a part may stick out: with maxW 200 and 120 used, a part of 94 fits (120 + 94
    // - 14 = 200) and one of 95 wraps. The first part of a row stays even if too wide, or an empty
    // row would come before it.
    if (x > x0 && x + w - 14 > x0 + maxW) {
      x = x0;
      y += size + 6;
    }
    if (dst) drawRewardPart(*dst, p, x, y, size);
    x += w;
  }
  return {x, y - y0 + size};
}

std::string rewardPartName(const rewardIconPart& p, const std::map<std::string, std::string>& names) {
  std::string n = commas(static_cast<double>(p.n));
  if (p.kind == "qmc") return n + " QMC";
  if (p.kind == "item") {
    std::string name;
    // An id without a name, or with an empty one, is shown with blanks for underscores:
    // "world_membership" reads "world membership".
    if (auto it = names.find(p.id); it != names.end() && !it->second.empty()) {
      name = it->second;
    } else {
      name = p.id;
      for (char& c : name)
        if (c == '_') c = ' ';
    }
    return n + " x " + name;
  }
  if (p.kind == "months") return plural(p.n, "month", "months") + " of " + p.label + " membership";
  return {};
}

// For icons drawn into an image that lies at (ox, oy) on the screen: each spot is moved there, and
// a tip is offered only if its centre is inside view, so parts scrolled out of sight give none.
// The names are held by the returned function, which may outlive the caller's map.
std::function<void(const rewardIconPart&, rect)> tipRewardIcons(double ox, double oy, rect view,
                                                                std::map<std::string, std::string> names) {
  return [ox, oy, view, names = std::move(names)](const rewardIconPart& p, rect r) {
    rect m{r.x + ox, r.y + oy, r.w, r.h};
    double cx = m.x + m.w / 2, cy = m.y + m.h / 2;
    // has() takes whole pixels; the centre is compared as it lies.
    if (cx >= view.x && cx < view.x + view.w && cy >= view.y && cy < view.y + view.h)
      iconTip(m, rewardPartName(p, names));
  };
}

// Calls can be nested: the previous sink returns when f ends. The destructor does this, so it also
// happens when f throws.
void withSpotSink(std::function<void(const rewardIconPart&, rect)> sink, const std::function<void()>& f) {
  auto old = std::exchange(spotSink, std::move(sink));
  struct restore {
    std::function<void(const rewardIconPart&, rect)>& slot;
    std::function<void(const rewardIconPart&, rect)> old;
    ~restore() { slot = std::move(old); }
  } back{spotSink, std::move(old)};
  f();
}

// ---- the icons ----

namespace {
std::optional<Image> qmcCoin;
}

// Loads on first use. A failed load is not remembered, so the next call tries again; until it
// succeeds the result is null and drawQMCIcon draws nothing, though the amount keeps its place.
const Image* qmcCoinImage() {
  if (!qmcCoin) {
    Image img = loadIcon("assets/ui/qmc-coin.png");
    if (img) qmcCoin = std::move(img);
  }
  return qmcCoin ? &*qmcCoin : nullptr;
}

void drawQMCIcon(Image& dst, double x, double y, double size) {
  const Image* coin = qmcCoinImage();
  if (!coin) return;
  engine::DrawImageOptions op;
  op.geoM.scale(size / coin->width(), size / coin->height());
  op.geoM.translate(x, y);
  op.filter = engine::Filter::linear;
  drawImg(dst, *coin, &op);
}

// A calendar leaf with the count inside it, which is why drawRewardPart writes only the label
// beside this icon. The band ends at 0.28 of the size and the number starts at 0.3, so they don't
// overlap.
void drawMonthsIcon(Image& dst, long long months, double x, double y, double size) {
  fillRect(dst, x, y, size, size, {238, 227, 200, 255});
  fillRect(dst, x, y, size, 0.28 * size, {176, 58, 46, 255});
  strokeRect(dst, x, y, size, size, 1, {107, 85, 42, 255});
  std::string n = std::to_string(months);
  double ts = 0.6 * size;
  drawText(dst, n, x + (size - textWidth(n, ts)) / 2, y + 0.3 * size, ts, {42, 32, 16, 255});
}

}  // namespace qm::desk
