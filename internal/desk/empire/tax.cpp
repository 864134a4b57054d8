// The Taxation page: the empire pool with its hourly income from workers
// and from tax, and the rate per resource, set by the leader or a member
// with T (one "tax" action per row), read by everyone else.
#include <algorithm>
#include <climits>
#include <limits>
#include <charconv>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/slider.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

constexpr RGBA kTaxRowFill{15, 13, 10, 176};

Image taxResIcon(const char* res) { return resIconSource ? resIconSource(res) : Image{}; }

double taxListAt(const json& l, size_t i) { return l.is_array() && i < l.size() ? jn(l[i]) : 0; }

// A framed button at r; selected draws it in the chosen colour.
bool taxButton(Image& dst, rect r, const std::string& label, const std::string& noteAs, bool enabled, bool main,
                 bool selected = false) {
  kit.note(noteAs, r);
  if (selected) return buttonColored(dst, r, label, enabled, colGoodBg, colGoodBg);
  return main && enabled ? greenButton(dst, r, label, enabled) : button(dst, r, label, enabled);
}

}  // namespace

int64_t empHourly(double perCycle, double cycleSeconds) {
  const int64_t cycle = cycleSeconds >= 1 && cycleSeconds < 9.0e18 ? static_cast<int64_t>(cycleSeconds) : 900;
  // Held at the figure whose product with 3600 still fits; NaN reads as none.
  constexpr double lim = static_cast<double>(std::numeric_limits<int64_t>::max() / 3600);
  const int64_t per = perCycle == perCycle ? static_cast<int64_t>(std::clamp(perCycle, -lim, lim)) : 0;
  return per * 3600 / cycle;
}

std::optional<int> empTaxValue(std::string_view typed, int64_t most) {
  const std::string t = empTrim(typed);
  if (t.empty()) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || v < 0 || v > most) return std::nullopt;
  return v;
}

void iconLine(pane& p, const Image* icon, std::string_view text, RGBA c) {
  p.nl();
  const rect r = p.place(p.w, 24);
  if (p.vis(r)) {
    drawIconAt(p.dst, icon, r.x, r.y + 2);
    drawText(p.dst, text, r.x + 28, r.y + 3, 14, c);
  }
  p.nl();
}

void drawEmpireTaxPage(playScene& s, pane& p, bool leader) {
  const json b = empireBld(s);
  if (!loose::flag(b, "enabled") || !loose::flag(b, "economy")) {
    p.dim(lang::Text("social_empire.no_tax_here"));
    return;
  }
  p.h3(lang::Text("empirehq.pool"));
  const double cycle = loose::number(b, "cycle_seconds");
  const json& pool = loose::at(b, "pool");
  const json& wi = loose::at(b, "worker_income");
  const json& ti = loose::at(b, "tax_income");
  for (size_t i = 0; i < empireResources.size(); ++i) {
    const char* res = empireResources[i];
    const Image icon = taxResIcon(res);
    iconLine(p, &icon,
             lang::T("social_empire.pool_line", lang::Text(std::string("res.") + res), fmtNum(empWhole(loose::at(pool, res))),
                     fmtNum(empHourly(taxListAt(wi, i), cycle)), fmtNum(empHourly(taxListAt(ti, i), cycle))),
             colText);
  }
  p.dim(lang::T("empirepanel.capacity_s_each", fmtNum(empWhole(loose::at(loose::at(b, "capacity"), "food")))));
  p.nl();
  p.gap(8);
  const int64_t most = empWhole(loose::at(b, "tax_max"));
  p.h3(lang::Text("empireeco.tax"));
  p.textBlockW(lang::T("social_empire.tax_rules", most), 14, colDim, p.w);
  const bool mayAct = mayDo(loose::text(myEmpire(s), "my_powers"), leader, 'T');
  const json& tax = loose::at(b, "tax");
  for (size_t i = 0; i < empireResources.size(); ++i) {
    const json row = tax.is_array() && i < tax.size() && tax[i].is_object() ? tax[i] : json::object();
    const bool gradual = loose::flag(row, "gradual");
    const int64_t pct = empWhole(loose::at(row, "pct"));
    const std::string kindWord = lang::Text(gradual ? "empireeco.gradual" : "empireeco.flat");
    const std::string res = empireResources[i];
    if (mayAct) {
      p.nl();
      drawTaxRow(s, p, static_cast<int>(i), res, most, gradual, pct, kindWord);
    } else {
      const Image icon = taxResIcon(res.c_str());
      iconLine(p, &icon, lang::T("social_empire.res_pct_kind", lang::Text("res." + res), pct, kindWord), colText);
    }
  }
}

void drawTaxRow(playScene& s, pane& p, int i, const std::string& res, int64_t most, bool gradual, int64_t pct,
                const std::string& kindWord) {
  empireTab& t = empireOf(s);
  const size_t at = static_cast<size_t>(i);
  const std::string id = "emp.tax." + res;
  // After a Set the row waits for the buildings reply that follows it, so it
  // is refilled from the new rate and not from the one it replaced.
  if (t.taxWait[at] > 0 && t.bld.answered >= t.taxWait[at]) {
    t.taxWait[at] = 0;
    t.taxSeen[at] = false;
  }
  field& f = kit.field(id, "", 3);
  if (!t.taxSeen[at]) {
    kit.setValue(id, std::to_string(pct));
    t.taxSeen[at] = true;
    t.taxGradual[at] = gradual;
  }
  const bool wide = p.w >= 600;
  const rect r = p.place(p.w, wide ? 84 : 118);
  std::optional<int> value = empTaxValue(f.value, most);
  if (!p.vis(r)) return;
  kit.note(id + ".row", r);
  fillRect(p.dst, r.x, r.y, r.w, r.h, kTaxRowFill);
  strokeRect(p.dst, r.x, r.y, r.w, r.h, 1, colLine);
  const Image icon = taxResIcon(res.c_str());
  drawIconAt(p.dst, &icon, r.x + 10, r.y + 10);
  const std::string name = lang::Text("res." + res);
  drawText(p.dst, name, r.x + 38, r.y + 10, 16, colGold);

  // Flat and Gradual: on the first line of a wide row, on their own line otherwise.
  const rect flat = wide ? rect{r.x + r.w - 12 - 98 - 92, r.y + 8, 92, 30} : rect{r.x + 10, r.y + 40, 92, 30};
  const rect grad{flat.x + 98, flat.y, 92, 30};
  const std::string flatL = lang::Text("empireeco.flat"), gradL = lang::Text("empireeco.gradual");
  const bool noModal = !kit.modalOn();
  if (taxButton(p.dst, flat, flatL, id + ".flat", true, false, !t.taxGradual[at]) && noModal) t.taxGradual[at] = false;
  if (taxButton(p.dst, grad, gradL, id + ".gradual", true, false, t.taxGradual[at]) && noModal) t.taxGradual[at] = true;
  const double nowX = r.x + 38 + textWidth(name, 16) + 14;
  const double nowEnd = wide ? flat.x - 8 : r.x + r.w - 10;
  drawText(p.dst, fit(lang::T("social_empire.now_s_d", kindWord, pct), 12, std::max(0.0, nowEnd - nowX)), nowX, r.y + 14, 12,
           colDim);

  // The bottom line: 0, the slider, the maximum, the box with its sign, Set.
  const double y = r.y + r.h - 40;
  drawText(p.dst, "0", r.x + 14, y + 8, 13, colDim);
  const rect set{r.x + r.w - 12 - 84, y, 84, 32};
  const std::string maxText = std::to_string(most);
  const rect box{set.x - 14 - 16 - 56, y + 1, 56, 30};
  const rect slide{r.x + 36, y, std::max(20.0, box.x - 30 - (r.x + 36)), 32};
  kit.note(id + ".slider", slide);
  const sliderResult sr = p.sliderIn(id + ".slider", slide, value.value_or(0), 0, static_cast<int>(std::clamp<int64_t>(most, 0, INT_MAX)));
  if (sr.changed) {
    kit.setValue(id, std::to_string(sr.value));
    value = sr.value;
  }
  drawText(p.dst, maxText, slide.x + slide.w + 4, y + 9, 12, colDim);
  if (noModal && clicked(box)) kit.focusOn(id);
  f.focused = kit.focus == id;
  kit.order.push_back(id);
  kit.noteFocus(id, box);
  kit.note(id, box);
  f.draw(p.dst, box, blinkOn());
  drawText(p.dst, "%", box.x + box.w + 4, y + 8, 14, colText);
  if (taxButton(p.dst, set, lang::Text("social_empire.set_short"), id + ".set", value.has_value(), true) && value && noModal) {
    t.taxSeen[at] = true;  // refilled by the answer, see above
    t.taxWait[at] = -1;
    const bool g = t.taxGradual[at];
    std::weak_ptr<empireTab> keep = s.empTab;
    empPost(
        s, "tax", {{"resource", res}, {"gradual", g}, {"pct", *value}}, lang::Text("empireeco.the_tax_is_set"),
        [keep, at] {
          // Refused: the server's rate is unchanged and shown again at once.
          if (auto st = keep.lock()) {
            st->taxWait[at] = 0;
            st->taxSeen[at] = false;
          }
        },
        [keep, at] {
          // The reload has just asked for the buildings (or marked one more
          // request after the one under way): that answer refills the row.
          if (auto st = keep.lock()) st->taxWait[at] = st->bld.again ? st->bld.sent + 1 : st->bld.sent;
        });
  }
}

}  // namespace qm::desk
