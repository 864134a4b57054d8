/*
 * Gathers the computer's details for a feedback report, times a request to the login server and
 * draws the list of what is sent. Frame times collect in a ring through tick, and computerDetails
 * reads their mean and maximum along with the engine's figures. startDetails fills the form at
 * once and leaves the slow request to a detached thread, whose result comes back as a task on the
 * event queue. That task touches the form only after checking that it still exists and is at the
 * same opening.
 */
#include "internal/desk/shell/computerdetails.h"

#include <algorithm>
#include <thread>

#include "core/netretry/transport.h"
#include "engine/engine.h"
#include "internal/desk/shell/framestats.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kMiB = 1048576;

std::string trimBlanks(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// ---- frame statistics ----

void frameStats::tick(Clock::time_point now) {
  // A default time point means no frame came before, so the first tick only sets the start.
  if (last != Clock::time_point{}) {
    auto gap = now - last;
    if (gap >= Clock::duration::zero() && gap < std::chrono::seconds(2)) {
      // n counts all accepted gaps and does not wrap; only the slot does. With a ring of 180, the
      // gap taken at n = 203 overwrites slot 23.
      ring[static_cast<size_t>(n % size)] = std::chrono::duration<double, std::milli>(gap).count();
      ++n;
    }
  }
  last = now;
}

double frameStats::meanMs() const {
  // Until the ring is full only the first n slots hold gaps; the rest must not pull the mean down.
  int64_t held = std::min<int64_t>(n, size);
  if (held == 0) return 0;
  double sum = 0;
  for (int64_t i = 0; i < held; ++i) sum += ring[static_cast<size_t>(i)];
  return sum / static_cast<double>(held);
}

double frameStats::slowestMs() const {
  int64_t held = std::min<int64_t>(n, size);
  double most = 0;
  for (int64_t i = 0; i < held; ++i) most = std::max(most, ring[static_cast<size_t>(i)]);
  return most;
}

// ---- the details ----

std::string Game::displayText() const {
  // Only the borderless window has a word of its own in the tables.
  std::string mode = disp.mode == "borderless"   ? lang::T("computerdetails.borderless_window")
                     : disp.mode == "fullscreen" ? std::string("fullscreen")
                                                 : std::string("window");
  // A scale below 1 is reported as 1, so k = 0.5 reads as 1x.
  std::string s = lang::T("computerdetails.dx_d_s_interface_gx", nw, nh, mode, std::max(1.0, k));
  if (disp.mw > 0 && disp.mh > 0) s += lang::T("computerdetails.monitor_dx_d", disp.mw, disp.mh);
  return s;
}

sysinfo::Specs Game::computerDetails() const {
  sysinfo::Specs s = sysinfo::Collect();
  s.Display = displayText();
  s.FPS = engine::actualFPS();
  s.FrameMs = fr.meanMs();
  s.SlowMs = fr.slowestMs();
  s.Graphics = trimBlanks(engine::graphicsName());
  // A negative figure becomes 0, and the division drops the fraction: 1.5 MiB is reported as 1.
  s.GPUImagesMB = std::max<int64_t>(0, engine::imageMemory()) / kMiB;
  return s;
}

int64_t roundTripMs(std::chrono::nanoseconds d) {
  // The cast cuts towards zero, so 1999 us gives 1 and 300 us would give 0. Raising that to 1
  // keeps 0 free to mean that no answer came.
  return std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

int64_t pingServer(const std::string& address) {
  std::string base = address;
  while (!base.empty() && base.back() == '/') base.pop_back();
  netretry::Request req;
  req.method = lang::T("computerdetails.get");
  req.url = base + "/api/legal";
  // Only the arrival of the answer is measured: its body is not read.
  req.maxReply = 0;
  netretry::HTTPClient client{std::chrono::seconds(3), nullptr};
  auto sent = Clock::now();
  auto res = client.Do(std::move(req));
  auto arrived = Clock::now();
  if (!res) return 0;
  return roundTripMs(arrived - sent);
}

// ---- the feedback form's details ----

void startDetails(Game& g, feedbackState& fb) {
  fb.specs = g.computerDetails();
  fb.include = true;
  fb.showSpecs = false;
  // Reopening the form raises the number, so an answer still on its way for the earlier opening no
  // longer matches.
  uint64_t seq = ++fb.detailsSeq;
  std::weak_ptr<char> life = fb.life;
  feedbackState* form = &fb;
  // The queue, not the Game, is held: the task may outlive either.
  std::thread([address = g.sess.LoginURL, events = g.events, life, form, seq] {
    int64_t ms = pingServer(address);
    // The worker thread does not write to the form itself; the write waits until the queue's tasks
    // are run.
    events->put([life, form, seq, ms] {
      auto alive = life.lock();
      // The lock must be tested first, since form may dangle once life has expired. Holding alive
      // does not keep the form itself in being, so the task has to run on the thread that destroys
      // the form.
      if (!alive || !form->open || form->detailsSeq != seq) return;
      form->specs.PingMs = ms;
    });
  }).detach();
}

void drawSpecsList(Game& g, feedbackState& fb, engine::Image& dst) {
  constexpr double panelW = 600, textSize = 13, lineH = 18, left = 24;
  fillRect(dst, 0, 0, g.w, g.h, RGBA{0, 0, 0, 184});

  std::vector<std::string> lines;
  for (const auto& line : sysinfo::Lines(fb.specs))
    for (auto& part : wrap(line, textSize, 552)) lines.push_back(std::move(part));

  // The 130 is 78 above the first line plus 52 from the button's top to the panel's lower edge, so
  // the last line ends where the button begins. Three lines give 184.
  double panelH = 130 + lineH * static_cast<double>(lines.size());
  double x = (g.w - panelW) / 2, y = (g.h - panelH) / 2;
  fillRect(dst, x, y, panelW, panelH, colPanel);
  windowEdge(dst, x, y, panelW, panelH);

  drawText(dst, lang::T("computerdetails.what_is_sent_with_the_report"), x + left, y + 16, 22, colGold);
  drawText(dst, lang::T("computerdetails.only_this_no_names_files_programs"), x + left, y + 50, textSize, colDim);
  for (size_t i = 0; i < lines.size(); ++i)
    drawText(dst, lines[i], x + left, y + 78 + lineH * static_cast<double>(i), textSize, colText);

  if (button(dst, rect{x + left, y + panelH - 52, 120, 36}, lang::T("computerdetails.close"), true)) fb.showSpecs = false;
}

}  // namespace qm::desk
