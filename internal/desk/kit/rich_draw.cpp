// Rich text laid out, drawn and clicked, and the confirmation before a web
// address is opened.
#include <algorithm>
#include <optional>
#include <string>

#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/utf8.h"
#include "internal/lang/printf.h"
#include "internal/lang/lang.h"
#include "platform/opener.h"

namespace qm::desk {

namespace {

constexpr double kSize = 15;      // text size
constexpr double kLineH = 21;     // one visual line
constexpr double kPicMaxH = 260;  // a picture is never drawn taller
constexpr double kPicWait = 72;   // a picture block's height before the picture is there
constexpr double kPicPad = 8;

// The factor that fits a picture into width w and the greatest height, never above 1, so small
// pictures are not enlarged. An 800 by 600 picture at w 400 gets min(1, 0.5, 0.433), about 347 by
// 260. It divides by the picture's sides, so call it only once the picture has arrived.
double picScale(const picState& p, double w) {
  return std::min({1.0, w / p.w, kPicMaxH / p.h});
}

// The runes [from, to) of a line as UTF-8, in a buffer reused by the frame.
std::string_view runeText(const richLine& line, int from, int to) {
  // The returned view points into this buffer and holds only until the next call.
  static std::string buf;
  buf.clear();
  for (int i = from; i < to; ++i) utf8::append(buf, line.text[static_cast<size_t>(i)]);
  return buf;
}

}  // namespace

void openURLDefault(const std::string& address) {
  // The address stays out of the log: a link may carry a personal token.
  if (auto r = platform::openWebAddress(address); !r) kitLog(lang::Format("desk: a web address could not be opened: %s", r.error()));
}

// Stacks the blocks from 0 downwards, each top being the sum of the heights above it. Two visual
// lines of text (42) followed by a picture still loading (72 + 8) give tops 0 and 42 and a total
// of 122. The picture's arrival changes its height, which is why the layout must then be made
// again.
std::pair<std::vector<richBlock>, double> richHost::richLayout(const std::vector<richLine>& lines, double w) {
  std::vector<richBlock> out;
  out.reserve(lines.size());
  double y = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const richLine& line = lines[i];
    richBlock b;
    b.y = y;
    b.line = static_cast<int>(i);
    if (!line.imgID.empty()) {
      const picState& p = pic(line.imgID);
      b.pic = true;
      b.h = (p.img ? p.h * picScale(p, w) : kPicWait) + kPicPad;
    } else {
      b.vs = layoutText(line.text, kSize, w);
      // An empty source line still takes one visual line, so blank lines in a message keep their
      // height.
      if (b.vs.empty()) b.vs.push_back({0, 0});
      b.h = kLineH * static_cast<double>(b.vs.size());
    }
    y += b.h;
    out.push_back(std::move(b));
  }
  return {std::move(out), y};
}

void richHost::drawRich(Image& dst, const std::vector<richLine>& lines, const std::vector<richBlock>& blocks,
                        bool live, rect body, double scroll) {
  const int x0 = static_cast<int>(body.x), y0 = static_cast<int>(body.y);
  const int x1 = static_cast<int>(body.x + body.w), y1 = static_cast<int>(body.y + body.h);
  Image clip = subImg(dst, {x0, y0, x1, y1});
  for (const richBlock& b : blocks) {
    // Blocks laid out for a longer text may point past the end of lines; those are skipped.
    if (b.line < 0 || static_cast<size_t>(b.line) >= lines.size()) continue;
    const double by = body.y + b.y - scroll;
    // With a body 200 high and scroll 100, a block at top 40 and 42 high ends 18 above the body
    // and is skipped.
    if (by + b.h < body.y || by > body.y + body.h) continue;
    const richLine& line = lines[static_cast<size_t>(b.line)];
    if (b.pic) {
      drawRichPicture(clip, body, by, b.h, line);
      continue;
    }
    for (size_t i = 0; i < b.vs.size(); ++i) {
      const double ly = by + kLineH * static_cast<double>(i);
      // A long paragraph is a single block, so its visual lines are tested one by one as well.
      if (ly + kLineH < body.y || ly > body.y + body.h) continue;
      drawRichLine(clip, b.vs[i], live, body.x, ly, body, line);
    }
  }
}

void richHost::drawRichPicture(Image& dst, rect body, double y, double h, const richLine& line) {
  // This must equal the width given to richLayout, or the picture's scale no longer agrees with
  // the height reserved for it.
  const double uw = body.w - 12;
  // Half of the block's padding goes above the picture, the other half stays below.
  const double top = y + 4;
  const picState& p = pic(line.imgID);
  if (p.img) {
    const double s = picScale(p, uw);
    engine::DrawImageOptions op;
    op.geoM.scale(s, s);
    // The move comes after the scaling, so the offset is in drawn pixels: a picture 300 wide in
    // 388 starts 44 from the left.
    op.geoM.translate(body.x + (uw - p.w * s) / 2, top);
    op.filter = engine::Filter::linear;
    drawImg(dst, p.img, &op);
    return;
  }
  fillRect(dst, body.x, top, uw, h - kPicPad, colBG);
  strokeRect(dst, body.x, top, uw, h - kPicPad, 1, colLine);
  const std::string note = p.failed ? lang::T("richtext.picture_not_available") : lang::T("richtext.loading_picture");
  drawText(dst, note, body.x + 12, top + (h - kPicPad - 16) / 2, 14, colDim);
}

// Spans count runes of the whole source line, while v is a window on it. For runes 10 to 20 and a
// link over [15, 25), this call draws 10 to 15 plain and 15 to 20 as a link; the call for the next
// visual line draws the rest.
void richHost::drawRichLine(Image& dst, vline v, bool live, double x0, double y, rect clip, const richLine& line) {
  const int n = static_cast<int>(line.text.size());
  // Both ends are limited to the text, so a v from an earlier layout cannot read past it.
  const int end = std::min(v.end, n);
  int pos = std::clamp(v.start, 0, end);
  double x = x0;
  // A copy, because the action may replace the lines that own the span.
  std::optional<richSpan> hit;
  // Draws from pos up to a rune and advances x but not pos; the loop moves pos itself after each
  // link.
  auto plain = [&](int to) {
    if (to <= pos) return;
    std::string_view s = runeText(line, pos, to);
    drawText(dst, s, x, y, kSize, colText);
    x += textWidth(s, kSize);
  };
  for (const richSpan& sp : line.spans) {
    const int from = std::max(sp.from, pos), to = std::min(sp.to, end);
    if (from >= to) continue;
    plain(from);
    const std::string s(runeText(line, from, to));
    const double lw = textWidth(s, kSize);
    // The box is 20 high within a line of 21, so links on neighbouring lines do not overlap.
    const rect r{x, y, lw, 20};
    const RGBA c = live && hoveringIn(r, clip) ? kLinkHover : colGold;
    drawText(dst, s, x, y, kSize, c);
    fillRect(dst, x, y + 17, lw, 1, c);
    // The click is not consumed: the window under the text still sees it.
    // Carried out after the line is drawn, in case the action changes the text.
    if (live && clickedIn(r, clip) && !hit) hit = sp;
    pos = to;
    x += lw;
  }
  plain(end);
  if (hit) richClick(*hit);
}

void richHost::richClick(const richSpan& span) {
  if (span.kind == "app") {
    // An unknown tab name stops here, before the welcome window is hidden.
    const int tab = appTab(span.target);
    if (tab < 0) return;
    if (hideWelcome) hideWelcome();
    if (openSocial) openSocial(tab);
  } else if (span.kind == "web") {
    askOpenURL(span.target);
  } else if (span.kind == "coord") {
    // The welcome window is hidden only through the done callback, which is an empty function when
    // no hook is set.
    if (goToLink) goToLink(span.x, span.y, hideWelcome ? hideWelcome : std::function<void()>());
  }
}

void richHost::askOpenURL(const std::string& url) {
  if (!okWebTarget(url)) return;
  dialog d;
  d.title = lang::T("richtext.open_website");
  d.lines.push_back(lang::T("richtext.open_this_website_in_your_browser"));
  // The address is cut to fit the dialog, not shortened, so the player sees all of it before
  // agreeing.
  for (auto& piece : wrapAnywhere(url, kSize, 400)) d.lines.push_back(std::move(piece));
  // The address is captured by value because the button is pressed after this call has returned.
  d.buttons.push_back({lang::T("richtext.open"), [url] {
                         if (openURL) openURL(url);
                       }});
  d.buttons.push_back({lang::T("richtext.cancel"), nullptr});
  if (showDialog) showDialog(std::move(d));
}

}  // namespace qm::desk
