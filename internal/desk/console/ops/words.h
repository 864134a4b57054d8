// Texts the operations and fleet pages share: a server's moment as a UTC
// stamp, the titles of the server roles, and the minutes-of-warning question
// asked before anything that stops a world.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::desk {

// Milliseconds since 1970 (a JSON number, read loosely and cut toward zero)
// as "2026-03-05 14:07 UTC"; "" for 0 or a value that is not a number.
std::string stampOf(const nlohmann::json& ms);

// The title of a server role's group ("world" -> "Worlds"); a role the
// table does not know is its own title.
std::string roleName(std::string_view role);

// The minutes-of-warning question: the kit's one dialog with an input
// ("Minutes", proposed "2"). done gets whether OK was chosen and the text
// with the blanks around it trimmed; the caller reads and checks it.
void askMinutes(std::string_view text, std::string_view okLabel, std::string_view kind,
                std::function<void(bool ok, const std::string& text)> done);

}  // namespace qm::desk
