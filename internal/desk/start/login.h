// The sign-in scene: a user name or e-mail address and a password, the
// authenticator code when the account asks for it, "Remember this device",
// and the confirmation mail sent again; in registration mode the legal step
// and then the new account's boxes. Also the sentence for any failed
// login-server call (friendly) and two small helpers other screens share.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/errors.h"
#include "core/auth/google.h"
#include "core/auth/signin.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/legal.h"

namespace qm::desk {

// Kit ids of the sign-in boxes.
inline constexpr const char* loginServerID = "login.server";
inline constexpr const char* loginUserID = "login.user";
inline constexpr const char* loginEmailID = "login.email";
inline constexpr const char* loginPassID = "login.pass";
inline constexpr const char* loginConfirmID = "login.confirm";
inline constexpr const char* loginCodeID = "login.code";
inline constexpr const char* loginRefID = "login.ref";

struct field;

// A box of the sign-in scene by kit id, with its label, length limit and mask.
field& loginBox(const std::string& id);

struct googleRun;  // one running Google sign-in (google.h)

// Where the sign-in scene puts its panel, boxes, main button and mode link.
struct loginLayout {
  rect panel;
  std::vector<rect> boxes;  // in the order of fields()
  rect main;
  rect mode;
};

struct loginScene : scene {
  std::unique_ptr<legalBox> legal;  // the legal documents and ticks; made when registration starts
  bool legalStep = false;    // the legal step of registration is on screen
  bool showServer = false;  // the server box first among the boxes
  bool registering = false;  // registration mode (else sign-in mode)
  bool needCode = false;     // the server asked for the authenticator code
  bool needConfirm = false;  // the account waits for its address to be confirmed
  bool remember = false;     // "Remember this device" is ticked
  bool busy = false;         // a request of this scene is running
  std::string status;        // the message under the buttons
  bool statusBad = false;
  // Google sign-in (google.cpp). The Google step follows from gTicket and
  // gLogin: none while gTicket is empty, the sign-in step ("login") with
  // both, the new-account step ("new") with the ticket alone.
  bool google = false;  // the login server offers Google sign-in
  bool gAsked = false;  // the scene has asked whether it does
  // Present while a Google sign-in runs; stopping it ends the sign-in's task.
  std::shared_ptr<googleRun> gCancel;
  std::string gTicket;  // the ticket of a finished Google browser step
  std::string gLogin;   // the existing account that the Google step found
  std::string gEmail;   // the Google account's address, kept with the ticket
  // Held weakly by the completions of this scene's requests: they do nothing
  // once the scene is gone or no longer current.
  std::shared_ptr<char> life = std::make_shared<char>();

  loginScene() = default;
  loginScene(const loginScene&) = delete;
  loginScene& operator=(const loginScene&) = delete;
  // Empties the password and code boxes: a secret stays no longer than its screen.
  ~loginScene() override;

  void draw(Game& g, Image& dst) override;
  void update(Game& g) override;
  const char* typeName() const override { return "loginScene"; }

  // The main button and Enter: checks the boxes and sends the sign-in (or
  // the registration) on a background task; the answer comes back by post.
  void submit(Game& g);
  // Asks for the confirmation mail again for the user box's account.
  void resendConfirmation(Game& g);
  // Opens the forgotten-password form for this scene's server, with the
  // user box's text as the address when it is one.
  void openForgot(Game& g);
  // The kit ids of the boxes on screen, in order.
  std::vector<std::string> fields() const;
  loginLayout layout(const Game& g) const;
  // The address the sign-in goes to: the built-in server; in a test build
  // the server box's text (trimmed, without trailing "/").
  std::string loginURL(const Game& g) const;

  // Registration begins with the legal step: a fresh legal box (loaded from
  // the server box's address), the confirmation box emptied, a referral
  // code offered from the clipboard.
  void startRegistering(Game& g);
  // Ends the legal step once every shown row is ticked; the user box takes the focus.
  void legalContinue();
  // The legal step in the layout's rectangles: the rows, Continue, the way
  // back to signing in, the status; the standards reader over the whole
  // window while it is open.
  void drawLegalStep(Game& g, Image& dst, rect panel, rect cont, rect toggle);

  // ---- Google sign-in (google.cpp) ----
  // "" (no Google step), "login" or "new".
  std::string googleStep() const;
  // Asks once whether the login server offers Google sign-in.
  void askGoogle(Game& g);
  // The Google button: opens the provider's page and polls for the answer.
  void startGoogle(Game& g);
  // Ends any running Google sign-in and forgets every Google step.
  void resetGoogle();
  // The ends of a flow, on the UI thread; each does nothing unless run is
  // still the running sign-in (an answer after a cancel is dropped).
  void googleFailed(const std::shared_ptr<googleRun>& run, const auth::Error& err);
  void googleAnswered(Game& g, const std::shared_ptr<googleRun>& run, const std::string& loginURL,
                      const std::string& ticket, const auth::GoogleResult& r);
  // A flow that ended without an answer: its page could not be opened, or
  // it ran out of time; the window closes and message is the status.
  void googleGaveUp(const std::shared_ptr<googleRun>& run, const std::string& message);
  // Signs in with the finished ticket (and the authenticator code).
  void googleLogin(Game& g, const std::string& code);
  // Creates the account of a new Google account with the user box's name.
  void googleRegister(Game& g);

  // The mode link: sign-in ⇄ registration, the code and confirmation steps
  // and the status cleared.
  void switchMode(Game& g);
 private:
  void handleSignIn(Game& g, const std::string& url, const std::string& user, bool rememberIt,
                    const std::expected<auth::Session, auth::Error>& r);
  void registerAccount(Game& g, const std::string& url, const std::string& user, const std::string& email,
                       const std::string& pass);
  // The panel with the title and the mode's heading.
  void drawPanel(Game& g, Image& dst, const rect& p);
  void drawFooter(Game& g, Image& dst);
  // The whole frame of the legal step: the panel, the step and the footer,
  // or the standards reader alone over the window.
  void drawLegal(Game& g, Image& dst, const loginLayout& l);
  // The server asked for the authenticator code: the code box shows, focused.
  void askForCode();
  // A request with the finished Google ticket: busy meanwhile; a session
  // ends the Google sign-in in finishSignIn (as name), a failure goes to failed.
  void ticketRequest(Game& g, const std::string& url, const std::string& name, bool rememberIt,
                     std::function<std::expected<auth::Session, auth::Error>()> work,
                     std::function<void(loginScene&, const auth::Error&)> failed);
  void drawGoogleRow(Game& g, Image& dst, const loginLayout& l);
};

// A new sign-in scene with empty boxes, the server box holding the
// session's login address.
std::unique_ptr<scene> newLoginScene(Game& g);

// The end of every successful sign-in: the session becomes g's (its account
// record empty), the saved sign-in is kept or deleted as remember and the
// server's answer say, the note tells what happened to it, and the home
// scene opens.
void finishSignIn(Game& g, const std::string& loginURL, const std::string& user, const auth::Session& s,
                  bool remember);

// The sentence for any failed login-server call: the known refusals in the
// player's words, the server's own message for the others, the password
// policy's own text, else "Could not reach the server: ..." with the reason.
std::string friendly(const auth::Error& err);

// A check box with its label in (x, y, w, h); a click there while enabled
// flips on.
void checkbox(Image& dst, std::string_view label, bool& on, bool enabled, double x, double y, double w, double h);

// The height a panel grows by for a status message that wraps (at size 14 to
// panelWidth − 60) to more lines than room; 0 for an empty message.
double statusGrow(std::string_view message, int room, double panelWidth);

}  // namespace qm::desk
