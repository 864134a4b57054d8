// The world membership page: one world's membership offer, or the player's
// membership there, paid in QMC by hand or by an automatic monthly renewal,
// the free memberships of the premium level and the World Membership item.
// It lies over the Premium scene or a play-scene pop-up that hosts a
// membershipScene record.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/auth/store.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

inline constexpr std::chrono::seconds worldPremiumWait{30};
// The wall clock in Unix ms that the free membership's lock is read against; tests replace it.
inline std::function<int64_t()> worldPremiumNow = [] {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
};

struct worldPremiumPop {
  std::string id;
  std::string name;
  bool manage = false;
  bool loading = false;
  std::string err;
  std::shared_ptr<auth::WorldPremium> d;
  bool autoRenew = true;  // "auto" of the page: the renewal box when joining
  int months = 1;
  bool busy = false;
  // An action's answer did not come after it went out: the buttons stay off
  // until the page has been read again.
  bool unsure = false;
  std::string msg;
  bool msgBad = false;

  // "use", "remove", or "" for the free-membership button.
  std::string freeChoice() const;
  // The most months payable at once: at least 1.
  int maxMonths() const { return d && d->MaxMonths > 1 ? d->MaxMonths : 1; }
  // The item row shows: items held, not permanent, not given by staff, not
  // paused, and on sale or managed.
  bool itemRowShown() const;
};

}  // namespace qm::desk
