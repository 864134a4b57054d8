/*
 * Runs the password reset as a chain of forms, each step replacing the current scene. A submit
 * handler checks the boxes first and starts a background request only when they pass; its
 * completion shows the failure on the same form or opens the next scene. The login URL and email
 * travel from step to step as captured copies, so no step depends on an earlier scene still
 * existing.
 */
#include "internal/desk/start/forgot.h"

#include "core/auth/client.h"
#include "core/auth/signin.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// The red status lasts until the next accepted submit, when run resets bad and puts the working
// text in its place.
void failWith(formScene& f, std::string text) {
  f.status = std::move(text);
  f.bad = true;
}

void sendResetMail(Game& g, formScene& f, const std::string& url) {
  const std::string email = trimmed(f.value(0));
  if (email.find('@') == std::string::npos || email.find_first_of(" \t") != std::string::npos)
    return failWith(f, lang::T("scene_forgot.type_the_email_address_of_your"));
  // An outcome carries only success or an error, so the server's text reaches the completion
  // through this shared string.
  auto message = std::make_shared<std::string>();
  f.run(
      g, lang::T("scene_forgot.sending"),
      [url, email, message](const auth::Ctx& ctx) -> formScene::outcome {
        auto r = auth::Client{url, clientVersion}.ForgotPassword(ctx, email);
        if (!r) return std::unexpected(r.error());
        *message = std::move(*r);
        return {};
      },
      [url, email, message](Game& g, formScene& f, const formScene::outcome& r) {
        if (!r) return failWith(f, friendly(r.error()));
        g.setScene(resetPasswordForm(g, url, email, *message));
      });
}

void changePassword(Game& g, formScene& f, const std::string& url, const std::string& email) {
  const std::string code = auth::ResetCodeFrom(f.value(0));
  if (code.empty()) return failWith(f, lang::T("scene_forgot.paste_the_whole_link_from_the"));
  // Untrimmed: blanks are part of a password.
  const std::string pass = f.value(1), again = f.value(2);
  if (pass.empty() || again.empty()) return failWith(f, lang::T("scene_forgot.type_the_new_password_in_both"));
  // The comparison is exact, so one trailing blank in either box counts as a difference.
  if (pass != again) return failWith(f, lang::T("scene_forgot.the_two_passwords_are_not_the"));
  f.run(
      g, lang::T("scene_login.working_the_password_is_turned_into"),
      [url, email, code, pass](const auth::Ctx& ctx) {
        // The address stands for the user name too: it is all the player gave.
        return auth::Client{url, clientVersion}.ResetPassword(ctx, code, email, email, pass);
      },
      [](Game& g, formScene& f, const formScene::outcome& r) {
        if (!r) {
          // Null when the failure is not a refusal from the server, such as a password the client
          // itself turns down; friendly words those. The boxes keep their text for another try.
          const auth::APIError* refusal = r.error().api();
          if (refusal && refusal->Code == "invalid_token")
            return failWith(f, lang::T("scene_forgot.this_link_is_invalid_has_already"));
          return failWith(f, friendly(r.error()));
        }
        auto next = newLoginScene(g);
        auto& login = static_cast<loginScene&>(*next);
        // Set before the move below, which leaves next empty.
        login.status = lang::T("scene_forgot.your_password_was_changed_sign_in");
        login.statusBad = false;
        g.setScene(std::move(next));
      });
}

}  // namespace

void backToSignIn(Game& g) { g.setScene(newLoginScene(g)); }

void loginScene::openForgot(Game& g) {
  const std::string user = trimmed(kit.value(loginUserID));
  g.setScene(forgotEmailForm(g, loginURL(g), user.find('@') != std::string::npos ? user : std::string()));
}

std::unique_ptr<formScene> forgotEmailForm(Game&, const std::string& loginURL, const std::string& email) {
  auto f = std::make_unique<formScene>();
  f->title = lang::T("scene_forgot.forgot_your_password");
  f->intro = lang::T("scene_forgot.type_the_email_address_of_your_2");
  f->addBox(forgotEmailID, lang::T("scene_forgot.email_address_of_your_account"), 254).value = email;
  kit.focusOn(forgotEmailID);
  f->submit = lang::T("scene_forgot.send_the_email");
  f->cancel = lang::T("scene_forgot.back");
  f->onSubmit = [loginURL](Game& g, formScene& f) { sendResetMail(g, f, loginURL); };
  f->onCancel = backToSignIn;
  return f;
}

std::unique_ptr<formScene> resetPasswordForm(Game&, const std::string& loginURL, const std::string& email,
                                             const std::string& notice) {
  auto f = std::make_unique<formScene>();
  f->title = lang::T("scene_forgot.choose_a_new_password");
  f->intro = lang::T("scene_forgot.open_the_email_we_sent_to_s", email);
  // changePassword reads the boxes by position (0 link, 1 password, 2 repeat), so the order of
  // these calls must match it.
  f->addBox(resetLinkID, lang::T("scene_forgot.the_link_from_the_email_paste"), 600);
  f->addBox(resetPassID, lang::T("scene_forgot.new_password"), 128, true);
  f->addBox(resetAgainID, lang::T("scene_forgot.new_password_again"), 128, true);
  kit.focusOn(resetLinkID);
  f->submit = lang::T("scene_forgot.change_password");
  f->cancel = lang::T("scene_forgot.back");
  // bad stays false, so the notice is drawn dim and not as an error.
  f->status = notice;
  f->onSubmit = [loginURL, email](Game& g, formScene& f) { changePassword(g, f, loginURL, email); };
  f->onCancel = backToSignIn;
  return f;
}

}  // namespace qm::desk
