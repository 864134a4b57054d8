/*
 * Draws the rows of queued jobs with their remove controls and takes a job out of its queue after
 * a confirmation. A press in jobRow goes straight to askRemoveJob, while timerLineX only returns
 * true and leaves the asking to its caller; both ways meet in askRemoveNamed, whose first button
 * calls removeJob. A job is known throughout by its owner's ID and its ready time, never by its
 * position in the queue. On touch layouts the same pair in econState::jobSel is the one selection
 * that both kinds of row share.
 */
#include "internal/desk/economy/queuecancel.h"

#include "internal/desk/economy/speedup_use.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/replies.h"
#include "core/game/result.h"
#include "internal/desk/kit/engrave.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/orders/queuerules.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA selWash{232, 192, 102, 38};
constexpr RGBA xHover{255, 154, 134, 255};

// A scene without a game (s.g null) falls back to touchMode alone.
bool touchLayout(const playScene& s) { return (s.g && s.g->cfg.Mobile) || touchMode; }

}  // namespace

// The state is made on first use, so callers need no null check.
econState& econOf(playScene& s) {
  if (!s.econ) s.econ = std::make_shared<econState>();
  return *s.econ;
}

bool hoverIn(rect r, rect clip) {
  const auto [px, py] = pointer();
  return r.has(px, py) && clip.has(px, py);
}

// Counts UTF-8 characters by their first bytes: continuation bytes (10xxxxxx) are skipped, so a
// cut never splits a character. "äöü" has starts 0, 2 and 4; with n = 2 it is cut at starts[1] =
// 2, leaving "ä".
std::string cutChars(const std::string& text, int64_t n) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (int64_t(starts.size()) <= n) return text;
  // The n < 2 case also keeps the index n - 1 from going below zero.
  return n < 2 ? std::string() : text.substr(0, starts[size_t(n - 1)]);
}

std::string jobText(const std::string& text, double room) {
  // The cap of 1e9 keeps the conversion to an integer in range for a huge room. A room of 100
  // gives 13, so a longer text keeps 12 characters.
  return cutChars(text, std::max<int64_t>(4, room > 0 ? int64_t(std::floor(std::min(room / 7.5, 1e9))) : 0));
}

void removeButton(Image& dst, rect r, bool hov) {
  if (phoneStyle) {
    plate(dst, r, true, hov);
  } else {
    fillRect(dst, r.x, r.y, r.w, r.h, colButton);
    strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
  }
  const std::string label = lang::T("queuecancel.remove");
  bronzeLabel(dst, r, label, hov ? texBronzeHover : texBronze, 0);
  kit.note(label, r);
}

void drawRemoveX(Image& dst, rect xr, bool hov) {
  if (phoneStyle) {
    plate(dst, xr, true, hov);
  } else {
    fillRect(dst, xr.x, xr.y, xr.w, xr.h, hov ? colButtonH : colButton);
    strokeRect(dst, xr.x, xr.y, xr.w, xr.h, 1, colLine);
  }
  forumEngrave(dst, "X", xr.x + (xr.w - textWidth("X", 13)) / 2, xr.y + 3, 13, hov ? xHover : colDim);
  kit.note(lang::T("queuecancel.tip"), xr);
}

void jobRow(playScene& s, panel& p, const game::Entity& e, const game::QueueItem& it, const std::string& text,
            RGBA color, const std::function<void()>& speedup) {
  const bool touch = touchLayout(s);
  const double H = touch ? 38 : 28;
  const double y = p.y;
  // Advancing before the clip test lets a row out of view still take its height, so the rows after
  // it keep their places.
  p.y += H;
  if (y + H <= p.clip.y || y >= p.clip.y + p.clip.h) return;
  econState& st = econOf(s);
  const bool selected = touch && st.jobSel == jobSelection{e.ID, it.ReadyAt};

  // Controls are laid out from the right edge, and right moves left past each one; the text gets
  // what remains. On the desktop with x 20 and width 280, the X takes 274 to 300 and the speed-up
  // button 238 to 268, so right ends at 232 and the text has 212 px, or 28 characters.
  double right = p.x + p.w;
  rect removeBtn{}, xBtn{}, speedBtn{};
  if (touch && selected) {
    const double w = textWidth(lang::T("queuecancel.remove"), 14) + 24;
    removeBtn = {right - w, y + 3, w, H - 6};
    right -= w + 6;
  } else if (!touch) {
    xBtn = {right - 26, y + 2, 26, 22};
    right -= 32;
  }
  if (speedup) {
    speedBtn = touch ? rect{right - 36, y + 3, 36, H - 6} : rect{right - 30, y + 2, 30, 24};
    right -= speedBtn.w + 6;
  }

  if (selected) {
    fillRect(p.dst, p.x - 2, y, p.w + 4, H - 2, selWash);
    strokeRect(p.dst, p.x - 2, y, p.w + 4, H - 2, 1, colGold);
  }
  drawText(p.dst, jobText(text, right - p.x), selected ? p.x + 6 : p.x, y + (H - 13) / 2 - 1, 13, color);

  if (speedup) {
    drawSpeedupButton(p.dst, speedBtn, p.clip);
    // A speed-up press ends the row for this frame, so one click cannot also select or remove.
    if (clickedIn(speedBtn, p.clip)) {
      speedup();
      return;
    }
  }
  if (touch) {
    // The tap area stops at right, which leaves the buttons out of it.
    const rect rowR{p.x, y, right - p.x, H};
    if (selected) {
      removeButton(p.dst, removeBtn, hoverIn(removeBtn, p.clip));
      // Asking keeps the selection; removeJob clears it, so after "Keep" the row is still
      // selected.
      if (clickedIn(removeBtn, p.clip)) askRemoveJob(s, e, it);
      else if (clickedIn(rowR, p.clip)) st.jobSel = {};
    } else if (clickedIn(rowR, p.clip)) {
      st.jobSel = {e.ID, it.ReadyAt};
    }
    return;
  }
  drawRemoveX(p.dst, xBtn, hoverIn(xBtn, p.clip));
  if (clickedIn(xBtn, p.clip)) askRemoveJob(s, e, it);
}

bool timerLineX(pane& pn, playScene& s, const std::string& text, double size, RGBA c, int64_t entity,
                int64_t readyAt) {
  const bool touch = touchLayout(s);
  const double H = touch ? 38 : 30;
  pn.nl();
  const double x = pn.r.x + pn.ind + 14, w = pn.w;
  // The pane's cy counts from its top, so the scroll offset is taken off to get the place on
  // screen.
  const double y = pn.cy + pn.r.y - (pn.sc ? pn.sc->y : 0);
  pn.cy += H + 2;
  // A hidden row has already added its height to cy, and it reports no press.
  if (!paneShowAll && !pn.vis(rect{x, y, w, H})) return false;
  econState& st = econOf(s);
  const bool selected = touch && st.jobSel == jobSelection{entity, readyAt};
  const auto [px, py] = pointer();
  // The remove control must not light up while a dialog or another modal lies over the pane.
  const bool inside = pn.r.has(px, py) && !kit.modalOn() && !s.dlg && !kit.hold;
  double right = x + w;
  bool pressed = false;
  if (selected) {
    fillRect(pn.dst, x - 2, y, w + 4, H, selWash);
    strokeRect(pn.dst, x - 2, y, w + 4, H, 1, colGold);
    const double bw = textWidth(lang::T("queuecancel.remove"), 14) + 24;
    const rect btn{right - bw, y + 3, bw, H - 6};
    removeButton(pn.dst, btn, inside && btn.has(px, py));
    pressed = pn.hit(btn);
    right -= bw + 6;
  } else if (!touch) {
    const rect xr{right - 26, y + 2, 26, 22};
    drawRemoveX(pn.dst, xr, inside && xr.has(px, py));
    pressed = pn.hit(xr);
    right -= 32;
  }
  drawText(pn.dst, fit(text, size, right - x - 4), selected ? x + 6 : x, y + (H - size) / 2 - 2, size, c);
  // Without the test of pressed, a press on the remove button could also toggle the selection.
  if (touch && !pressed && pn.hit(rect{x, y, right - x, H}))
    st.jobSel = selected ? jobSelection{} : jobSelection{entity, readyAt};
  return pressed;
}

void askRemoveJob(playScene& s, const game::Entity& e, const game::QueueItem& it) {
  askRemoveNamed(s, e.ID, it.ReadyAt, queueJobName(s.cat.get(), it), it.Kind == "research");
}

void askRemoveNamed(playScene& s, int64_t entity, int64_t readyAt, const std::string& name, bool research) {
  dialog d;
  d.title = lang::T("queuecancel.title");
  const std::string text = research ? lang::T("queuecancel.remove_research_s", name)
                                    : lang::T("queuecancel.remove_training_s", name);
  d.lines = wrap(text, 14, 380);
  // The values are captured by copy because the dialog outlives this call; the scene is captured
  // by reference and holds the dialog itself.
  d.buttons.push_back({lang::T("queuecancel.remove"), [&s, entity, readyAt, name] { removeJob(s, entity, readyAt, name); }});
  d.buttons.push_back({lang::T("queuecancel.keep"), nullptr});
  d.openedAt = std::chrono::steady_clock::now();
  s.dlg = std::make_shared<dialog>(std::move(d));
}

void removeJob(playScene& s, int64_t entity, int64_t readyAt, const std::string& name) {
  econOf(s).jobSel = {};
  playScene* sp = &s;
  s.command("cancel_queue", nlohmann::json{{"entity", entity}, {"ready_at", readyAt}}, [sp, entity, name](const game::Result& r) {
    playScene& sc = *sp;
    // Runs on refusals too, since a refused order can mean that the queue on screen is out of
    // date.
    slot(playHook.queueStale, sc, entity);
    if (r.OK) {
      sc.say(lang::T("queuecancel.removed_s", name));
      sc.refreshMe();
      empireBuildingsReload(sc);
    } else if (r.Error == "queue_changed") {
      sc.sayBad(lang::T("queuecancel.queue_changed"));
    } else {
      sc.sayBad(game::Sentence(r));
    }
  });
}

}  // namespace qm::desk
