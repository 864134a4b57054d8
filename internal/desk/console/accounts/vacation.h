// An account's vacation as staff see it on the profile: the tag after the
// heading and the "Manage vacation" pop-up that moves its end, ends it or
// cancels a request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/auth/settings.h"

namespace qm::desk {

// The profile's "vacation" read with the account's one decoder (a missing
// or non-object value reads as no vacation).
auth::Vacation vacationOf(const nlohmann::json& prof);
// "ON VACATION until ..." while active, "VACATION scheduled ..." while
// scheduled; none otherwise.
std::optional<std::string> vacationTagText(const nlohmann::json& prof);
// A new end typed as "YYYY-MM-DD HH:MM" in UTC (a one-digit hour allowed,
// blanks around trimmed): its milliseconds since 1970, or the message.
std::expected<std::int64_t, std::string> parseVacationEnd(std::string_view text);
// "YYYY-MM-DD HH:MM" in UTC.
std::string utcMinute(std::int64_t ms);

}  // namespace qm::desk
