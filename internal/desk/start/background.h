// The one way the start screens run a request: on its own thread, its
// outcome handed to the UI thread by post, and dropped there unless the
// screen that asked is still alive and current. The thread holds a ticket
// of the Game's tasks: the Game's end stops the request and waits for it.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "internal/desk/shell/game.h"

namespace qm::desk {

// Runs work with the task's stop token when it takes one (it fires when
// the Game ends: give it to the request's context), else without.
template <class W>
auto runWork(W& work, const taskGroup::ticket& t) {
  if constexpr (std::is_invocable_v<W&, std::stop_token>) {
    return work(t.stop());
  } else {
    return work();
  }
}

// Runs work (which carries its own deadline) on a new thread; done gets the
// outcome on the UI thread with the screen self, only while life (held
// weakly) lives and self is g's current scene.
template <class S, class R, class W>
void inBackground(Game& g, S* self, const std::shared_ptr<char>& life, W work,
                  std::function<void(Game&, S&, R)> done) {
  std::thread([t = taskGroup::enter(g.tasks), ui = g.ui(), alive = std::weak_ptr<char>(life), self,
               work = std::move(work), done = std::move(done)]() mutable {
    // Declared after held, all of these go before the ticket does.
    taskGroup::ticket held = std::move(t);
    auto w = std::move(work);
    R r = runWork(w, held);
    ui.post([alive, self, done = std::move(done), r = std::move(r)](Game& g) mutable {
      if (!alive.lock() || g.current.get() != self) return;
      done(g, *self, std::move(r));
    });
  }).detach();
}

// Runs work (which carries its own deadline) on a new thread; done(g, outcome)
// runs on the UI thread only while life (held weakly) lives, whether or not
// the screen that asked is still current: a pop-up or a scene applies its
// replies even while another screen lies over it.
template <class W, class D>
void whileAlive(Game& g, const std::shared_ptr<char>& life, W work, D done) {
  std::thread([t = taskGroup::enter(g.tasks), ui = g.ui(), alive = std::weak_ptr<char>(life),
               work = std::move(work), done = std::move(done)]() mutable {
    taskGroup::ticket held = std::move(t);
    auto w = std::move(work);
    auto r = runWork(w, held);
    ui.post([alive, done = std::move(done), r = std::move(r)](Game& g) mutable {
      if (alive.lock()) done(g, std::move(r));
    });
  }).detach();
}

}  // namespace qm::desk
