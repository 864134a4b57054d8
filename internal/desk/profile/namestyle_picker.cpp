/*
 * Turns a hue slider into a chat name colour and decides whether that colour may be saved.
 * drawMembersSection runs while the own profile is drawn: it fills the draft (namePicker) once per
 * player, makes a fully saturated colour from the slider step and lets colourProblem decide
 * whether Save is enabled. The two orders, "crown_show" and "chat_color", are answered later in
 * callbacks. These look up the draft and the profile again through the scene, write an accepted
 * value into that profile and drop the own cached style.
 */
#include "internal/desk/profile/namestyle_picker.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/slider.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Clamped before the cast, because converting a double outside the range of uint8_t is undefined.
uint8_t chan(double v) { return static_cast<uint8_t>(std::clamp(std::round(v * 255), 0.0, 255.0)); }

// Distance round the colour wheel, 0 to 180: hues 350 and 10 differ by 340, which becomes 20.
double hueGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// The own player's style is read again after a change.
void forgetOwnStyle(playScene& s) {
  if (const auto me = s.player()) {
    // Both the style and the time it was asked for must go; with the time left in place styleOf
    // would not queue the id again for up to 300 s.
    profOf(s).ns.got.erase(me->ID);
    profOf(s).ns.at.erase(me->ID);
  }
}

}  // namespace

RGBA hsvToRGB(double hue, double sat, double val) {
  double h = std::fmod(hue, 360.0);
  if (h < 0) h += 360;
  // c is the spread between the strongest and weakest channel, x the middle channel, m the floor
  // added to all three. Hue 90 at full saturation and value: x = 1 - |1.5 - 1| = 0.5, giving (128,
  // 255, 0).
  const double c = val * sat, x = c * (1 - std::fabs(std::fmod(h / 60, 2.0) - 1)), m = val - c;
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  return {chan(r + m), chan(g + m), chan(b + m), 255};
}

std::tuple<double, double, double> rgbToHSV(RGBA c) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double h = 0;
  if (d > 0) {
    // std::fmod keeps the sign of its first argument, so hues just below red come out negative:
    // (255, 0, 51) gives -12, which the correction further down makes 348. A grey has d = 0 and
    // keeps hue 0.
    if (mx == r) h = 60 * std::fmod((g - b) / d, 6.0);
    else if (mx == g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
  }
  if (h < 0) h += 360;
  return {h, mx == 0 ? 0 : d / mx, mx};
}

// Undoes the sRGB curve for one channel of 0 to 255, giving linear light of 0 to 1 for lumOf.
double linChan(double c) {
  const double s = c / 255;
  return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double lumOf(RGBA c) { return 0.2126 * linChan(c.r) + 0.7152 * linChan(c.g) + 0.0722 * linChan(c.b); }

// Distance weighted by the mean red of both colours, so it does not end at 255: black to white is
// about 765, the scale on which the limit of 120 is to be read.
double colourGap(RGBA a, RGBA b) {
  const double rm = (a.r + b.r) / 2.0, dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return std::sqrt((2 + rm / 256) * dr * dr + 4 * dg * dg + (2 + (255 - rm) / 256) * db * db);
}

std::string colourProblem(RGBA c) {
  const auto [h, sat, val] = rgbToHSV(c);
  (void)val;
  // Pale colours skip the hue rules, since white has hue 0 and would count as red; the distance
  // checks at the end still cover them.
  if (sat >= 0.4) {
    if (hueGap(h, 0) < 15) return "That hue is too close to the red that is for admins. Pick another.";
    if (hueGap(h, 208) < 15) return "That hue is too close to the blue that is for moderators. Pick another.";
  }
  // The WCAG contrast ratio against the chat background. Pure blue (0, 0, 255) reaches about 2.2
  // and is refused; a colour darker than the background falls below 1 and is refused too.
  if ((lumOf(c) + 0.05) / (0.05 + lumOf(chatBackground)) < 4.5)
    return "That colour is too dark to be read in the chat. Pick a lighter one.";
  if (colourGap(c, adminRed) < 120) return "That colour is too close to the red that is for admins. Pick another.";
  if (colourGap(c, modBlue) < 120) return "That colour is too close to the blue that is for moderators. Pick another.";
  return {};
}

int hueStep(RGBA c) { return static_cast<int>(std::round(std::get<0>(rgbToHSV(c)) / 3.6)); }

std::string hexOf(RGBA c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

void drawHueStrip(Image& dst, rect r) {
  // Each bar is one pixel wider than its share, so that rounding leaves no gaps; the next bar
  // paints over the surplus.
  for (int i = 0; i < 90; ++i) fillRect(dst, r.x + i * r.w / 90, r.y, r.w / 90 + 1, r.h, hsvToRGB(360.0 * i / 90, 1, 1));
}

void saveNameColour(playScene& s, const std::string& colour) {
  namePicker& pk = profOf(s).ns.pick;
  // Set before the order leaves and cleared on either answer; meanwhile both colour buttons are
  // off. An empty colour is the reset.
  pk.busy = true;
  s.command("chat_color", {{"text", colour}}, [&s, colour](const game::Result& r) {
    profOf(s).ns.pick.busy = false;
    if (!r.OK) return s.sayBad(game::Sentence(r));
    json& prof = rankOf(s).prof;
    if (prof.is_object()) prof["own_color"] = colour;
    forgetOwnStyle(s);
  });
}

void drawMembersSection(playScene& s, pane& p, json& prof) {
  const auto me = s.player();
  if (!me || !me->WorldMember) return;
  namePicker& pk = profOf(s).ns.pick;
  const int64_t id = loose::integer(prof, "id");
  // The draft is read from the profile only when the player changes, so a reload of the same
  // profile does not move a slider in use.
  if (!pk.ready || pk.forID != id) {
    pk = namePicker{};
    pk.forID = id;
    pk.ready = true;
    // Absent: shown. Present but not a boolean (null too): not shown.
    const auto shown = prof.is_object() ? prof.find("crown_shown") : prof.end();
    pk.crown = !prof.is_object() || shown == prof.end() || (shown->is_boolean() && shown->get<bool>());
    // Only the hue of the saved colour survives here. A colour that cannot be read counts as
    // white, hue 0, so the slider starts on red and Save stays off until it is moved.
    pk.h = hueStep(parseHexColour(loose::stringOnly(prof, "own_color")).value_or(nameWhite));
    kit.setCheck("prof.crown", pk.crown);
  }
  p.gap(8);
  p.h3(lang::T("profile.members"));
  p.dim(lang::T("profile.members_note"));
  const bool on = p.checkboxNoted("prof.crown", lang::T("profile.enable_display"), "", pk.crown, nullptr);
  if (on != pk.crown) {
    const bool was = pk.crown;
    // Taken over before the answer, so the next frame sees no difference and does not send the
    // order again.
    pk.crown = on;
    s.command("crown_show", {{"confirm", on}}, [&s, on, was](const game::Result& r) {
      namePicker& pk = profOf(s).ns.pick;
      if (!r.OK) {
        // The switch goes back: the server kept the old display.
        pk.crown = was;
        kit.setCheck("prof.crown", was);
        return s.sayBad(game::Sentence(r));
      }
      json& prof = rankOf(s).prof;
      if (prof.is_object()) prof["crown_shown"] = on;
      forgetOwnStyle(s);
    });
  }
  p.nl();
  if (!pk.crown) return;
  if (!loose::stringOnly(prof, "staff_role").empty()) {
    p.textBlock(lang::T("profile.staff_colour_fixed"), 14, colText);
    return;
  }
  const sliderResult sl = p.slider("prof.h", lang::T("profile.hue"), pk.h);
  if (sl.changed) pk.h = std::clamp(sl.value, 0, 100);
  const RGBA col = hsvToRGB(pk.h * 3.6, 1, 1);
  p.nl();
  // 300 px in a wide pane; below 580 the strip shrinks with the pane, never under 60: a pane of
  // 200 gives 120.
  const double sw = p.w >= 580 ? 300 : std::max(60.0, std::min(300.0, p.w - 80));
  const rect strip = p.place(p.w >= 580 ? 200 + sw : sw, 12);
  if (paneShowAll || p.vis(strip)) drawHueStrip(p.dst, {strip.x + (p.w >= 580 ? 200 : 0), strip.y, sw, 12});
  p.nl();
  const rect prev = p.place(std::max(120.0, p.w - p.ind - 20), 30);
  if (paneShowAll || p.vis(prev)) {
    fillRect(p.dst, prev.x, prev.y, prev.w, prev.h, chatBackground);
    drawStyledName(p.dst, nameStyle{col, true, false}, stripControls(loose::stringOnly(prof, "handle")), prev.x + 10,
                   prev.y + 7, 15);
  }
  p.nl();
  const std::string problem = colourProblem(col);
  if (!problem.empty()) p.textBlock(problem, 14, colRed);
  p.nl();
  // The condition is tested again beside the button, so a press counts only while saving is
  // allowed.
  if (p.button(lang::T("profile.save_colour"), problem.empty() && !pk.busy, "good") && problem.empty() && !pk.busy)
    saveNameColour(s, hexOf(col));
  const bool custom = !loose::stringOnly(prof, "own_color").empty();
  if (p.button(lang::T("profile.reset_colour"), custom && !pk.busy) && custom && !pk.busy) saveNameColour(s, "");
  p.nl();
}

}  // namespace qm::desk
