// Registration on the sign-in scene: the legal step that comes first, the
// mode link between signing in and creating an account, and the request.
#include <chrono>

#include "core/auth/client.h"
#include "core/auth/signin.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// Registration derives the key on this computer first, as a sign-in does.
constexpr auto registerTimeout = std::chrono::seconds(180);

}  // namespace

// The flags and the status line belong to the attempt being left, so they are cleared in both
// directions. Going back to signing in keeps the legal box but closes its step.
void loginScene::switchMode(Game& g) {
  resetGoogle();
  registering = !registering;
  needCode = false;
  needConfirm = false;
  status.clear();
  statusBad = false;
  if (registering)
    startRegistering(g);
  else
    legalStep = false;
}

void loginScene::startRegistering(Game& g) {
  // A new box each time, so ticks from an earlier visit do not count.
  legal = std::make_unique<legalBox>();
  legalStep = true;
  kit.forget(loginConfirmID);
  // Copied text such as "abcd2345" gives ABCD-2345; text without a code gives an empty string and
  // changes nothing.
  if (std::string code = referralFromText(clipGet()); !code.empty()) {
    field& ref = loginBox(loginRefID);
    // Only a blank box is filled, so a code the player typed is kept.
    if (trimmed(ref.value).empty()) ref.value = code;
  }
  // Trailing slashes are cut, so "host//" loads as "host". The loop tests for empty first, because
  // back() on an empty string is undefined.
  std::string server = trimmed(kit.value(loginServerID));
  while (!server.empty() && server.back() == '/') server.pop_back();
  legal->load(g, server);
}

void loginScene::legalContinue() {
  // Checked here as well as by the button, so no other caller can pass the step with ticks
  // missing.
  if (!legal || !legal->complete()) return;
  legalStep = false;
  status.clear();
  statusBad = false;
  // Every box loses focus first, which leaves the user name as the one that takes the typing.
  for (auto& [id, f] : kit.fields) f.focused = false;
  kit.focusOn(loginUserID);
}

void loginScene::drawLegalStep(Game& g, Image& dst, rect panel, rect cont, rect toggle) {
  if (!legal) legal = std::make_unique<legalBox>();
  if (legal->reader.open) {
    legal->reader.draw(dst, g.w, g.h);
    return;
  }
  const double inner = panel.w - 60;
  drawText(dst, lang::T("legalbox.before_you_register_please_read_and"), panel.x + 30, panel.y + 150, 15, colText);
  legal->drawRows(dst, true, panel.x + 30, panel.y + 178, inner);
  if (greenButton(dst, cont, lang::T("legalbox.continue"), legal->complete())) legalContinue();
  centred(dst, lang::T("scene_login.have_an_account_sign_in"), toggle, toggle.y + 6, 14, colGold);
  // While a modal is up, a click over the link does not switch the mode.
  if (!kit.modalOn() && clicked(toggle)) {
    pendingClick.ok = false;
    switchMode(g);
    return;
  }
  if (status.empty()) return;
  double y = toggle.y + 58;
  for (const auto& line : wrap(status, 14, inner)) {
    drawText(dst, line, panel.x + 30, y, 14, statusBad ? colBad : colDim);
    y += 18;
  }
}

void loginScene::drawLegal(Game& g, Image& dst, const loginLayout& l) {
  const rect& p = l.panel;
  // The reader fills the window: nothing of the scene shows under it.
  if (!legal || !legal->reader.open) drawPanel(g, dst, p);
  drawLegalStep(g, dst, p, l.main, l.mode);
  // No null check is needed here, as drawLegalStep creates a missing box. The reader is tested
  // again because that call may have opened or closed it.
  if (!legal->reader.open) drawFooter(g, dst);
  kit.endFrame();
  drawModal(dst, g.w, g.h);
}

void loginScene::registerAccount(Game& g, const std::string& url, const std::string& user, const std::string& email,
                                 const std::string& pass) {
  const std::string ref = trimmed(kit.value(loginRefID));
  // Stays empty without a legal box, and the request then gets a null pointer for it.
  std::optional<auth::LegalAccept> accept;
  if (legal) accept = legal->accept();
  using result = std::expected<auth::Session, auth::Error>;
  // The worker gets copies of all it sends, so typing in the boxes meanwhile cannot change the
  // request. The result goes to handleSignIn.
  inBackground<loginScene, result>(
      g, this, life,
      [url, user, email, pass, ref, accept] {
        auth::Client c{url, clientVersion};
        return c.RegisterWith(auth::Ctx::withTimeout(registerTimeout), user, email, pass,
                              accept ? &*accept : nullptr, ref);
      },
      [url, user](Game& g, loginScene& s, result r) { s.handleSignIn(g, url, user, false, r); });
}

}  // namespace qm::desk
