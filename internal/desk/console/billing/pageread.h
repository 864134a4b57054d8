// A billing page that is read whole from one path. Opening the page reads
// it; a read still unanswered after a second is asked again (once a second,
// until an answer comes); every answer that comes is taken, in the order it
// comes. A failed read leaves the page on its failure until the page is
// opened again; a page that reads every period asks again that long after
// its last read began, after a failure too.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;

struct pageRead {
  using clock = std::chrono::steady_clock;
  std::string path;
  // An unanswered read is asked again this long after it began; none: it is
  // left to its time-out.
  std::optional<std::chrono::milliseconds> again = std::chrono::seconds(1);
  // Answered pages read again this long after the last read began; none:
  // only when opened or after a change of their own.
  std::optional<std::chrono::milliseconds> every;
  clock::time_point at{};  // when the last read began
  bool loaded = false;     // an answer to a read came, good or bad
  std::string err;         // the last read's failure; empty after a good one

  // Whether the page should read now (its draw or tick asks): unanswered
  // for longer than again, or answered and the period is over.
  bool due() const;
  // GETs path (45 s) and notes when. took runs on a good reply while owner,
  // the page's record holding this, still lives.
  void load(adminScene& s, std::weak_ptr<const void> owner, std::function<void(const nlohmann::json&)> took);
  // Asks question (OK "Save", "danger", so Enter does not save), then POSTs
  // body to path (45 s); the console's status line gets done or the
  // failure. A success clears loaded and runs reread (the page's load).
  void confirmSave(adminScene& s, std::weak_ptr<const void> owner, std::string_view question, nlohmann::json body,
                   std::string done, std::function<void()> reread);
  // Under the page's heading: the failure, or waiting while !have; false
  // when that is all the page shows.
  bool goesOn(pane& p, bool have, std::string_view waiting) const;
};

}  // namespace qm::desk
