/*
 * Draws the Sign-in page, a text and one button that opens the device policy in the console's
 * pop-up, and words the age of a moment for other pages. The page is reached through the console's
 * tab table once installSignInTab has run; the age functions share no state with it.
 */
#include "internal/desk/console/billing/signin.h"

#include <chrono>

#include <fmt/core.h>

#include "internal/desk/console/accounts/security.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr const char* kPopTitle = "Remember this device (two-factor login)";

void drawPhonesTab(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "phones", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Sign-in");
  p.textBlock(
      "Administration on a phone is done in the separate administration app (from Google Play), which has the same "
      "screens as this one. There is no admin page in a phone's browser any more.",
      14, colText);
  if (notedButton(p, std::string(kPopTitle) + "...", "phones.sec")) {
    s.gpop = adminPop{"phones.sec", kPopTitle, [](adminScene& sc, pane& pp) {
                        // The pop-up's body is drawn by the console's security object; while there
                        // is none the pop-up stays empty.
                        if (sc.security) sc.security->drawBody(sc, pp);
                      }};
  }
  p.nl();
  p.end();
}

}  // namespace

std::string agoMsAt(std::int64_t ms, std::int64_t nowMs) {
  if (ms <= 0) return "never";
  const std::int64_t gone = nowMs - ms;
  constexpr std::int64_t minute = 60'000, hour = 60 * minute;
  // A moment in the future makes gone negative and ends here too.
  if (gone < 2 * minute) return "just now";
  // Each unit runs to twice the next one, so no text says "1": 90 minutes stays "90 minutes ago",
  // 47.9 hours gives "47 hours ago" and 48 hours "2 days ago".
  if (gone < 2 * hour) return fmt::format("{} minutes ago", gone / minute);
  if (gone < 48 * hour) return fmt::format("{} hours ago", gone / hour);
  return fmt::format("{} days ago", gone / hour / 24);
}

std::string agoMs(std::int64_t ms) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return agoMsAt(ms, now.count());
}

void installSignInTab() { adminTabs[tabSignIn].draw = drawPhonesTab; }

}  // namespace qm::desk
