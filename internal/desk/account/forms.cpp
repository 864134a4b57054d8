#include "internal/desk/account/forms.h"

#include <memory>

#include "core/auth/client.h"
#include "internal/desk/account/account.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk::forms {
namespace {

constexpr int codeMax = 12, passwordMax = 128, emailMax = 254;

void failWith(formScene& f, std::string text) {
  f.status = std::move(text);
  f.bad = true;
}

// A form of the account settings: its cancel is "Back" to a new account scene.
std::unique_ptr<formScene> accountForm(std::string title, std::string intro) {
  auto f = std::make_unique<formScene>();
  f->title = std::move(title);
  f->intro = std::move(intro);
  f->cancel = lang::T("scene_account.back_2");
  f->onCancel = backToAccount;
  return f;
}

// What every request of these forms starts from: the session's server and token.
struct session {
  std::string login, token;
  explicit session(const Game& g) : login(g.sess.LoginURL), token(g.sess.Token) {}
  auth::Client client() const { return auth::Client{login, clientVersion}; }
};

void focusFirst(formScene& f) {
  if (!f.fields.empty()) kit.focusOn(f.fields.front().id);
}

}  // namespace

void formDone(formScene& f, std::string text) {
  // The boxes go with their contents: no password or code stays behind.
  for (const auto& b : f.fields) kit.forget(b.id);
  f.fields.clear();
  f.submit.clear();
  f.lines.clear();
  f.status = std::move(text);
  f.bad = false;
}

std::unique_ptr<formScene> startTwoFactorForm(Game&, const auth::Account& a) {
  auto f = accountForm(lang::T("scene_account.turn_on_two_factor_login"),
                       lang::T("scene_account.two_factor_login_protects_your_account"));
  f->addBox("form.2fa.password", lang::T("scene_account.your_password"), passwordMax, true);
  focusFirst(*f);
  f->submit = lang::T("scene_account.continue");
  f->onSubmit = [a](Game& g, formScene& f) {
    const std::string pass = f.value(0);  // as typed: blanks belong to a password
    if (pass.empty()) return failWith(f, lang::T("scene_account.enter_your_password"));
    auto setup = std::make_shared<auth::TwoFactorSetup>();
    f.run(
        g, lang::T("scene_account.working_the_password_is_turned_into"),
        [s = session(g), user = a.Username, pass, setup](const auth::Ctx& ctx) -> formScene::outcome {
          auto r = s.client().StartTwoFactor(ctx, s.token, user, pass);
          if (!r) return std::unexpected(r.error());
          *setup = std::move(*r);
          return {};
        },
        [a, setup](Game& g, formScene& f, const formScene::outcome& r) {
          if (!r) return failWith(f, accountError(r.error()));
          g.setScene(confirmTwoFactorForm(g, a, *setup));
        });
  };
  return f;
}

std::unique_ptr<formScene> confirmTwoFactorForm(Game&, const auth::Account&, const auth::TwoFactorSetup& setup) {
  auto f = accountForm(lang::T("scene_account.scan_this_in_your_authenticator_app"),
                       lang::T("scene_account.scan_the_picture_with_an_authenticator"));
  if (auto modules = auth::QRModules(setup.QRSVG); modules && !modules->empty())
    f->qr = qrImage(*modules, 4);
  else
    f->intro = lang::T("scene_account.open_an_authenticator_app_add_an");
  f->secret = setup.Secret;
  f->addBox("form.2fa.code", lang::T("scene_account.code_from_the_app"), codeMax);
  focusFirst(*f);
  f->submit = lang::T("scene_account.turn_on");
  f->cancel = lang::T("scene_account.cancel");
  f->onSubmit = [](Game& g, formScene& f) {
    const std::string code = trimmed(f.value(0));
    if (code.empty()) return failWith(f, lang::T("scene_account.type_the_code_from_the_app"));
    auto codes = std::make_shared<std::vector<std::string>>();
    f.run(
        g, lang::T("scene_account.checking_the_code"),
        [s = session(g), code, codes](const auth::Ctx& ctx) -> formScene::outcome {
          auto r = s.client().FinishTwoFactor(ctx, s.token, code);
          if (!r) return std::unexpected(r.error());
          *codes = std::move(*r);
          return {};
        },
        [codes](Game& g, formScene& f, const formScene::outcome& r) {
          if (!r) return failWith(f, accountError(r.error()));
          g.setScene(recoveryCodesForm(g, *codes));
        });
  };
  return f;
}

std::unique_ptr<formScene> recoveryCodesForm(Game&, const std::vector<std::string>& codes) {
  auto f = accountForm(lang::T("scene_account.two_factor_login_is_on"),
                       lang::T("scene_account.save_these_recovery_codes_somewhere_safe"));
  f->lines = codes;
  f->cancel = lang::T("scene_account.i_have_saved_them");
  f->status = lang::T("scene_account.next_time_you_sign_in_the");
  f->bad = false;
  return f;
}

std::unique_ptr<formScene> disableTwoFactorForm(Game&, const auth::Account& a) {
  auto f = accountForm(lang::T("scene_account.turn_off_two_factor_login"),
                       lang::T("scene_account.this_makes_your_account_less_safe"));
  f->addBox("form.2fa.off.code", lang::T("scene_account.code_from_the_app"), codeMax);
  f->addBox("form.2fa.off.password", lang::T("scene_account.your_password"), passwordMax, true);
  focusFirst(*f);
  f->submit = lang::T("scene_account.turn_off");
  f->onSubmit = [a](Game& g, formScene& f) {
    const std::string code = trimmed(f.value(0)), pass = f.value(1);
    if (code.empty() || pass.empty()) return failWith(f, lang::T("scene_account.enter_the_code_and_your_password"));
    f.run(
        g, lang::T("scene_account.working"),
        [s = session(g), user = a.Username, pass, code](const auth::Ctx& ctx) {
          return s.client().DisableTwoFactor(ctx, s.token, user, pass, code);
        },
        [](Game&, formScene& f, const formScene::outcome& r) {
          if (!r) return failWith(f, accountError(r.error()));
          formDone(f, lang::T("scene_account.two_factor_login_is_off"));
        });
  };
  return f;
}

std::unique_ptr<formScene> changePasswordForm(Game&, const auth::Account& a) {
  const bool tfa = a.TwoFactor;
  auto f = accountForm(lang::T("scene_account.change_password_2"),
                       lang::T(tfa ? "scene_account.two_factor_login_is_on_first"
                                   : "scene_account.choose_a_new_password_your_other"));
  if (tfa) f->addBox("form.pw.code", lang::T("scene_account.code_from_the_app_required"), codeMax);
  f->addBox("form.pw.current", lang::T("scene_account.current_password"), passwordMax, true);
  f->addBox("form.pw.new", lang::T("scene_account.new_password"), passwordMax, true);
  f->addBox("form.pw.again", lang::T("scene_account.new_password_again"), passwordMax, true);
  focusFirst(*f);
  f->submit = lang::T("scene_account.change_password_2");
  f->onSubmit = [a, tfa](Game& g, formScene& f) {
    const size_t o = tfa ? 1 : 0;
    const std::string code = tfa ? trimmed(f.value(0)) : std::string();
    const std::string current = f.value(o), next = f.value(o + 1), again = f.value(o + 2);
    if (tfa && code.empty()) return failWith(f, lang::T("scene_account.verify_with_the_code_from_your"));
    if (current.empty() || next.empty()) return failWith(f, lang::T("scene_account.fill_in_the_current_and_the"));
    if (next != again) return failWith(f, lang::T("scene_account.the_two_new_passwords_are_not"));
    if (next == current) return failWith(f, lang::T("scene_account.the_new_password_is_the_same"));
    f.run(
        g, lang::T("scene_account.working_passwords_are_turned_into_keys"),
        [s = session(g), user = a.Username, email = a.Email, current, next, code](const auth::Ctx& ctx) {
          return s.client().ChangePassword(ctx, s.token, user, current, next, code, user, email);
        },
        [](Game&, formScene& f, const formScene::outcome& r) {
          if (!r) return failWith(f, accountError(r.error()));
          formDone(f, lang::T("scene_account.your_password_is_changed_your_other"));
        });
  };
  return f;
}

std::unique_ptr<formScene> changeEmailForm(Game&, const auth::Account& a) {
  const bool tfa = a.TwoFactor;
  auto f = accountForm(lang::T("scene_account.change_email_address_2"),
                       lang::T(tfa ? "scene_account.two_factor_login_is_on_first_2" : "scene_account.we_send_a_link_to_the"));
  if (tfa) f->addBox("form.email.code", lang::T("scene_account.code_from_the_app_required"), codeMax);
  f->addBox("form.email.password", lang::T("scene_account.your_password"), passwordMax, true);
  f->addBox("form.email.new", lang::T("scene_account.new_email_address"), emailMax);
  focusFirst(*f);
  f->submit = lang::T("scene_account.change_email");
  f->onSubmit = [a, tfa](Game& g, formScene& f) {
    const size_t o = tfa ? 1 : 0;
    const std::string code = tfa ? trimmed(f.value(0)) : std::string();
    const std::string pass = f.value(o), address = trimmed(f.value(o + 1));
    if (tfa && code.empty()) return failWith(f, lang::T("scene_account.verify_with_the_code_from_your"));
    if (pass.empty() || address.empty()) return failWith(f, lang::T("scene_account.enter_your_password_and_the_new"));
    if (address.find('@') == std::string::npos) return failWith(f, lang::T("scene_account.that_does_not_look_like_an"));
    f.run(
        g, lang::T("scene_account.working_the_password_is_turned_into"),
        [s = session(g), user = a.Username, pass, address, code](const auth::Ctx& ctx) {
          return s.client().ChangeEmail(ctx, s.token, user, pass, address, code);
        },
        [address](Game&, formScene& f, const formScene::outcome& r) {
          if (!r) return failWith(f, accountError(r.error()));
          formDone(f, lang::T("scene_account.we_sent_a_link_to_s_open", address));
        });
  };
  return f;
}

}  // namespace qm::desk::forms
