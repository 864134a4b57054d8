// Google sign-in on the sign-in scene, brokered by the login server: the
// provider's page opens in a small browser window while a background task
// polls the login server for the answer. The answer signs in the account
// the Google account belongs to (with the authenticator code where asked) or
// turns the scene into a short registration in which the player only picks
// a user name. The scene's operations are in login.h; here the shared
// values and the functions that decide which address is opened and how.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/auth/account.h"
#include "core/auth/google.h"
#include "engine/image.h"
#include "internal/desk/shell/build_info.h"

namespace qm::desk {

struct Game;
struct loginScene;

// How often a running flow asks the login server, and for how long
// (tests shorten both).
inline std::chrono::milliseconds googlePollEvery{2000};
inline std::chrono::milliseconds googleFlowTimeout{960 * 1000};
// The provider's host: the only host whose pages a flow may open.
inline std::string googleHost = "accounts.google.com";
// Lets the desktop open the login server's launcher page instead of the
// provider's page; a test build has it on (the test peer's flow addresses
// are its own, over plain http on this computer).
inline bool googleLauncherOn = testBuild;

// One running Google sign-in: its stop signal is the scene's cancel.
struct googleRun {
  std::stop_source stop;
};

// Hands an address to the system's handler for web addresses; false when it
// could not. Replaceable (tests).
bool googleOpenURLDefault(const std::string& address);
inline std::function<bool(const std::string& address)> googleOpenURL = googleOpenURLDefault;

// The button picture for the UI scale and its natural width: the 4× picture
// (720) above scale 1.5 when it loads, else the 2× one (360). Both are
// loaded once; a missing or broken one is null.
std::pair<engine::Image, int> googleButtonImage();
// Draws the button picture at (x, y) at 180 / natural width; reports a click
// in (x, y, w, h) while enabled. Without a picture nothing is drawn and no
// click is reported.
bool googleButton(engine::Image& dst, bool enabled, double x, double y, double w, double h);

// Opens the page of a started flow: the login server's launcher page when
// the switch allows and it qualifies, else the provider's page. False when
// nothing was opened.
bool openGoogleFlow(Game& g, const auth::GoogleFlow& flow, const std::string& loginURL);
// The address as the parser writes it back, when it is one of the provider's
// pages: scheme exactly "https", host (with any port) exactly googleHost, no
// user information, and no backslash, blank or control character anywhere
// (a browser reads those otherwise than the parser). None when refused.
std::optional<std::string> googlePage(const std::string& address);
// Opens an address of the provider that googlePage takes, as googlePage
// writes it; in the Google window, else with the system's handler. False
// when the address is refused or no opener worked.
bool openGoogle(const std::string& address);
// The launcher page as the parser writes it back, when address is the login
// server's launcher page: it passes googlePage's rules of characters and user
// information, both parse, same host and scheme, path exactly
// "/api/google/launch", and "https" or a host that is this computer as a
// whole. None when it is not.
std::optional<std::string> googleLauncherPage(const std::string& address, const std::string& loginURL);
// Whether googleLauncherPage takes address.
bool googleLauncherAddress(const std::string& address, const std::string& loginURL);
// Opens a launcher page with the system's handler when it qualifies.
bool openGoogleLauncher(const std::string& address, const std::string& loginURL);

}  // namespace qm::desk
