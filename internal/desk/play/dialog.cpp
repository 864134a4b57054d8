// The play scene's order dialog, laid out, drawn and answered each frame,
// and the toast over the map.
#include <algorithm>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/worlds/worlds.h"

namespace qm::desk {

namespace {

constexpr RGBA dlgDim{0, 0, 0, 153};
constexpr double dlgLineH = 20, dlgImageH = 88;

// At most eight rows take up room, however long the list is. dialogGeom::list caps at the same
// eight, and the two must change together, or the box height and the drawn list no longer agree.
std::size_t dlgListRows(const dialog& d) { return std::min<std::size_t>(d.rows.size(), 8); }

}  // namespace

// Counts how many of n items show by now: the first at once, then one more every 500 ms. So 499 ms
// gives 1, 500 ms gives 2, and n caps the result, which keeps an empty list at 0. Negative elapsed
// time counts as zero.
int revealed(int n, bool reveal, int64_t elapsedMs) {
  if (!reveal) return n;
  return int(std::min<int64_t>(n, std::max<int64_t>(elapsedMs, 0) / 500 + 1));
}

double dialogGeom::inputTop() const { return body + a + 30 + (hasImage ? dlgImageH : 0); }

rect dialogGeom::list(std::size_t n) const {
  return {x + 20, body + a + 8, iw, double(std::min<std::size_t>(n, 8)) * 32};
}

// n must be at least 1, since it divides. With iw 400 and three buttons each is (400 - 16) / 3 =
// 128 wide, at offsets 20, 156 and 292 from x, so the last ends flush with the text column.
rect dialogGeom::quickButton(int j, int n) const {
  const double qw = (iw - (n - 1) * 8) / n;
  return {x + 20 + j * (qw + 8), y + h - footer - (14 + quickH), qw, quickH};
}

rect dialogGeom::button(int j, int n) const {
  const double bw = (iw - (n - 1) * 10) / n;
  return {x + 20 + j * (bw + 10), y + h - footer, bw, footer - 14};
}

dialogGeom layDialog(const dialog& d, double W, double H, bool phone) {
  dialogGeom g;
  // Columns override the other two widths, and the window less 16 caps them all. The width has to
  // be settled before the text is wrapped, because the row count feeds the height.
  double w = (d.reveal || !d.rows.empty()) ? 560 : 440;
  if (!d.cols.empty()) w = 820;
  g.w = std::min(w, W - 16);
  if (phone) {
    g.footer = 64;
    g.quickH = 46;
    g.btnH = 50;
  }
  g.iw = g.w - 40;
  g.rows = d.wrapped(g.iw);
  g.a = dlgLineH * double(g.rows.size());
  g.colsH = dlgSlots.colsHeight ? dlgSlots.colsHeight(d, g.w) : 0;
  g.hasImage = d.image.has_value();
  // The footer's usual 48 is already inside the 56, so only the excess is added. On a phone, two
  // text rows and nothing else give 70 + 40 + 56 + 16 = 182.
  double h = 70 + g.a + 56 + (g.footer - 48) + g.colsH;
  if (g.hasImage) h += dlgImageH;
  if (d.input) h += 84;
  if (!d.rows.empty()) h += 16 + double(dlgListRows(d)) * 32;
  if (!d.quick.empty()) h += 14 + g.quickH;
  g.h = h;
  g.x = (W - g.w) / 2;
  g.y = (H - g.h) / 2;
  g.body = g.y + 54;
  return g;
}

void playScene::drawDialog(Game& gm, Image& dst) {
  // The Enter request lives for this frame only, whatever happens below.
  const bool enter = dlgEnter;
  dlgEnter = false;
  // This copy keeps the dialog alive to the end of the function, even after dlg is reset or a
  // callback replaces it.
  const std::shared_ptr<dialog> d = dlg;
  if (!d) return;
  const double W = gm.w, H = gm.h;
  fillRect(dst, 0, 0, W, H, dlgDim);
  const dialogGeom L = layDialog(*d, W, H, gm.cfg.Mobile);
  fillRect(dst, L.x, L.y, L.w, L.h, colPanel);
  strokeRect(dst, L.x, L.y, L.w, L.h, 2, colGold);
  drawText(dst, fit(d->title, 20, L.iw), L.x + 20, L.y + 16, 20, colGold);

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(playClock::now() - d->openedAt).count();
  // Counts source paragraphs, not wrapped rows, so a long paragraph appears whole. The layout
  // above uses all rows, so the box keeps its size while the text is revealed.
  const int paras = revealed(int(d->lines.size()), d->reveal, elapsed);
  for (std::size_t i = 0; i < L.rows.size(); ++i) {
    const dlgRow& row = L.rows[i];
    if (row.src >= paras) break;
    // warnFrom counts from one and 0 turns it off: a value of 2 colours everything from the second
    // paragraph on.
    const RGBA c = d->warnFrom > 0 && row.src + 1 >= d->warnFrom ? colOrange : colText;
    const double ly = L.body + dlgLineH * double(i);
    if (std::size_t(row.src) < d->marks.size() && !d->marks[row.src].empty() && dlgSlots.drawMarked)
      dlgSlots.drawMarked(dst, row.text, d->marks[row.src], L.x + 20, ly, 15, c);
    else
      drawText(dst, row.text, L.x + 20, ly, 15, c);
  }
  if (!d->cols.empty() && dlgSlots.drawCols)
    dlgSlots.drawCols(dst, *d, revealed(int(d->cols.size()), d->reveal, elapsed), L.x, L.body, L.w);

  if (d->image && d->image->width() > 0) {
    const Image& pic = *d->image;
    // Only ever shrinks: a picture 800 wide in a 400 column is drawn at half size, a small one as
    // it is. The width check above keeps this division from zero.
    const double sc = std::min(1.0, L.iw / pic.width());
    engine::DrawImageOptions op;
    op.geoM.scale(sc, sc);
    op.geoM.translate(L.x + (L.w - pic.width() * sc) / 2, L.body + L.a + 8);
    drawImg(dst, pic, &op);
  }

  if (d->input) {
    field& in = *d->input;
    const double f = L.inputTop();
    // The dialog's one input always has the keyboard: the frame update feeds it.
    in.focused = true;
    in.draw(dst, L.input(), (gm.frame / 30) % 2 == 0);
    if (!d->hideCount) {
      // Always against 20, whatever the input's own limit: the count is a
      // guide to a short text, the limit is the field's to keep.
      const int n = utf8::count(in.value);
      const std::string count = lang::Format("%d / %d", n, dialogCountOf);
      drawText(dst, count, L.x + L.w - 20 - textWidth(count, 12), f + 42, 12, colDim);
    }
    // Runs on every frame the input shows, so a validator should be cheap and free of side
    // effects. Its live message hides the stored err.
    std::string problem = d->validate ? d->validate(in.value) : std::string();
    if (problem.empty()) problem = d->err;
    if (!problem.empty()) drawText(dst, fit(problem, 12, L.iw - 80), L.x + 20, f + 42, 12, colBad);
  }

  if (!d->rows.empty()) {
    std::vector<zoneRow> rows;
    rows.reserve(d->rows.size());
    // An empty entry still takes a blank row, so that rowSel and rowScroll keep matching the
    // indices of d->rows.
    for (const auto& r : d->rows) rows.push_back(r ? *r : zoneRow{});
    const rect lr = L.list(rows.size());
    drawZoneList(dst, rows, d->rowSel, d->rowScroll, lr.x, lr.y, lr.w, lr.h);
  }

  const int nq = int(d->quick.size());
  for (int j = 0; j < nq; ++j) {
    if (!buttonColored(dst, L.quickButton(j, nq), d->quick[j].label, true, colButton, colButtonH)) continue;
    // The action is copied out and run last, after the dialog has closed unless quickStay holds it
    // open. Returning then skips the footer buttons, so one frame runs one action.
    auto fn = d->quick[j].fn;
    if (!d->quickStay && dlg == d) dlg.reset();
    if (fn) fn();
    return;
  }

  const int n = int(d->buttons.size());
  const int enterIdx = d->enterButton();
  int pressed = -1;
  for (int j = 0; j < n; ++j) {
    const bool hit = buttonColored(dst, L.button(j, n), d->buttons[j].label, true, colButton, colButtonH);
    // With an input, Enter presses the first button. Without one, it counts only if the index
    // stored in dlgEnterIdx is still the dialog's current Enter button.
    const bool byEnter =
        enter && (d->input ? j == 0 : (j == dlgEnterIdx && j == enterIdx));
    // The first press wins, but the loop goes on so that the remaining buttons are still drawn.
    if (pressed < 0 && (hit || byEnter)) pressed = j;
  }
  if (pressed < 0) return;
  // Only the first button is validated; the others close the dialog whatever the input holds. On a
  // problem the dialog stays open and the action does not run.
  if (d->input && pressed == 0 && d->validate) {
    std::string problem = d->validate(d->input->value);
    if (!problem.empty()) {
      d->err = std::move(problem);
      return;
    }
  }
  // Closed before the action runs, so that the action may open a follow-up.
  auto fn = d->buttons[pressed].fn;
  // The comparison spares a different dialog that a callback may have put in place during this
  // frame.
  if (dlg == d) dlg.reset();
  if (fn) fn();
}

void playScene::drawToast(Game& gm, Image& dst, double x, double y, double w, double h) {
  if (toast.text.empty() || playClock::now() > toast.until) return;
  constexpr double size = 15;
  const auto lines = toastLayout(gm.assets.get(), toast.text, size, w - 80);
  double wide = 0;
  for (const auto& l : lines) wide = std::max(wide, toastLineWidth(l, size));
  const double bw = wide + 24, bh = 20 * double(lines.size()) + 16;
  double left = x + (w - wide - 24) / 2, top = y + h - bh - 18;
  if (!gm.cfg.Mobile && playHook.chatRect) {
    // Centred on the map, a wide toast lies over the chat's input row and
    // its buttons: it stands above the chat instead (right of it the
    // corner boxes of the screen take the room).
    const rect c = playHook.chatRect(*this, gm, {x, y, w, h});
    // Strict comparisons let boxes that merely touch pass, and a chat rectangle without width is
    // ignored.
    if (c.w > 0 && left < c.x + c.w && c.x < left + bw && top < c.y + c.h && c.y < top + bh)
      top = c.y - bh - 8;
  }
  // The toast is a box of its own over the map: what it covers is a fault.
  noteLayout(layoutNote::widget, {left, top, bw, bh}, clipOf(dst), "toast");
  // The framed look tells good news from bad by a coloured stripe, the plain one by the whole
  // background.
  if (deskFrames) {
    drawIronPanel(dst, {left, top, bw, bh});
    fillRect(dst, left + 8, top + 8, 4, bh - 16, toast.bad ? colBad : colGood);
  } else {
    fillRect(dst, left, top, bw, bh, toast.bad ? toastBadBg : toastNewsBg);
    strokeRect(dst, left, top, bw, bh, 1, colLine);
  }
  const RGBA c = toast.bad ? toastBadText : colText;
  for (std::size_t i = 0; i < lines.size(); ++i)
    drawToastLine(gm.assets.get(), dst, lines[i], c, left + 12, top + 8 + 20 * double(i), size);
}

}  // namespace qm::desk
