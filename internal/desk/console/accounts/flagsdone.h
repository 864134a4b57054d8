// The Flags tab's completions: run on the UI thread only while the console
// scene and its tab record live; a failure's words for the tab's line.
#pragma once

#include <memory>
#include <utility>

#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/frame/console.h"

namespace qm::desk {

template <class F>
adminDone onFlags(adminScene& s, F f) {
  return [alive = std::weak_ptr<char>(s.life), me = std::weak_ptr<flagsTab>(s.flags), f = std::move(f)](
             adminReply r) mutable {
    auto t = me.lock();
    if (alive.expired() || !t) return;
    f(*t, r);
  };
}

// The tab's message line and the bot watch's own, where posted() reports.
inline postLine flagsLine(flagsTab& t) { return {nullptr, &t.msg, &t.bad}; }
inline postLine flagsBotLine(flagsTab& t) { return {nullptr, &t.botMsg, &t.botBad}; }

// The tab's message line takes the failure's text, in the bad colour.
inline void flagsFailed(flagsTab& t, const adminReply& r) {
  t.msg = adminError(r.error());
  t.bad = true;
}

}  // namespace qm::desk
