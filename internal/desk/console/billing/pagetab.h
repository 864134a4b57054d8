// The tab of a billing page read whole: its record on every console, a read
// on opening (and on Refresh) and its drawing while it is the current tab.
#pragma once

#include <memory>
#include <string>

#include "internal/desk/console/frame/console.h"

namespace qm::desk {

// The scene's record rec, made when missing (a console made before the
// room was installed has none).
template <class Tab>
Tab& pageRecord(adminScene& s, std::shared_ptr<Tab> adminScene::*rec) {
  std::shared_ptr<Tab>& p = s.*rec;
  if (!p) p = std::make_shared<Tab>();
  return *p;
}

template <class Tab>
void installPageTab(int tab, std::shared_ptr<Tab> adminScene::*rec) {
  addAreaRecords([rec](adminScene& s) { pageRecord(s, rec); });
  adminTabs[tab].open = [rec](adminScene& s) { pageRecord(s, rec).load(s); };
  adminTabs[tab].draw = [rec](adminScene& s, Image& dst, rect r) { pageRecord(s, rec).draw(s, dst, r); };
  // A page's own message line belongs to it: once another page or window is
  // shown it is emptied, so that nothing of it stands there on return.
  if constexpr (requires(Tab& t) { t.msg.clear(); }) {
    onPlaceLeft([tab, rec](adminScene& s, const std::string& from) {
      if (from == std::to_string(tab) && s.*rec) (s.*rec)->msg.clear();
    });
  }
}

}  // namespace qm::desk
