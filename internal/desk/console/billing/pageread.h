// A billing page that is read whole from one path, through the frame's
// poller: one read in flight (a late twin of a slow read would rebuild the
// rows and refill the boxes under the staff member's typing), a replaced
// read's reply dropped, and after a failure (a time-out among them) the read
// asked again once the poller's wait is over, longer after each failure in
// a row. After a good answer nothing is asked until the page is opened
// again, a change of its own is saved, or (every) the period is over.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct pageRead {
  std::string path;
  // The first retry comes 2 s after a failed read began, then 4 s, ...
  poller reads{.period = std::chrono::seconds(1), .longest = std::chrono::seconds(30)};
  bool every = false;   // read again every period after good answers too
  bool loaded = false;  // an answer to a read came, good or bad
  std::string err;      // the last read's failure; empty after a good one

  // Whether the page should read now: no good answer yet, the last one
  // failed, or (every) the period is over; and no read on its way.
  bool due();
  // GETs path (45 s) unless a read is already on its way: its answer serves
  // this load too. anew (after a change) sends one anyway and drops the
  // older read's reply. took runs on a good reply while owner, the page's
  // record holding this, still lives.
  void load(adminScene& s, std::weak_ptr<const void> owner, std::function<void(const nlohmann::json&)> took,
            bool anew = false);
  // Asks question (OK "Save", "danger", so Enter does not save), then POSTs
  // body to path (45 s); the console's status line gets done or the
  // failure. A success clears loaded and runs reread (the page's load anew:
  // a read from before the save would show the old settings).
  void confirmSave(adminScene& s, std::weak_ptr<const void> owner, std::string_view question, nlohmann::json body,
                   std::string done, std::function<void()> reread);
  // Under the page's heading: the failure, or waiting while !have; false
  // when that is all the page shows.
  bool goesOn(pane& p, bool have, std::string_view waiting) const;
};

}  // namespace qm::desk
