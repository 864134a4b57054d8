// The member and premium offers: the crown marks that show a non-member
// where members get more, the member offer page with this world's price,
// and the premium offer page with the account plans.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/auth/store.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

inline constexpr std::chrono::seconds offerWait{30};

struct offerState {
  std::shared_ptr<auth::Catalog> cat;
  bool loading = false;
  std::string err;
  std::shared_ptr<auth::WorldPremium> wp;
  bool wpBusy = false;
};
offerState& offerOf(playScene& s);

// The player's own record is known and says the player is no member here.
bool nonMember(playScene& s);
bool crownButton(playScene& s, Image& dst, std::string_view tip, rect r);
void paneCrown(playScene& s, pane& p, std::string_view tip);
void headingCrown(playScene& s, panel& p, const std::string& text, const std::string& tip);
bool invMemberHasMore(playScene& s, const nlohmann::json& items);
void openMemberPage(playScene& s);
void openPremiumPage(playScene& s);
std::vector<std::string> memberBenefits(playScene& s);
void drawMemberPage(playScene& s, pane& p);
void drawMemberPrice(playScene& s, pane& p);
void drawPremiumPage(playScene& s, pane& p);
// A struck-through text block.
void strikeText(pane& p, std::string_view text, RGBA c, double size);
// "Gold: 1 month, $4.99".
std::string planLine(const auth::CatalogAccount& a);

}  // namespace qm::desk
