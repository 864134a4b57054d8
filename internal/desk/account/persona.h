// The super administrator's form that makes their persona: a player account
// of their own, linked to the staff account and without a password, which
// they then enter worlds as from the world list.
#pragma once

#include <memory>
#include <string>

#include "internal/desk/start/form.h"

namespace qm::game {
class Failure;
}

namespace qm::desk {

// The most characters of a persona's user name in the form.
inline constexpr int personaNameMax = 20;

// "Create your player account": one name box; Back returns to the account
// settings. On success only the text and Back remain.
std::unique_ptr<formScene> newPersonaForm(Game& g);

// The wording of a failed creation: the two known refusals in the player's
// words, another refusal's own message with its first letter raised, else
// "Could not create it: …".
std::string personaError(const game::Failure& f);

}  // namespace qm::desk
