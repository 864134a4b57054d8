#include "internal/desk/console/ops/words.h"

#include <array>
#include <cstdint>
#include <utility>

#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr const char* kMinutesBox = "modal.input";

// Role -> group title, as the Servers tab heads its groups.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kRoles{{
    {"monitor", "Monitoring"},
    {"login", "Login server"},
    {"login-node", "Login nodes"},
    {"state", "Account state service"},
    {"director", "Director"},
    {"gateway", "Gateways"},
    {"world", "Worlds"},
    {"chat", "Chat services"},
    {"forum", "Forum services"},
    {"mail", "Mail services"},
    {"rank", "Ranking services"},
}};

}  // namespace

std::string stampOf(const nlohmann::json& ms) {
  // A moment outside the years of four digits is no date a server means.
  constexpr std::int64_t kYear10000 = 253402300800000;
  const auto whole = wholeOf(jn(ms));
  if (whole == 0 || whole <= -kYear10000 || whole >= kYear10000) return "";
  return utcMinute(whole) + " UTC";
}

std::string roleName(std::string_view role) {
  for (const auto& [r, title] : kRoles) {
    if (r == role) return std::string(title);
  }
  return std::string(role);
}

void askMinutes(std::string_view text, std::string_view okLabel, std::string_view kind,
                std::function<void(bool ok, const std::string& text)> done) {
  // The kit hands the answer over with its blanks trimmed.
  ask(text, okLabel, kind, true, "Minutes", std::move(done));
  kit.setValue(kMinutesBox, "2");
}

}  // namespace qm::desk
