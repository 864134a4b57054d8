// The forgotten password: the form that asks for the reset mail, and the
// form that sets a new password with the link from that mail. Both start
// from the sign-in scene's link and end on a fresh sign-in scene.
#pragma once

#include <memory>
#include <string>

#include "internal/desk/shell/game.h"
#include "internal/desk/start/form.h"

namespace qm::desk {

// Kit ids of the boxes of the two forms.
inline constexpr const char* forgotEmailID = "forgot.email";
inline constexpr const char* resetLinkID = "reset.link";
inline constexpr const char* resetPassID = "reset.pass";
inline constexpr const char* resetAgainID = "reset.again";

// The first step: the account's e-mail address (email is its preset), sent
// to loginURL; once the server took it, the reset form opens.
std::unique_ptr<formScene> forgotEmailForm(Game& g, const std::string& loginURL, const std::string& email);

// The second step: the link (or code) from the mail sent to email and the
// new password twice; notice, when not empty, is the starting status. A
// changed password opens a fresh sign-in scene that says so.
std::unique_ptr<formScene> resetPasswordForm(Game& g, const std::string& loginURL, const std::string& email,
                                             const std::string& notice);

// Makes a fresh sign-in scene current: the Back of both forms.
void backToSignIn(Game& g);

}  // namespace qm::desk
