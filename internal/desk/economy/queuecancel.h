// Removing a job from a building's training queue or a castle's research
// queue: the job row with its remove control (an "X", or on a touch screen
// a selected row's "Remove"), the confirmation, and the "cancel_queue"
// order, after which the server refunds the job's whole cost. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
struct QueueItem;
}  // namespace qm::game

namespace qm::desk {

struct pane;
struct panel;
struct playScene;

// The job selected on a touch screen: its owner and end time; zero for none.
struct jobSelection {
  int64_t entity = 0;
  int64_t ready = 0;
  bool operator==(const jobSelection&) const = default;
};
// The economy's state in a play scene.
struct econState {
  jobSelection jobSel;
  // The payout bar's hover text and the box's corner, left by the top bar
  // for the tips' layer, which draws it over the chrome drawn after the bar.
  std::string payoutTip;
  double payoutTipX = 0, payoutTipY = 0;
  std::shared_ptr<struct loyaltyBook> loyal;  // castle loyalty by castle (loyaltyOf)
  std::shared_ptr<struct siteWalk> sites;     // the last walk of the player's sites (production.cpp)
};
econState& econOf(playScene& s);

// One job of the player's own queue of e: the row's text in its colour, its
// remove control and, when speedup is set, the speed-up button; advances
// the panel by the row (38 px on a touch screen, else 28).
void jobRow(playScene& s, panel& p, const game::Entity& e, const game::QueueItem& it, const std::string& text,
            RGBA color, const std::function<void()>& speedup);
// The same row in a window's pane (the empire pages' own queues): 30 px
// (38 on a touch screen) under the pane's current row; true when its remove
// control was pressed this frame (the caller then asks askRemoveNamed).
bool timerLineX(pane& pn, playScene& s, const std::string& text, double size, RGBA c, int64_t entity,
                int64_t readyAt);
// The confirmation for the job it of e, named as the queue names it.
void askRemoveJob(playScene& s, const game::Entity& e, const game::QueueItem& it);
// The confirmation for a job known by its owner, end time and name.
void askRemoveNamed(playScene& s, int64_t entity, int64_t readyAt, const std::string& name, bool research);
// Sends "cancel_queue" for the job and tells the player how it went.
void removeJob(playScene& s, int64_t entity, int64_t readyAt, const std::string& name);
// The "Remove" button of a selected row on a touch screen.
void removeButton(Image& dst, rect r, bool hov);
// The small "X" button of a job row.
void drawRemoveX(Image& dst, rect xr, bool hov);
// Whether the pointer is on r and inside clip.
bool hoverIn(rect r, rect clip);
// The text cut to its first n - 1 characters when it has more than n.
std::string cutChars(const std::string& text, int64_t n);
// The text of a job row cut for its room: more than n characters keep
// n - 1, n = max(4, room / 7.5).
std::string jobText(const std::string& text, double room);

}  // namespace qm::desk
