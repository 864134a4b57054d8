// The legal documents block of an account profile.
#include "internal/desk/console/billing/legal.h"

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {


}  // namespace

// Turns a profile's "legal" object into a note and a list of lines, then draws each line as a
// mark, a name and a detail. legalLines does the wording without drawing, and drawLegalBlock lays
// out what it returns. The age line is added last for any input but null, so a profile without
// documents still shows one line.
legalView legalLines(const json* legal) {
  legalView v;
  if (!legal) return v;
  const json& l = legal->is_object() ? *legal : json::object();
  if (std::string owner = loose::text(l, "follows"); !owner.empty())
    v.note = "Follows the account that owns it: " + owner;
  else if (!loose::flag(l, "required"))
    v.note = "The server is not asking for acceptance at the moment.";
  for (const json& raw : ja(loose::at(l, "docs"))) {
    const json& d = raw.is_object() ? raw : json::object();
    legalLine line{loose::text(d, "name"), loose::flag(d, "current"), ""};
    const std::string accepted = loose::text(d, "accepted");
    if (accepted.empty()) {
      line.detail = "Never accepted";
    } else {
      line.detail = "Accepted version " + accepted;
      if (loose::number(d, "accepted_at") > 0) line.detail += " on " + fmtMs(loose::number(d, "accepted_at"));
    }
    line.detail += "   |   Most recent version " + loose::text(d, "latest");
    v.lines.push_back(std::move(line));
  }
  legalLine age{"Age", loose::flag(l, "age13"), ""};
  if (age.current) {
    age.detail = "13 or older: confirmed";
    if (loose::number(l, "age13_at") > 0) age.detail += " on " + fmtMs(loose::number(l, "age13_at"));
  } else {
    age.detail = "13 or older: not confirmed";
  }
  v.lines.push_back(std::move(age));
  return v;
}

// The strokes are given as fractions of s, so the mark scales with it: at size 16 the tick's
// corner lies at (6.4, 13.44). The stroke width stays the same at any size.
void drawLegalMark(Image& dst, bool on, double x, double y, double s) {
  auto line = [&dst, x, y, s](double ax, double ay, double bx, double by, RGBA c) {
    vecStrokeLine(dst, float(x + ax * s), float(y + ay * s), float(x + bx * s), float(y + by * s), 2.4f, c, true);
  };
  if (on) {
    line(0.12, 0.55, 0.40, 0.84, colGood);
    line(0.40, 0.84, 0.90, 0.18, colGood);
  } else {
    line(0.18, 0.18, 0.82, 0.82, colBad);
    line(0.82, 0.18, 0.18, 0.82, colBad);
  }
}

void drawLegalBlock(pane& p, const json& account) {
  const json& legal = loose::at(account, "legal");
  const json shown = legal.is_object() ? legal : json::object();
  p.h3("Legal documents");
  p.nl();
  // The headline follows the server's own flag; it is not worked out from the lines below.
  if (loose::flag(shown, "current"))
    p.textBlockW("Every document is current.", 14, colGood, p.w);
  else
    p.textBlockW("Not current on every document.", 14, colBad, p.w);
  const legalView v = legalLines(&shown);
  if (v.note) p.dim(*v.note);
  int n = 0;
  for (const legalLine& l : v.lines) {
    p.nl();
    const rect o = p.abs(0, 0, p.w, 41);
    kit.note("legal.line." + std::to_string(n++), o);
    if (p.vis(o) || paneShowAll) {
      drawLegalMark(p.dst, l.current, o.x + 2, o.y + 1, 16);
      drawText(p.dst, l.name, o.x + 28, o.y, 14, colText);
      drawText(p.dst, fit(l.detail, 13, p.w - 28), o.x + 28, o.y + 19, 13, colDim);
    }
    // The cursor moves on for rows out of view as well, or the ones after them would slide up.
    p.cy += 41;
  }
}

}  // namespace qm::desk
