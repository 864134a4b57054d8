#include "internal/desk/console/billing/pageread.h"

#include <optional>
#include <utility>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr auto kPageTimeout = std::chrono::seconds(45);

}  // namespace

bool pageRead::due() {
  if (loaded && err.empty() && !every) return false;
  return reads.due(poller::clock::now(), path);
}

void pageRead::load(adminScene& s, std::weak_ptr<const void> owner, std::function<void(const nlohmann::json&)> took,
                    bool anew) {
  if (reads.busy && !anew) return;
  const std::uint64_t n = reads.begin(poller::clock::now(), path);
  s.callT(kPageTimeout, "GET", path, std::nullopt,
          [this, owner = std::move(owner), took = std::move(took), n](adminReply r) {
            const auto alive = owner.lock();  // this lives in it
            if (!alive || !reads.accept(n, r.has_value())) return;
            loaded = true;
            if (!r) {
              err = adminError(r.error());
              return;
            }
            err.clear();
            took(*r);
          });
}

bool pageRead::goesOn(pane& p, bool have, std::string_view waiting) const {
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    return false;
  }
  if (!have) {
    p.dim(waiting);
    return false;
  }
  return true;
}

}  // namespace qm::desk
