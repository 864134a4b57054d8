/*
 * Shows the part of the account page where a player asks for the account to be deleted or takes
 * that request back, and builds the form that sends it. deletionAsked picks between the two views,
 * for the height as well as for the drawing. A click on cancel makes its call in the background
 * and then reloads the scene, while a click on delete puts the form in the scene's place. The form
 * checks its boxes locally before it calls the server, and deletionError turns a refusal into the
 * form's status line.
 */
#include "internal/desk/account/deletion.h"

#include <utf8proc.h>

#include <chrono>
#include <expected>

#include "core/auth/client.h"
#include "internal/desk/account/account.h"
#include "internal/desk/account/forms.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr auto cancelTimeout = std::chrono::seconds(30);
constexpr int delCodeMax = 12, delPasswordMax = 128, delNameMax = 64;

// Each code point to its simple case folding: lower case of upper case,
// so that a long s or a Kelvin sign meets its plain letter.
std::u32string folded(std::string_view s) {
  std::u32string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    // A byte that does not decode becomes one U+FFFD and the scan moves on by a single byte, so
    // the loop ends on any input.
    if (n <= 0) {
      out.push_back(U'\xFFFD');
      ++p;
      --left;
      continue;
    }
    // Upper case has to come first: a long s is already lower case and would stay as it is, but it
    // goes to S and then to s.
    out.push_back(static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(c))));
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace

// Compares code point by code point without normalizing, so an accented letter and the same letter
// with a combining accent differ. Blanks count too; the form trims the typed name beforehand.
bool sameNameFolded(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

// True also promises that a and a->Deletion are not null; the callers read Deletion->Text on the
// strength of it.
bool deletionAsked(const auth::Account* a) {
  return a && a->Deletion && !a->Deletion->Pending && !a->Deletion->State.empty();
}

// Must agree with drawDeleteSection, and width must be its text width, pw - 60, or the two wrap
// differently. With two lines of text this gives 78 + 8 + 36 = 122, and the button drawn there
// ends at 24 + 8 + 36 + 44 = 112, which leaves 10 below it.
double deleteSectionHeight(const auth::Account* a, double width) {
  if (!a) return 0;
  if (!deletionAsked(a)) return 78;
  return 78 + 8 + 18 * double(wrap(a->Deletion->Text, 14, width).size());
}

void accountScene::drawDeleteSection(Game& g, Image& dst, double px, double, double pw, double, double y) {
  // Emptied before the early return, so that a frame without an account keeps no rectangle from an
  // earlier one.
  deleteButton = {};
  const auth::Account* a = shown(g);
  if (!a) return;
  const double X = px + 30, C = pw - 60;
  fillRect(dst, X, y + 8, C, 1, colLine);
  if (deletionAsked(a)) {
    const auto lines = wrap(a->Deletion->Text, 14, C);
    for (std::size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], X, y + 24 + 18 * double(i), 14, colGold);
    deleteButton = {X, y + 24 + 8 + 18 * double(lines.size()), C, 44};
    // Not held back while a cancel runs: each click asks once more, and the
    // last answer decides what is shown.
    if (buttonColored(dst, deleteButton, lang::T("scene_deletion.cancel_the_deletion_request"), !loading, colButton,
                      colButtonH)) {
      using answer = std::expected<void, auth::Error>;
      // The work gets its own copies of the URL and the token and touches neither g nor the scene;
      // only the answer handler is given those.
      inBackground<accountScene, answer>(
          g, this, life,
          [login = g.sess.LoginURL, token = g.sess.Token](std::stop_token stop) {
            return auth::Client{login, clientVersion}.CancelDeletion(auth::Ctx::withTimeout(cancelTimeout, stop),
                                                                     token);
          },
          [token = g.sess.Token](Game& g, accountScene& s, answer r) {
            // The session may have changed while the call ran. An answer for the old token is
            // dropped, so it neither writes a status nor reloads the page of another sign-in.
            if (g.sess.Token != token) return;
            if (!r) {
              s.status = lang::T("scene_deletion.could_not_cancel_the_request_s", friendly(r.error()));
              s.statusBad = true;
              return;
            }
            s.reload(g);
          });
    }
    return;
  }
  deleteButton = {X, y + 24, C, 44};
  if (redButton(dst, deleteButton, lang::T("scene_deletion.delete_my_account"), !loading)) {
    // The kit is shared with the form: this frame ends before deleteAccountForm calls focusOn on
    // it.
    kit.endFrame();
    // The click was the button's: the form's first box keeps the focus it gets.
    pendingClick.ok = false;
    g.setScene(deleteAccountForm(g, *a));
  }
}

std::string deletionError(const auth::Error& err) {
  // The order matters: codes with a text of their own come first, so the server's Message is shown
  // only for the others. An unlisted code with the Message "Try later" shows just that, and with
  // an empty Message it falls through to accountError.
  const auth::APIError* e = err.api();
  if (!e) return accountError(err);
  if (e->Code == "invalid_code" || e->Code == "two_factor_required") return accountError(err);
  if (e->Code == "already_pending") return lang::T("scene_deletion.a_deletion_of_this_account_is");
  if (e->Code == "confirm_mismatch") return lang::T("scene_deletion.type_your_username_exactly_to_confirm_2");
  if (e->Code == "email_not_verified") return lang::T("scene_deletion.your_email_address_is_not_verified");
  if (!e->Message.empty()) return e->Message;
  return accountError(err);
}

std::string deletionIntro(const auth::Account& a) {
  std::string intro = lang::Of(
      "Your account will be deleted from the system. Your username and email address will be released and can be "
      "used again. Your information, such as billing and details that must be kept for legal purposes, is kept but "
      "marked as a deleted account. Paid QMC and any membership are lost. You must verify this request by email: we "
      "send a link to %s, and when you open it a 7 day timer starts. If you sign in to the game before the 7 days "
      "are over you can cancel the deletion. At the end of day 6 we email you a last reminder, and the account is "
      "deleted within 24 hours after that.");
  // Filled in after the translation, so the address may stand anywhere in the sentence. Only the
  // first %s is replaced, and a text without one is returned unchanged.
  if (auto at = intro.find("%s"); at != std::string::npos) intro.replace(at, 2, a.Email);
  return intro;
}

std::unique_ptr<formScene> deleteAccountForm(Game& g, const auth::Account& a) {
  // While deleteAccountGoogle is unset, a Google-only account gets the password form below.
  if (a.GoogleOnly() && deleteAccountGoogle) return deleteAccountGoogle(g, a);
  auto f = std::make_unique<formScene>();
  f->title = lang::T("scene_deletion.delete_my_account");
  std::string intro = deletionIntro(a);
  f->intro = std::move(intro);
  f->submit = lang::T("scene_deletion.send_the_confirmation_email");
  f->cancel = lang::T("scene_deletion.back");
  f->danger = true;
  f->onCancel = backToAccount;
  // onSubmit reads the boxes by position, so their order here and the indexes there must change
  // together.
  if (a.TwoFactor) f->addBox("form.delete.code", lang::T("scene_deletion.code_from_the_app_required"), delCodeMax);
  f->addBox("form.delete.password", lang::T("scene_deletion.your_password"), delPasswordMax, true);
  f->addBox("form.delete.name", lang::T("scene_deletion.type_your_username_to_confirm"), delNameMax);
  kit.focusOn(f->fields.front().id);
  // Holds its own copy of the account, so the test for TwoFactor gives the same result here as
  // when the boxes were added.
  f->onSubmit = [a](Game& g, formScene& f) {
    // With two factors the code is box 0, the password 1 and the name 2; without, the password is
    // 0 and the name 1.
    const std::size_t base = a.TwoFactor ? 1 : 0;
    std::string code;
    if (a.TwoFactor) {
      code = trimmed(f.value(0));
      if (code.empty()) {
        f.status = lang::T("scene_deletion.verify_with_the_code_from_your");
        f.bad = true;
        return;
      }
    }
    const std::string name = trimmed(f.value(base + 1));
    const std::string pass = f.value(base);  // as typed: blanks belong to a password
    if (pass.empty() || name.empty()) {
      f.status = lang::T("scene_deletion.enter_your_password_and_type_your");
      f.bad = true;
      return;
    }
    // Typing " ANNA " for Anna passes, being trimmed and folded first. The server can still answer
    // confirm_mismatch, which deletionError handles.
    if (!sameNameFolded(name, a.Username)) {
      f.status = lang::T("scene_deletion.type_your_username_exactly_to_confirm_s", a.Username);
      f.bad = true;
      return;
    }
    // Everything the request needs is captured by value, and code stays empty for an account
    // without two factors.
    f.run(
        g, lang::T("scene_deletion.working_the_password_is_turned_into"),
        [login = g.sess.LoginURL, token = g.sess.Token, user = a.Username, pass, name,
         code](const auth::Ctx& ctx) -> formScene::outcome {
          auto r = auth::Client{login, clientVersion}.RequestDeletion(ctx, token, user, pass, name, code);
          if (!r) return std::unexpected(r.error());
          return {};
        },
        [email = a.Email](Game&, formScene& f, const formScene::outcome& r) {
          if (!r) {
            f.status = deletionError(r.error());
            f.bad = true;
            return;
          }
          forms::formDone(f, lang::T("scene_deletion.we_sent_a_confirmation_email_to_s", email));
        });
  };
  return f;
}

}  // namespace qm::desk
