/*
 * Builds the form that creates a persona and puts its failures into words. The submit handler
 * checks the trimmed name, then hands the form's run two functions: one makes the request, the
 * other shows the outcome. Both hold the same heap slot, which carries the request's original
 * failure to personaError.
 */
#include "internal/desk/account/persona.h"

#include <memory>
#include <optional>

#include "core/auth/client.h"
#include "core/game/errors.h"
#include "core/game/request.h"
#include "core/game/result.h"
#include "internal/desk/account/account.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr const char* nameBox = "form.persona.username";

}  // namespace

// A known code wins even when the server also sent a message. A refusal with an unknown code and
// an empty message falls through to the general text, as does a failure that has no api error.
std::string personaError(const game::Failure& f) {
  if (const game::Error* e = f.api()) {
    if (e->Code == "persona_exists") return lang::T("persona.you_already_have_a_player_account");
    if (e->Code == "username_taken") return lang::T("persona.that_username_is_already_taken_choose");
    if (!e->Message.empty()) return game::upperFirst(e->Message);
  }
  return lang::T("persona.could_not_create_it_s", f.text());
}

std::unique_ptr<formScene> newPersonaForm(Game&) {
  auto f = std::make_unique<formScene>();
  f->title = lang::T("persona.create_your_player_account");
  f->intro = lang::T("persona.a_player_account_of_your_own");
  f->addBox(nameBox, lang::T("persona.username_for_the_player_account"), personaNameMax);
  kit.focusOn(nameBox);
  f->submit = lang::T("persona.create");
  f->cancel = lang::T("persona.back");
  f->onCancel = backToAccount;
  f->onSubmit = [](Game& g, formScene& f) {
    // Index 0 is the one box added above; a box added before it would shift the index. A name of
    // blanks alone trims to empty and stops here, before any request.
    const std::string name = trimmed(f.value(0));
    if (name.empty()) {
      f.status = lang::T("persona.choose_a_username");
      f.bad = true;
      return;
    }
    // The form's outcome speaks the account client's errors; the persona
    // request's own failure travels beside it for its wording.
    auto failed = std::make_shared<std::optional<game::Failure>>();
    f.run(
        g, lang::T("persona.creating"),
        [login = g.sess.LoginURL, token = g.sess.Token, name, failed](const auth::Ctx& ctx) -> formScene::outcome {
          // Passes on the form's own deadline and stop token, so the request keeps to the same
          // limits as the run.
          auto r = game::CreatePersona(game::Ctx{ctx.deadline, ctx.stop}, login, token, name);
          if (r) return {};
          *failed = r.error();
          return std::unexpected(auth::Error(r.error().text()));
        },
        [name, failed](Game&, formScene& f, const formScene::outcome& r) {
          if (!r) {
            // The slot is filled when the creation itself was refused; for any other failed
            // outcome the form's own error text is shown.
            f.status = *failed ? personaError(**failed) : r.error().text();
            f.bad = true;
            return;
          }
          // The box ids are read from fields, so they must be forgotten before fields is cleared.
          for (const auto& b : f.fields) kit.forget(b.id);
          f.fields.clear();
          f.submit.clear();
          f.lines.clear();
          f.status = lang::T("persona.your_player_account_q_is_ready", name, name);
          f.bad = false;
        });
  };
  return f;
}

}  // namespace qm::desk
