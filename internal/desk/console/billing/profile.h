// The account profile's billing pieces in its "Premium" pop-up: the Billing
// part (hold, audit, billing log) and the membership block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;
struct pane;

// The Billing part of the selected account, drawn under name.
void drawBillingPart(adminScene& s, pane& p, const std::string& name);
// The message of an audit's reply and whether it reports problems.
std::pair<std::string, bool> auditMessage(const nlohmann::json& r);
// Whether a hold reason is long enough: 5 characters after trimming.
bool holdReasonOk(std::string_view reason);

// The membership block of the profile record prof.
void drawMembership(adminScene& s, pane& p, const nlohmann::json& prof);
std::string membershipStatus(const nlohmann::json& m);
std::vector<opt> membershipOptions();
// The request body and the description of a give choice ("1" to "12",
// "permanent").
nlohmann::json membershipBody(const std::string& choice);
std::string membershipWords(const std::string& choice);
// The removal's done text.
std::string removalDone(const nlohmann::json& r);

}  // namespace qm::desk
