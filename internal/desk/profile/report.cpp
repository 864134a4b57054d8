/*
 * Carries a report from the flag drawn over an area to the order and its outcome. The flag
 * functions draw and return whether the flag was clicked in this frame; askReport then puts a
 * confirmation in the scene's single dialog slot, and its first button calls sendReport. Every
 * outcome goes through reportSay.
 */
#include "internal/desk/profile/report.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/social.h"
#include "internal/desk/tutorial/welcome.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

// A triangle built from one-pixel rows, each centred and wider than the one above: at 18 × 18 the
// first is 1 wide and the last 18. The white bar and dot go on afterwards, or the rows would cover
// them.
void drawReportMark(Image& dst, rect r, bool hot) {
  const RGBA c = hot ? RGBA{240, 64, 64, 255} : RGBA{200, 46, 46, 255};
  const int h = static_cast<int>(std::floor(r.h));
  if (h <= 0) return;
  for (int i = 0; i < h; ++i) {
    const double bw = (i + 1) * r.w / h;
    fillRect(dst, r.x + (r.w - bw) / 2, r.y + i, bw, 1, c);
  }
  const RGBA white{255, 255, 255, 255};
  fillRect(dst, r.x + r.w / 2 - 1, r.y + 0.38 * h, 2, 0.3 * h, white);
  fillRect(dst, r.x + r.w / 2 - 1, r.y + 0.76 * h, 2, 2, white);
}

// For an area at x 100 and 200 wide the flag runs from 278 to 296.
rect reportMarkRect(rect a) { return {a.x + a.w - 18 - 4, a.y + 2, 18, 18}; }

bool reportMark(playScene& s, Image& dst, rect area, rect clip) {
  return reportMarkAt(s, dst, reportMarkRect(area), area, clip);
}

bool reportMarkAt(playScene& s, Image& dst, rect mark, rect hover, rect clip) {
  if (s.dlg || kit.modalOn() || welcomeModal(s) || !hoveringIn(hover, clip)) return false;
  const bool hot = hoveringIn(mark, clip);
  drawReportMark(dst, mark, hot);
  return hot && clickedIn(mark, clip);
}

void askReport(playScene& s, const std::string& what, const json& fields) {
  auto d = std::make_shared<dialog>();
  d->title = lang::T("report.report");
  d->lines = dialogLines({lang::T("report.report_this_s", what), lang::T("report.a_moderator_will_look_at_it")});
  // The fields are captured by value, since the button is pressed long after the caller has
  // returned.
  d->buttons = {{lang::T("report.report_2"), [&s, fields] { sendReport(s, fields); }},
                {lang::T("report.cancel"), nullptr}};
  s.dlg = std::move(d);
}

void sendReport(playScene& s, const json& fields) {
  s.command("report", fields, [&s](const game::Result& r) {
    if (r.OK) return reportSay(s, lang::T("report.reported_thank_you"), false);
    if (r.Error == "not_found") return reportSay(s, lang::T("report.that_is_not_there_any_more"), true);
    reportSay(s, game::Sentence(r), true);
  });
}

void reportSay(playScene& s, std::string_view text, bool bad) {
  socialState& st = socialOf(s);
  st.msg = text;
  st.bad = bad;
  if (bad) s.sayBad(text);
  else s.say(text);
}

json chatReportFields(std::string_view channel, uint64_t messageId) {
  json f = {{"kind", "chat"}, {"channel", std::string(channel)}, {"ref", std::to_string(messageId)}};
  // "zone:12" gives to_id 12. If no number can be read, or it overflows, from_chars leaves zone
  // untouched and to_id is 0.
  if (channel.starts_with("zone:")) {
    const std::string_view n = channel.substr(5);
    int64_t zone = 0;
    std::from_chars(n.data(), n.data() + n.size(), zone);
    f["channel"] = "zone";
    f["to_id"] = zone;
  } else if (channel.starts_with("dm:")) {
    f["channel"] = "dm";
  }
  return f;
}

}  // namespace qm::desk
