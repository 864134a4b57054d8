/*
 * Shows the finished worlds in a pop-up: a paged list, the details of one world, and its final
 * leaderboards. openOldWorlds creates the pop-up and fetches the list in the background;
 * drawOldWorlds picks the view from the pop-up's state at each call, so a click only has to change
 * that state. Opening a row shows the list's own record at once and replaces it when the fetched
 * one arrives. The text helpers turn times, speeds and the JSON values of changed rules into the
 * lines drawn.
 */
#include "internal/desk/worlds/oldworlds.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/worlds/eventboards.h"
#include "internal/desk/worlds/leaderboard.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The shortest form of v that reads back exactly, switching to exponent
// form when the decimal exponent is below -4 or at least 6.
std::string shortestNumber(double v) {
  // Handled first, as to_chars writes these without an exponent and the split at e below would
  // find none.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // "-d.ddde+XX"
  const std::size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  const int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string sign;
  if (!mant.empty() && mant.front() == '-') {
    sign = "-";
    mant.remove_prefix(1);
  }
  // The exponent gets at least two digits: 1500000 gives 1.5e+06, while 150000 has exponent 5 and
  // stays 150000.
  if (exp < -4 || exp >= 6) {
    const int a = std::abs(exp);
    return sign + std::string(mant) + (exp < 0 ? "e-" : "e+") + (a < 10 ? "0" : "") + std::to_string(a);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  // One zero fewer than the exponent's size follows the point: 0.0015 is 1.5e-03, so two zeros go
  // before the digits 15.
  if (exp < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else {
    // The number has exp + 1 digits before the point. For 1500 that is 4, and the digits 15 gain
    // two zeros; for 12.5 it is 2, and 125 is split after the 2.
    const auto whole = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= whole) {
      out = digits + std::string(whole - digits.size(), '0');
    } else {
      out = digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return sign + out;
}

}  // namespace

// Writes a value on one line, calling itself for nested ones: a list of 1 and an object with a set
// to true becomes [1 map[a:true]]. Strings go in without quotes.
std::string jsonValueText(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return "<nil>";
    case nlohmann::json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string:
      return v.get<std::string>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return shortestNumber(v.get<double>());
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + jsonValueText(v[i]);
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      // The object keeps its keys in byte order already.
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, item] : v.items()) {
        out += (first ? "" : " ") + k + ":" + jsonValueText(item);
        first = false;
      }
      return out + "]";
    }
    case nlohmann::json::value_t::binary:
      break;
  }
  return "<nil>";
}

std::string oldWorldDate(std::int64_t ms) {
  // A time of zero or less counts as none and gives a dash; others give the day in the machine's
  // time zone, as in 5 Mar 2024.
  if (ms <= 0) return "-";
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return "-";
  return fmt::format("{} {} {:04}", tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900);
}

std::string oldWorldTags(const auth::OldWorld& w) {
  std::string out = lang::OfF("%dx speed", w.Speed > 0 ? w.Speed : 1);
  if (w.PremiumOnly) out += "  -  " + lang::Of("Premium only");
  return out;
}

// ---- the pop-up ----

namespace {

// Six rows of 62, set 70 apart from 64 down, end 476 below the pop-up's top, clear of the page
// buttons at 514 when it is 560 high.
constexpr int kOldWorldsPerPage = 6;

auth::Client oldWorldsClient(const Game& g) { return auth::Client{g.sess.LoginURL, clientVersion}; }
// Called inside the background task, so the 30 s do not start with the click.
auth::Ctx oldWorldsCtx() { return auth::Ctx::withTimeout(std::chrono::seconds(30)); }

int oldWorldSpeed(const auth::OldWorld& w) { return w.Speed > 0 ? w.Speed : 1; }

std::string ruleChangeLine(const auth::RuleChange& c) {
  auto v = jsontext::Parse(c.World);
  return lang::OfF("%s: %v", c.Label.empty() ? c.Path : c.Label, jsonValueText(v));
}

}  // namespace

void worldsScene::openOldWorlds(Game& g) {
  auto pop = std::make_shared<oldWorldsPop>();
  pop->loading = true;
  old = pop;
  // The client and the token are copied so that the background call reads nothing of g. self is a
  // plain pointer, so the reply is bound to the pop-up's life; capturing pop itself would keep a
  // closed pop-up alive.
  auth::Client c = oldWorldsClient(g);
  std::string token = g.sess.Token;
  oldWorldsPop* self = pop.get();
  using result = std::expected<std::vector<auth::OldWorld>, auth::Error>;
  whileAlive(
      g, pop->life, [c, token] { return c.OldWorlds(oldWorldsCtx(), token); },
      [self](Game&, result r) {
        self->loading = false;
        if (!r) {
          self->err = friendly(r.error());
          return;
        }
        self->list = std::move(*r);
      });
}

void oldWorldsPop::open(Game& g, const auth::OldWorld& w) {
  sel = w;
  auth::Client c = oldWorldsClient(g);
  std::string token = g.sess.Token, id = w.ID;
  oldWorldsPop* self = this;
  using result = std::expected<auth::OldWorld, auth::Error>;
  whileAlive(
      g, life, [c, token, id] { return c.OldWorld(oldWorldsCtx(), token, id); },
      [self, id](Game&, result r) {
        // After Back, or with another world opened, the record is not wanted;
        // a failure leaves the list's record shown.
        if (r && self->sel && self->sel->ID == id) self->sel = std::move(*r);
      });
}

void oldWorldsPop::openBoards(Game& g) {
  if (!sel) return;
  lb = std::make_shared<leaderboardPop>();
  lb->world = sel->ID;
  lb->load(g);
}

// Needs sel to be set. Rows run down from y0 while the buttons hang from the panel's bottom, so
// the rule changes give way when room runs short.
void oldWorldsPop::drawDetails(Game& g, Image& dst, double x, double py, double w, double h, double y0) {
  const auth::OldWorld& s = *sel;
  const double panelBottom = py + h;
  double y = y0;
  // Values wrap between x + 200 and 20 px from the right edge, 500 px in a panel of 720, and y
  // moves on by the lines they took.
  auto detail = [&](const std::string& label, const std::string& value) {
    drawText(dst, label, x + 20, y, 15, colDim);
    auto lines = wrap(value, 15, w - 220);
    for (const auto& l : lines) {
      drawText(dst, l, x + 200, y, 15, colText);
      y += 22;
    }
    y += 2;
  };
  detail(lang::Of("Closed"), oldWorldDate(s.ClosedMS));
  detail(lang::Of("Players that joined"), std::to_string(s.Players));
  detail(lang::Of("Speed"), lang::OfF("%dx", oldWorldSpeed(s)));
  detail(lang::Of("Who could join"), s.PremiumOnly ? lang::OfF("Premium only (level %d or more)", s.PremiumMin)
                                                   : lang::Of("Open to everyone"));
  if (!s.DaysLived.empty()) detail(lang::Of("Days it ran"), s.DaysLived);
  if (s.Event) detail(lang::Of("Final event"), s.Event->Name + " (" + oldWorldDate(s.Event->EndedMS) + ")");
  if (s.Rules && s.Rules->Version > 0) {
    std::string book = lang::OfF("Rule book %d", s.Rules->Version);
    if (s.Rules->Custom) book += lang::Of(", with changes of its own");
    detail(lang::Of("Rules"), book);
    const auto& changes = s.Rules->Changes;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      auto lines = wrap(ruleChangeLine(changes[i]), 13, w - 70);
      // The rest would run into the buttons: counted instead of drawn.
      if (y + 18 * double(lines.size()) > panelBottom - 80) {
        // With ten changes and no room for the eighth, i is 7 and the line counts 3, the one that
        // did not fit included.
        drawText(dst, lang::OfF("... and %d more rule changes", int(changes.size() - i)), x + 36, y, 13, colDim);
        break;
      }
      for (const auto& l : lines) {
        drawText(dst, l, x + 36, y, 13, colDim);
        y += 18;
      }
      y += 4;
    }
  }

  const double top = panelBottom - 46;
  rect boards{x + 20, top, 220, 34}, back{x + w - 130, top, 110, 34};
  kit.note(lang::Of("View final leaderboards"), boards);
  kit.note(lang::Of("Back to the old worlds"), back);
  if (button(dst, boards, lang::Of("View final leaderboards"), true)) {
    // The click is used up before the view changes, so nothing drawn later in the frame can take
    // it as well.
    pendingClick.ok = false;
    return openBoards(g);
  }
  if (button(dst, back, lang::Of("Back"), true)) {
    pendingClick.ok = false;
    // Comes last, because s refers into sel.
    sel.reset();
  }
}

namespace {

void drawOldWorldRow(Image& dst, const auth::OldWorld& w, rect r) {
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel2);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  // fitLabel keeps 12 px of room: ask for that much more than the name's width.
  auto [name, size] = fitLabel(w.Name, 18, 13, r.w - 190 + 12);
  // Centres a shrunk name on the line of a full-size one: at size 14 it moves down by 2.
  drawText(dst, name, r.x + 12, r.y + 8 + (18 - size) / 2, size, colGold);
  std::string closed = lang::OfF("Closed %s", oldWorldDate(w.ClosedMS));
  drawText(dst, closed, r.x + r.w - 12 - textWidth(closed, 14), r.y + 10, 14, colText);
  std::string second = lang::OfF("%d players", w.Players) + "  -  " + oldWorldTags(w);
  drawText(dst, fit(second, 14, r.w - 24), r.x + 12, r.y + 36, 14, colDim);
}

}  // namespace

// Returns true only for the close button. The order of the tests matters: open leaderboards
// replace the whole pop-up, an error or a running load hides the list, and a selected world goes
// before it.
bool drawOldWorlds(Game& g, Image& dst, oldWorldsPop& pop) {
  if (pop.lb) {
    // Kept alive through its own draw, which may report the close.
    auto lb = pop.lb;
    if (drawLeaderboardPop(g, dst, *lb)) pop.lb.reset();
    return false;
  }
  rect p = drawPopFrame(dst, g.w, g.h, 720, 560);
  std::string title = pop.sel ? pop.sel->Name : lang::Of("Old worlds");
  drawText(dst, fit(title, 22, p.w - 160), p.x + 16, p.y + 12, 22, colGold);
  rect close{p.x + p.w - 106, p.y + 9, 92, 32};
  kit.note(lang::Of("Close old worlds"), close);
  // Stands before the error and loading views, so the pop-up can be closed from them too.
  if (button(dst, close, lang::T("playpop.close"), true)) return true;

  const double x0 = p.x + 20, y0 = p.y + 64;
  if (!pop.err.empty()) {
    drawPopError(dst, pop.err, x0, y0, p.w - 40);
    return false;
  }
  if (pop.loading) {
    drawText(dst, lang::Of("Loading..."), x0, y0, 15, colDim);
    return false;
  }
  if (pop.sel) {
    pop.drawDetails(g, dst, p.x, p.y, p.w, p.h, y0);
    return false;
  }
  if (pop.list.empty()) {
    double y = y0;
    for (const auto& l : wrap(lang::Of("No world has finished yet. Worlds that run their course, and have their "
                                       "winners declared, are kept here."),
                              15, p.w - 40)) {
      drawText(dst, l, x0, y, 15, colDim);
      y += 20;
    }
    return false;
  }

  const int n = static_cast<int>(pop.list.size());
  // Rounds up: 13 worlds make 18 / 6 = 3 pages. The list is not empty here, so pages is at least 1
  // and the clamp has a valid range.
  const int pages = (n + kOldWorldsPerPage - 1) / kOldWorldsPerPage;
  pop.page = std::clamp(pop.page, 0, pages - 1);
  for (int i = pop.page * kOldWorldsPerPage, row = 0; i < n && row < kOldWorldsPerPage; ++i, ++row) {
    const auth::OldWorld& w = pop.list[static_cast<std::size_t>(i)];
    rect r{x0, y0 + row * 70, p.w - 40, 62};
    drawOldWorldRow(dst, w, r);
    kit.note(lang::Of("Old world: ") + w.Name, r);
    if (clicked(r)) {
      pendingClick.ok = false;
      pop.open(g, w);
      return false;
    }
  }
  // With 13 worlds Next is off on the third page, as 3 * 6 is not below 13. The rows are drawn
  // already, so those of a new page appear with the next draw.
  if (n > kOldWorldsPerPage) {
    const double by = p.y + p.h - 46;
    if (button(dst, {x0, by, 110, 32}, lang::Of("Previous"), pop.page > 0)) pop.page--;
    if (button(dst, {p.x + p.w - 130, by, 110, 32}, lang::Of("Next"), (pop.page + 1) * kOldWorldsPerPage < n))
      pop.page++;
    std::string at = lang::OfF("Page %d of %d", pop.page + 1, pages);
    drawText(dst, at, p.x + (p.w - textWidth(at, 14)) / 2, p.y + p.h - 38, 14, colDim);
  }
  return false;
}

}  // namespace qm::desk
