/*
 * Runs the sign-in form, which serves signing in, registering and the steps of a Google sign-in.
 * The flags registering, legalStep and needCode, with googleStep(), choose what is on screen:
 * fields() lists the boxes, layout() places them, and draw() and update() work from both. Enter or
 * the main button leads to submit(), which checks the boxes, sets busy and starts the request;
 * handleSignIn() takes the result, clears busy and either finishes or changes the form. The typed
 * text lives in the kit under the box ids, not in the scene, so it has to be forgotten explicitly.
 */
#include "internal/desk/start/login.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/auth/client.h"
#include "core/auth/device.h"
#include "core/auth/signin.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/google.h"
#include "internal/desk/start/google_window.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// How long a sign-in may take, the key derivation on this computer included.
constexpr auto signInTimeout = std::chrono::seconds(180);
constexpr auto resendTimeout = std::chrono::seconds(30);

// The secret boxes: emptied when their scene ends.
constexpr const char* secretBoxes[] = {loginPassID, loginConfirmID, loginCodeID};

// boxSpecs holds just the sign-in wording of this box; draw() swaps in the text chosen here when a
// new name is being picked.
std::string userLabel(bool newName) {
  return lang::T(newName ? "scene_login.username_3_to_20_letters_digits_or" : "scene_login.username_or_email");
}

// Each box's label and the most characters it takes.
struct boxSpec {
  const char* id;
  const char* key;
  int max;
  bool masked;
};
constexpr boxSpec boxSpecs[] = {
    {loginServerID, "scene_login.server_login_address", 200, false},
    {loginUserID, "scene_login.username_or_email", 254, false},
    {loginEmailID, "scene_login.email_address", 254, false},
    {loginPassID, "scene_login.password", 128, true},
    {loginConfirmID, "scene_login.confirm_password", 128, true},
    {loginCodeID, "scene_login.authenticator_code", 12, false},
    {loginRefID, "scene_login.referral_code_optional", 40, false},
};

// Gets the kit's box for an id with its label, limit and masking from boxSpecs. An id outside the
// table is its own label and has a limit of 0.
field& box(const std::string& id) {
  for (const auto& b : boxSpecs) {
    if (id == b.id) {
      field& f = kit.field(b.id, lang::T(b.key), b.max);
      // Masked before the first draw, so a password never shows in the clear.
      f.masked = b.masked;
      return f;
    }
  }
  return kit.field(id, id, 0);
}

}  // namespace

field& loginBox(const std::string& id) { return box(id); }

std::unique_ptr<scene> newLoginScene(Game& g) {
  auto s = std::make_unique<loginScene>();
  // The kit keeps boxes by id across scenes: a new sign-in starts empty.
  for (const auto& b : boxSpecs) kit.forget(b.id);
  // This has to follow the forget loop, which would otherwise drop the address again.
  box(loginServerID).value = g.sess.LoginURL;
  box(loginUserID);
  kit.focusOn(loginUserID);
  s->showServer = testBuild;  // a test build also has googleLauncherOn
  s->remember = g.cfg.Mobile && !g.cfg.AdminApp;
  return s;
}

// A sign-out anywhere comes back here.
[[maybe_unused]] const bool signInHooked = (signInScene = &newLoginScene, true);

loginScene::~loginScene() {
  // A Google sign-in ends with its scene: its task stops, its window closes.
  if (gCancel) {
    gCancel->stop.request_stop();
    closeGoogleWindow();
  }
  // Only the secret boxes go here; the name, the email and the other boxes stay in the kit until
  // newLoginScene forgets them.
  for (const char* id : secretBoxes) kit.forget(id);
}

// The order matters: draw() pairs the boxes with layout()'s places by index, and Tab follows the
// order of drawing. A Google step replaces the usual boxes altogether.
std::vector<std::string> loginScene::fields() const {
  const std::string step = googleStep();
  if (step == "login") return {loginCodeID};
  if (step == "new") return {loginUserID, loginRefID};
  std::vector<std::string> out;
  if (showServer) out.push_back(loginServerID);
  out.push_back(loginUserID);
  if (registering) out.push_back(loginEmailID);
  out.push_back(loginPassID);
  if (registering) {
    out.push_back(loginConfirmID);
    out.push_back(loginRefID);
  }
  if (needCode) out.push_back(loginCodeID);
  return out;
}

// The server box counts only in a test build; any other build takes the configured server whatever
// the box holds.
std::string loginScene::loginURL(const Game& g) const {
  if (!testBuild) return g.cfg.Server;
  std::string s = trimmed(kit.value(loginServerID));
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

loginLayout loginScene::layout(const Game& g) const {
  const double W = g.w, H = g.h;
  const double pw = std::min(480.0, W);
  loginLayout l;
  // Centres the panel but never puts its top less than 8 from the window's edge, so a panel that
  // is too tall runs out at the bottom.
  auto place = [&](double ph) { l.panel = {std::floor((W - pw) / 2), std::max(8.0, std::floor((H - ph) / 2)), pw, ph}; };
  const double inner = pw - 60;
  if (registering && legalStep) {
    // Before the scene has its own block, a fresh one with all five rows shown gives the height.
    const double rows = legal ? legal->height(inner) : legalBox().height(inner);
    place(364 + rows + statusGrow(status, 2, pw));
    l.main = {l.panel.x + 30, l.panel.y + 194 + rows, inner, 42};
    l.mode = {l.main.x, l.main.y + 56, inner, 30};
    return l;
  }
  const double n = static_cast<double>(fields().size());
  // Each box takes 62. Signing in with two boxes gives 124 + 334 + 22 = 480, and 530 with the
  // button for another confirmation email.
  double base = 62 * n + 334 + (registering ? 0 : 22 + (needConfirm ? 50 : 0));
  // The Google row, while it offers the button or its cancel.
  const double G = google && googleStep().empty() ? 52 : 0;
  // A panel taller than the window above the footer's line (the test
  // build's server box with the registration boxes at 720 high) is drawn
  // tighter, in this order: registration drops the room of the sign-in
  // check box above its main button, the boxes close up to 54 apart, the
  // boxes move up under the subtitle by at most 22.
  double ph = base + G + statusGrow(status, 2, pw);
  // The panel may use the window less 8 above and 34 below. Example at 720 high, with six
  // registration boxes, the Google row and no extra room for the status: 706 + 52 = 758 is 80 over
  // 678. The lift takes 34 and leaves 46; the boxes close up by 8 each, 48 in all. The panel ends
  // at 676 and head stays 150.
  double over = ph - (H - 8 - 34);
  double lift = 0, pitch = 62, head = 150;
  if (over > 0 && registering) {
    lift = std::min(34.0, over);
    over -= lift;
  }
  if (over > 0 && n > 0) {
    // Rounded up so that the boxes keep a whole-pixel pitch; over can fall below zero by this, and
    // the next test then leaves head alone.
    const double cut = std::min(8.0, std::ceil(over / n));
    pitch -= cut;
    over -= cut * n;
  }
  if (over > 0) head -= std::min(22.0, over);
  ph -= lift + (62 - pitch) * n + (150 - head);
  place(ph);
  const double left = l.panel.x + 30, top = l.panel.y;
  for (int i = 0; i < static_cast<int>(n); ++i) l.boxes.push_back({left, top + head + pitch * i, inner, 38});
  // The lift moves up what follows the boxes, not the boxes. Without it the 38 above the main
  // button hold the check box, which draw() puts 34 above that button.
  double e = top + head + pitch * n - lift;
  l.main = {left, e + 38, inner, 42};
  // The main button ends at e + 80, so the Google row's G opens up between it and the mode line.
  l.mode = {left, e + 90 + G, inner, 30};
  return l;
}

// Reached from Enter in update() and from the button in draw(), so the busy test comes first and
// keeps a second request from starting. The legal step has its own way on, legalContinue().
void loginScene::submit(Game& g) {
  if (busy) return;
  if (registering && legalStep) return;
  if (const std::string step = googleStep(); step == "new") {
    googleRegister(g);
    return;
  } else if (step == "login") {
    googleLogin(g, trimmed(kit.value(loginCodeID)));
    return;
  }
  const std::string url = loginURL(g);
  const std::string user = trimmed(kit.value(loginUserID));
  const std::string pass = box(loginPassID).value;  // untrimmed: blanks are part of a password
  const std::string email = trimmed(kit.value(loginEmailID));
  const std::string confirm = box(loginConfirmID).value;
  if (url.empty() || user.empty() || pass.empty() || (registering && (email.empty() || confirm.empty()))) {
    status = lang::T("scene_login.fill_in_every_box");
    statusBad = true;
    return;
  }
  if (registering && confirm != pass) {
    status = lang::T("scene_login.the_two_passwords_are_not_the_same");
    statusBad = true;
    return;
  }
  busy = true;
  needConfirm = false;
  status = lang::T("scene_login.working_the_password_is_turned_into");
  statusBad = false;
  if (registering) {
    registerAccount(g, url, user, email, pass);
    return;
  }
  const std::string code = trimmed(kit.value(loginCodeID));
  // The work gets copies only, as it must not read the scene or the kit while the form goes on
  // being drawn. The same url, user and choice go on to handleSignIn, so the result is handled
  // with the values it was asked with.
  const bool rememberIt = remember;
  using result = std::expected<auth::Session, auth::Error>;
  inBackground<loginScene, result>(
      g, this, life,
      [url, user, pass, code, rememberIt](std::stop_token stop) {
        auth::Client c{url, clientVersion};
        auth::DeviceInfo dev;
        if (rememberIt) dev = auth::ThisDevice();
        return c.LoginWith(auth::Ctx::withTimeout(signInTimeout, stop), user, pass, code, rememberIt ? &dev : nullptr);
      },
      [url, user, rememberIt](Game& g, loginScene& s, result r) { s.handleSignIn(g, url, user, rememberIt, r); });
}

// busy is cleared before anything else, so every outcome leaves a form that can be used again. A
// refusal for a missing code or an unconfirmed address changes the form; other errors only set the
// status.
void loginScene::handleSignIn(Game& g, const std::string& url, const std::string& user, bool rememberIt,
                              const std::expected<auth::Session, auth::Error>& r) {
  busy = false;
  if (r) {
    finishSignIn(g, url, user, *r, rememberIt);
    return;
  }
  if (r.error().is(auth::CheckEmailError)) {
    // The account waits for its address: back to signing in, the
    // passwords gone, the server's sentence as a notice.
    registering = false;
    legalStep = false;
    kit.forget(loginPassID);
    kit.forget(loginConfirmID);
    status = r.error().text();
    statusBad = false;
    return;
  }
  const auth::APIError* refusal = r.error().api();
  // Name and password stay in their boxes, so the next submit() sends them again together with the
  // code.
  if (refusal && refusal->Code == "two_factor_required") return askForCode();
  // Makes layout() add 50 to the panel and draw() show the button that calls resendConfirmation;
  // the next submit() that passes its checks clears it. The error text is still shown below.
  if (refusal && refusal->Code == "email_unconfirmed") needConfirm = true;
  status = friendly(r.error());
  statusBad = true;
}

void loginScene::askForCode() {
  needCode = true;
  // Creates the box before it gets the focus, since it may not have been drawn yet.
  box(loginCodeID);
  kit.focusOn(loginCodeID);
  status = lang::T("scene_login.this_account_uses_two_factor_sign");
  statusBad = false;
}

// Shares busy with submit(), so a sign-in and a request for a new email can't run together. It
// needs just the name, not the password.
void loginScene::resendConfirmation(Game& g) {
  if (busy) return;
  const std::string user = trimmed(kit.value(loginUserID));
  if (user.empty()) {
    status = lang::T("scene_login.type_your_username_or_email_in");
    statusBad = true;
    return;
  }
  busy = true;
  status = lang::T("scene_login.asking_for_a_new_email");
  statusBad = false;
  using result = std::expected<std::string, auth::Error>;
  inBackground<loginScene, result>(
      g, this, life,
      [url = loginURL(g), user](std::stop_token stop) {
        auth::Client c{url, clientVersion};
        return c.ResendConfirmation(auth::Ctx::withTimeout(resendTimeout, stop), user);
      },
      [](Game&, loginScene& s, result r) {
        s.busy = false;
        // On success the text shown is the one the call returned.
        s.status = r ? *r : friendly(r.error());
        s.statusBad = !r;
      });
}

void loginScene::update(Game& g) {
  formW = std::min(560.0, g.w - 32.0);
  // Set before the call, so that askGoogle runs once per scene and not on every update.
  if (!gAsked) {
    gAsked = true;
    askGoogle(g);
  }
  if (registering && legalStep) {
    // Nothing but Enter here; the reader, while open, takes the keys itself.
    if (legal && !legal->reader.open && !kit.modalOn() && enterPressed()) legalContinue();
    return;
  }
  // The kit moves the focus on Tab and Shift+Tab in the order the boxes
  // were drawn, and feeds the focused box its keys.
  if (kit.focus.empty() && !kit.modalOn() && keyJust(engine::Key::Tab)) {
    // With no box focused, Tab counts from the first box.
    std::vector<std::string> ids = fields();
    // With the boxes for name and password, Tab goes to the password, and so does Shift+Tab, it
    // being the last. skipTab is set before kit.update() runs for the same key press.
    if (ids.size() >= 2) kit.focusOn(engine::shiftHeld() ? ids.back() : ids[1]);
    kit.skipTab = true;
  }
  kit.update();
  // Enter submits from a focused box or with no focus at all, but not in the second case while a
  // modal is open.
  if (!kit.enterID.empty() || (kit.focus.empty() && !kit.modalOn() && enterPressed())) submit(g);
}

// Clicks are handled while drawing. l and ids are taken once at the start, so a submit() or
// switchMode() from here changes the status or the mode at once but the places only at the next
// frame.
void loginScene::draw(Game& g, Image& dst) {
  formW = std::min(560.0, g.w - 32.0);
  loginLayout l = layout(g);
  panelW = l.panel.w;
  const rect& p = l.panel;
  if (registering && legalStep) {
    drawLegal(g, dst, l);
    return;
  }
  drawPanel(g, dst, p);

  std::vector<std::string> ids = fields();
  const bool blink = (g.frame / 30) % 2 == 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    field& f = box(ids[i]);
    if (ids[i] == loginUserID) f.label = userLabel(registering || googleStep() == "new");
    boxAt(dst, f, l.boxes[i], blink);
  }

  if (!registering)
    checkbox(dst, lang::T("scene_login.remember_this_device_stay_signed_in"), remember, !busy, p.x + 30,
             l.main.y - 34, p.w - 60, 26);
  std::string mainLabel = busy          ? lang::T("scene_login.please_wait")
                          : registering ? lang::T("scene_login.create_account")
                                        : lang::T("scene_login.sign_in");
  if (greenButton(dst, l.main, mainLabel, !busy)) submit(g);
  if (google && googleStep().empty()) drawGoogleRow(g, dst, l);
  if (!busy) {
    centred(dst, lang::T(registering ? "scene_login.have_an_account_sign_in" : "scene_login.new_here_create_an_account"),
            l.mode, l.mode.y + 6, 14, colGold);
    if (!kit.modalOn() && clicked(l.mode)) {
      // The click is used up here, so the links drawn after the switch don't take it as well.
      pendingClick.ok = false;
      switchMode(g);
    }
  }
  // Only noted here and acted on at the very end, so that openForgot runs after the frame's boxes
  // and modal are done.
  bool forgot = false;
  if (!registering && !busy) {
    centred(dst, lang::T("scene_forgot.forgot_your_password"), p, l.mode.y + 31, 13, colDim);
    forgot = !kit.modalOn() && clicked({p.x + 30, l.mode.y + 28, p.w - 60, 22});
  }

  std::vector<std::string> lines = status.empty() ? std::vector<std::string>{} : wrap(status, 14, p.w - 60);
  double y = l.mode.y + 58;
  for (const auto& line : lines) {
    drawText(dst, line, p.x + 30, y, 14, statusBad ? colBad : colDim);
    y += 18;
  }
  if (needConfirm) {
    // Room for two status lines is kept even when there are fewer, so the button stays put for
    // short texts; a third line moves it down by 18.
    double k = std::max<double>(2, static_cast<double>(lines.size()));
    rect again{p.x + 30, l.mode.y + 68 + 18 * k, p.w - 60, 34};
    if (button(dst, again, lang::T("scene_login.send_the_confirmation_email_again"), !busy)) resendConfirmation(g);
  }
  drawFooter(g, dst);

  kit.endFrame();
  // Drawn last, so that a modal lies over the form and the footer.
  drawModal(dst, g.w, g.h);
  if (forgot) {
    kit.keepFocus = true;  // the form's box keeps the focus it starts with
    openForgot(g);
  }
}

void loginScene::drawPanel(Game& g, Image& dst, const rect& p) {
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);
  centred(dst, lang::T("scene_login.quellmarch"), p, p.y + 28, 40, colGold);
  // This line sits 92 below the panel's top; layout() starts the boxes between 128 and 150 below
  // it, so a lower subtitle could run into them.
  centred(dst, lang::T(registering ? "scene_login.create_an_account" : "scene_login.sign_in"), p, p.y + 92, 18, colDim);
  if (g.cfg.Mobile) drawPhoneNote(g, dst, p.y);
}

void loginScene::drawFooter(Game& g, Image& dst) {
  const std::string never = lang::T("scene_login.passwords_are_never_sent_this_program");
  if (g.w >= 800) {
    std::string version = lang::T("scene_update.version_s", buildNameText);
    drawText(dst, version, g.w - 12 - textWidth(version, 12), g.h - 26, 12, colDim);
    drawText(dst, never, (g.w - textWidth(never, 12)) / 2, g.h - 26, 12, colDim);
    return;
  }
  std::vector<std::string> lines = wrap(never, 12, g.w - 40);
  // Counted up from the bottom: the last line starts 76 above the window's edge however many lines
  // there are. The narrow footer leaves out the version.
  double y = g.h - 60 - 16.0 * static_cast<double>(lines.size());
  for (const auto& line : lines) {
    drawText(dst, line, 20, y, 12, colDim);
    y += 16;
  }
}

}  // namespace qm::desk
