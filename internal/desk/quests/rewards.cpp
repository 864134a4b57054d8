/*
 * Reads a loosely typed reward object into a fixed record, turns that record into tiles, words and
 * JSON, draws the tiles and runs the claim exchange. The tile and word builders go through the
 * same JSON twice, once for numbers and items and once for item names, and pair the two results by
 * index, so both passes must keep the same items in the same order. Drawing needs just a finished
 * tile and no JSON. A claim's answer arrives later in a callback, which reports a refusal, asks
 * the storage question or toasts the reward through the same word builder.
 */
#include "internal/desk/quests/rewards.h"

#include <algorithm>
#include <cmath>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Multiplies the colour by f, clamps it and cuts the fraction: (42, 29, 56) at 0.5 gives (21, 14,
// 28). The alpha is passed through unscaled.
RGBA scaled(int r, int g, int b, double f, uint8_t a = 255) {
  auto ch = [f](int v) { return static_cast<uint8_t>(std::clamp(v * f, 0.0, 255.0)); };
  return {ch(r), ch(g), ch(b), a};
}

// The four resources in the order the tiles and words show them.
struct rewardRes {
  // Serves as the JSON key, and for the four resources also as the tile id, the picture's file
  // name and part of the text key.
  const char* key;
  // A pointer to the record's member, so one loop over a table can read, write or show the
  // numbers.
  int64_t dlReward::*n;
};
// The order here is what players see and is separate from the reading order below: 10 gold and 5
// food show gold first.
constexpr rewardRes kRewardRes[] = {
    {"gold", &dlReward::Gold}, {"iron", &dlReward::Iron}, {"food", &dlReward::Food}, {"wood", &dlReward::Wood}};

// The numbers of the record by key, in the record's order.
constexpr rewardRes kRewardNumbers[] = {{"food", &dlReward::Food},     {"iron", &dlReward::Iron},
                                        {"gold", &dlReward::Gold},     {"wood", &dlReward::Wood},
                                        {"months", &dlReward::Months}, {"qmc", &dlReward::QMC},
                                        {"score", &dlReward::Score}};

// The item elements the reader keeps, each with its id: those of an "items"
// list whose id reads as a non-empty text.
template <class F>
void eachKeptItem(const json& reward, F&& f) {
  const json& items = inv::key(reward, "items");
  if (!items.is_array()) return;
  // Static, so that the reference taken in the loop stays valid. It stands in for an element that
  // is no object, which then has no id and is skipped.
  static const json none = json::object();
  for (const json& raw : items) {
    const json& it = raw.is_object() ? raw : none;
    // A numeric id counts as its text, so 5 becomes "5". The id is handed over by move, while the
    // element is a reference into the caller's JSON.
    if (std::string id = js(inv::key(it, "id")); !id.empty()) f(std::move(id), it);
  }
}

// World replies name their items beside the id ("name"); the console's
// documents do not. One name per kept item, in the record's order.
std::vector<std::string> keptItemNames(const json& reward) {
  std::vector<std::string> out;
  // An item without a name still adds an empty text. Leaving it out would shift the later names
  // onto the wrong items.
  eachKeptItem(reward, [&](std::string, const json& it) { out.push_back(inv::str(it, "name")); });
  return out;
}

}  // namespace

// Negative numbers are kept as read, and repeated item ids stay separate entries in their list
// order. The writer and the builders below leave out numbers that are not above 0.
dlReward dlParseReward(const json& reward) {
  dlReward r;
  for (const rewardRes& k : kRewardNumbers) r.*k.n = wholeOf(inv::key(reward, k.key));
  eachKeptItem(reward, [&](std::string id, const json& it) { r.Items.push_back({std::move(id), wholeOf(inv::key(it, "n"))}); });
  return r;
}

json dlJSON(const dlReward& r) {
  json out = json::object();
  // The json object sorts its keys, so the table's order does not reach the written text: gold
  // comes out before iron.
  for (const rewardRes& k : kRewardNumbers)
    if (r.*k.n > 0) out[k.key] = r.*k.n;
  if (!r.Items.empty()) {
    json items = json::array();
    // Items are written even with a count of 0, unlike the numbers above.
    for (const dlItem& i : r.Items) items.push_back({{"id", i.ID}, {"n", i.N}});
    out["items"] = std::move(items);
  }
  return out;
}

std::vector<rewardTile> rewardTiles(const json& reward) {
  const dlReward r = dlParseReward(reward);
  const std::vector<std::string> names = keptItemNames(reward);
  std::vector<rewardTile> out;
  for (const rewardRes& k : kRewardRes)
    if (const int64_t v = r.*k.n; v > 0) out.push_back({"res", k.key, lang::T(std::string("res.") + k.key), v});
  // Items get a tile whatever their count, so a count of 0 shows as "x0". An item without a name
  // shows its id.
  for (std::size_t i = 0; i < r.Items.size(); ++i) {
    const dlItem& it = r.Items[i];
    out.push_back({"item", it.ID, names[i].empty() ? it.ID : names[i], it.N});
  }
  if (r.QMC > 0) out.push_back({"qmc", "qmc", lang::T("rewards.qmc"), r.QMC});
  if (r.Months > 0) out.push_back({"months", "months", lang::T("rewards.months"), r.Months});
  if (r.Score > 0) out.push_back({"score", "score", lang::T("rewards.score"), r.Score});
  return out;
}

std::string rewardAmount(const rewardTile& t) {
  if (t.kind == "item") return lang::T("rewards.x_d", t.n);
  if (t.n < 100000) return inv::c(t.n);
  // Whole division drops the rest, so 100,999 shows as "100k" and the tile does not overstate the
  // amount.
  return lang::T("rewards.d_k", t.n / 1000);
}

std::string rewardTip(const rewardTile& t) {
  if (t.kind == "item" || t.kind == "res") return t.name;
  // The amount is given in full here, so a score of 123,456 that its tile shortens to "123k" can
  // still be read exactly.
  return lang::T("rewards.s_s", t.name, inv::c(t.n));
}

void drawRewardGlyph(Image& dst, std::string_view kind, double x, double y, double size, double f) {
  // The shapes are laid out on a 32-unit square and u scales them. At size 18, u is 0.5625 and a
  // radius of 14 units becomes about 7.9 pixels.
  const double u = size / 32, cx = x + size / 2, cy = y + size / 2;
  auto line = [&](double x0, double y0, double x1, double y1, double w, RGBA c) {
    vecStrokeLine(dst, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
                  static_cast<float>(w), c, true);
  };
  auto disc = [&](double px, double py, double r, RGBA c) {
    vecDrawFilledCircle(dst, static_cast<float>(px), static_cast<float>(py), static_cast<float>(r), c, true);
  };
  const RGBA gold = scaled(230, 189, 74, f), pale = scaled(255, 240, 184, f);
  if (kind == "score") {
    double px[10], py[10];
    for (int i = 0; i < 10; ++i) {
      // Ten points 36 degrees apart alternate between radius 14 and 6, which gives five tips.
      // Starting at minus a quarter turn puts the first tip at the top, since y grows downwards.
      const double r = (i % 2 == 0 ? 14 : 6) * u, a = i * M_PI / 5 - M_PI / 2;
      px[i] = cx + r * std::cos(a);
      py[i] = cy + u + r * std::sin(a);
    }
    for (int i = 0; i < 10; ++i) line(px[i], py[i], px[(i + 1) % 10], py[(i + 1) % 10], 2.4 * u, gold);
    disc(cx, cy + u, 3 * u, pale);
  } else if (kind == "months") {
    const double pts[5][2] = {{-11, -13}, {11, -13}, {11, 2}, {0, 14}, {-11, 2}};
    for (int i = 0; i < 5; ++i)
      line(cx + pts[i][0] * u, cy + pts[i][1] * u, cx + pts[(i + 1) % 5][0] * u, cy + pts[(i + 1) % 5][1] * u,
           2.6 * u, gold);
    disc(cx, cy - u, 6 * u, scaled(111, 143, 224, f));
    line(cx - 4 * u, cy - u, cx + 4 * u, cy - u, 1.6 * u, pale);
    line(cx, cy - 5 * u, cx, cy + 3 * u, 1.6 * u, pale);
  } else if (kind == "qmc") {
    // The dark disc must come before the smaller gold one: the 2 units left uncovered form the
    // coin's rim.
    disc(cx, cy, 14 * u, scaled(138, 95, 18, f));
    disc(cx, cy, 12 * u, gold);
    constexpr int kSeg = 24;
    for (int i = 0; i < kSeg; ++i) {
      const double a0 = 2 * M_PI * i / kSeg, a1 = 2 * M_PI * (i + 1) / kSeg;
      line(cx + 9 * u * std::cos(a0), cy + 9 * u * std::sin(a0), cx + 9 * u * std::cos(a1), cy + 9 * u * std::sin(a1),
           1.4 * u, pale);
    }
    // The "Q": an open ring with its tail, about 7u wide and 10u tall.
    const RGBA ink = scaled(138, 95, 18, f);
    constexpr int kQ = 16;
    for (int i = 0; i < kQ; ++i) {
      const double a0 = 2 * M_PI * i / kQ, a1 = 2 * M_PI * (i + 1) / kQ;
      line(cx + 3.5 * u * std::cos(a0), cy - u + 4.5 * u * std::sin(a0), cx + 3.5 * u * std::cos(a1),
           cy - u + 4.5 * u * std::sin(a1), 2 * u, ink);
    }
    line(cx + u, cy + 2 * u, cx + 3.5 * u, cy + 5 * u, 2 * u, ink);
  }
}

rect drawRewardTile(playScene& s, Image& dst, const rewardTile& t, double x, double y, bool premium, bool dim) {
  const double f = dim ? 0.5 : 1;
  fillRect(dst, x, y, 40, 42, premium ? scaled(42, 29, 56, f) : scaled(38, 30, 20, f));
  fillRect(dst, x + 1, y + 1, 38, 24, scaled(58, 46, 30, 0.8 * f));
  // The border is never scaled below 0.6, so a dimmed tile keeps an edge brighter than its body's
  // 0.5.
  strokeRect(dst, x, y, 40, 42, 0.5, premium ? scaled(208, 168, 74, std::max(f, 0.6)) : scaled(138, 111, 46, std::max(f, 0.6)));
  strokeRect(dst, x + 2, y + 2, 36, 38, 0.5, scaled(255, 233, 168, f, 42));
  if (t.kind == "res") {
    // Without assets or a usable picture the icon is left out, and the tile still shows its body
    // and amount.
    const Image pic = s.g && s.g->assets ? s.g->assets->UI(t.id + ".gif") : Image();
    if (pic && pic.width() > 0 && pic.height() > 0) {
      // Fits the picture into 16 × 16 with its proportions kept. A 32 × 16 picture gets k = 0.5,
      // becomes 16 × 8 and is drawn at x + 12, y + 10.
      const double k = std::min(16.0 / pic.width(), 16.0 / pic.height());
      const double w = pic.width() * k, h = pic.height() * k;
      engine::DrawImageOptions op;
      op.geoM.scale(k, k);
      op.geoM.translate(x + (40 - w) / 2, y + 5 + (18 - h) / 2);
      op.filter = engine::Filter::linear;
      if (dim) op.colorScale.scale(0.5f, 0.5f, 0.5f, 1);
      drawImg(dst, pic, &op);
    }
  } else if (t.kind == "item") {
    drawItemIcon(dst, t.id, dim, x + 11, y + 5, 18);
  } else {
    drawRewardGlyph(dst, t.kind, x + 11, y + 5, 18, f);
  }
  const std::string a = rewardAmount(t);
  // An amount wider than 36 at size 11 drops to size 9, to leave a margin inside the 40-wide tile.
  // It is then centred by its width at the chosen size.
  const double size = textWidth(a, 11) > 36 ? 9 : 11;
  drawText(dst, a, x + (40 - textWidth(a, size)) / 2, y + 25, size, dim ? colDim : RGBA{255, 243, 207, 255});
  return {x, y, 40, 42};
}

std::vector<std::string> rewardLines(const json& reward) {
  const dlReward r = dlParseReward(reward);
  const std::vector<std::string> names = keptItemNames(reward);
  std::vector<std::string> out;
  // The count is passed twice: 1 gives "1 month", 2 gives "2 months".
  if (r.Months > 0) out.push_back(lang::N("eventrewards.d_month_s_of_world_membership", r.Months, r.Months));
  for (std::size_t i = 0; i < r.Items.size(); ++i)
    out.push_back(lang::T("rewards.d_x_s", r.Items[i].N, names[i].empty() ? r.Items[i].ID : names[i]));
  if (r.QMC > 0) out.push_back(lang::T("rewards.s_qmc", inv::c(r.QMC)));
  if (r.Score > 0) out.push_back(lang::T("rewards.s_player_score", inv::c(r.Score)));
  // The resources share one line, such as "2 iron, 1 wood", which is added last and left out when
  // none is above 0.
  std::string res;
  for (const rewardRes& k : kRewardRes)
    if (const int64_t v = r.*k.n; v > 0)
      res += (res.empty() ? "" : ", ") +
             lang::T("rewards.s_s_words", inv::c(v), lang::T(std::string("res.") + k.key + ".l"));
  if (!res.empty()) out.push_back(res);
  return out;
}

namespace {

// Gives an empty text for an empty reward, which the claim's toast relies on to stay silent.
std::string joinedLines(const json& reward) {
  std::string out;
  for (const auto& l : rewardLines(reward)) out += (out.empty() ? "" : ", ") + l;
  return out;
}

}  // namespace

void sendRewardClaim(playScene& s, const rewardClaim& c, bool confirm) {
  // Works on a copy, so the claim kept for a resend is unchanged. Anything but an object is
  // replaced, because json throws when a text key is set on a list or a number.
  json fields = c.fields.is_object() ? c.fields : json::object();
  fields["confirm"] = confirm;
  if (c.busy) c.busy(true);
  playScene* sp = &s;
  // The claim is captured by value, since the caller's own may be gone when the answer comes. The
  // scene is held by pointer and must outlive the answer.
  s.command(c.op, fields, [sp, c](const game::Result& r) {
    // Cleared before any branch, so a refusal or an unreadable answer cannot leave the window
    // busy.
    if (c.busy) c.busy(false);
    if (!r.OK) {
      sp->sayBad(game::Sentence(r));
      // A refusal can mean that the list shown is out of date, for instance a day claimed already,
      // so it is read again.
      if (c.reload) c.reload();
      return;
    }
    // An answer without readable data changes nothing: no toast, no reload.
    const json d = jsontext::Parse(r.Data);
    if (!d.is_object()) return;
    const int64_t claimed = inv::num(d, "claimed");
    auto toast = [&] {
      if (const std::string words = joinedLines(inv::key(d, "reward")); !words.empty())
        sp->say(lang::T("rewards.you_claimed_s", words));
    };
    if (inv::yes(d, "needs_confirm")) {
      // Claim-all may have taken some rewards before storage ran out: they
      // show, and the list reloads, even when none was taken.
      if (c.all) {
        if (claimed > 0) toast();
        if (c.reload) c.reload();
      }
      dialog q;
      q.title = lang::T("rewards.storage_cannot_hold");
      q.lines = {inv::str(d, "warning"), lang::T("rewards.claim_anyway")};
      // Resends the same claim with its callbacks, so busy is set again and the second answer runs
      // through this same code.
      q.buttons.push_back({lang::T("rewards.claim_and_lose"), [sp, c] { sendRewardClaim(*sp, c, true); }});
      q.buttons.push_back({lang::T("rewards.not_now"), nullptr});
      sp->dlg = std::make_shared<dialog>(std::move(q));
      // A single claim leaves here without toast or reload, as it still waits for the player's
      // choice.
      return;
    }
    // The count matters for claim-all alone. A single claim toasts without it, and a claim-all
    // that took nothing still reloads.
    if (!c.all || claimed > 0) toast();
    if (c.reload) c.reload();
  });
}

}  // namespace qm::desk
