// Taking one account's player out of one world (the account's worlds list
// on the Users page offers it): a pop-up with the castles' fate and the
// reason, a question, and the Users tab's status line for the outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;

// What becomes of the castles: "nature" (the default) or "delete".
extern const std::vector<opt> removeModes;

// Whether the trimmed reason is long enough to send: more than 2 bytes.
bool removeReasonOk(std::string_view reason);
// The question before the removal, for that mode.
std::string removeQuestion(const std::string& name, const std::string& world, const std::string& mode);
// The status line after a removal, from the reply's counts.
std::string removeDoneText(const std::string& name, const std::string& world, const std::string& mode,
                           const nlohmann::json& reply);
// Empties the reason and opens the pop-up for the account (name, id) and a
// row of its worlds list ("world": the id, "name").
void openRemovePlayer(adminScene& s, const std::string& name, const nlohmann::json& world, std::int64_t id);

}  // namespace qm::desk
