// The chat model's own bookkeeping: filing a line once in id order and the
// direct-conversation tabs.
#include <algorithm>
#include <cctype>

#include "internal/desk/play/nav.h"

namespace qm::desk {

namespace {

constexpr size_t dmTabsMax = 8;

}  // namespace

std::string lowerHandle(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool sameHandle(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

void chatTab::init() {
  if (key.empty()) key = "global";
}

bool chatTab::put(const std::string& k, chatMsg m) {
  init();
  std::vector<chatMsg>& list = msgs[k];
  if (m.ID != 0 && std::any_of(list.begin(), list.end(), [&](const chatMsg& x) { return x.ID == m.ID; }))
    return false;
  // Lines mostly arrive in order: the new one goes after every line with an
  // id not above its own, which keeps the list sorted and stable.
  auto at = std::upper_bound(list.begin(), list.end(), m.ID, [](uint64_t id, const chatMsg& x) { return id < x.ID; });
  list.insert(at, std::move(m));
  if (list.size() > chatKeep) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(chatKeep));
  return true;
}

void chatTab::noteDM(std::string_view name, bool first) {
  const auto b = name.find_first_not_of(" \t\r\n"), e = name.find_last_not_of(" \t\r\n");
  if (b == std::string_view::npos) return;
  name = name.substr(b, e - b + 1);
  auto it = std::find_if(dms.begin(), dms.end(), [&](const std::string& d) { return sameHandle(d, name); });
  if (it != dms.end()) {
    if (first && it != dms.begin()) {
      dms.erase(it);
      dms.insert(dms.begin(), std::string(name));
    }
    return;
  }
  dms.insert(dms.begin(), std::string(name));
  if (dms.size() > dmTabsMax) dms.resize(dmTabsMax);
}

}  // namespace qm::desk
