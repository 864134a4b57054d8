#include "internal/desk/start/google.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/auth/client.h"
#include "core/auth/device.h"
#include "core/auth/signin.h"
#include "core/netretry/address.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/shell/winglue.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/google_window.h"
#include "internal/desk/start/legal.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"
#include "platform/opener.h"

namespace qm::desk {
namespace {

constexpr auto googleEnabledTimeout = std::chrono::seconds(10);
// A sign-in or registration with a finished ticket.
constexpr auto googleTicketTimeout = std::chrono::seconds(120);

// The Google requests go to the server box's address: it holds the
// session's login address in every build.
std::string googleLoginURL() {
  std::string s = trimmed(kit.value(loginServerID));
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool spentTicket(const auth::APIError* refusal) {
  return refusal && (refusal->Status == 401 || refusal->Status == 403) && refusal->Code != "invalid_code";
}

// Runs f on the UI thread with the scene, only while the scene lives and is
// current: a flow outlives nothing it was started for.
void toScene(const uiHandle& ui, const std::weak_ptr<char>& alive, loginScene* self,
             std::function<void(Game&, loginScene&)> f) {
  ui.post([alive, self, f = std::move(f)](Game& g) {
    if (!alive.lock() || g.current.get() != self) return;
    f(g, *self);
  });
}

// The phone's own signer: the server's client id, the signer's id token for
// it, then the login server's flow for that token. Each failure is logged
// and gives none, so that the browser takes over.
std::optional<auth::GoogleFlow> nativeGoogleFlow(const auth::Client& c, const auth::Ctx& ctx) {
  const std::string id = c.GoogleClientID(ctx);
  if (id.empty()) {
    logLine("google sign-in: the server gave no client id, using the browser");
    return std::nullopt;
  }
  const std::string token = nativeGoogleToken(id);
  if (token.empty()) {
    logLine("google sign-in: the in-app chooser gave no token, using the browser (see the QMGoogle log lines for why)");
    return std::nullopt;
  }
  auto flow = c.GoogleNative(ctx, token);
  if (!flow) {
    logf("google sign-in: the login server did not take the in-app token (%s), using the browser", flow.error().text());
    return std::nullopt;
  }
  return *flow;
}

// The flow's background task: the phone's signer first when there is one
// (no page then), else start and open the page on the UI thread; then poll
// until an answer, the cancel or the time-out.
void runGoogleFlow(taskGroup::ticket held, uiHandle ui, std::weak_ptr<char> alive, loginScene* self,
                   std::shared_ptr<googleRun> run, std::string url, std::chrono::milliseconds every,
                   std::chrono::steady_clock::time_point deadline, bool native) {
  // The flow ends with its scene or with the Game, whichever goes first.
  std::stop_callback gameEnds(held.stop(), [run] { run->stop.request_stop(); });
  auth::Client c{url, clientVersion};
  const auth::Ctx ctx{deadline, run->stop.get_token()};
  auto timedOut = [&] {
    toScene(ui, alive, self, [run](Game&, loginScene& s) {
      s.googleGaveUp(run, lang::T("scene_login.the_sign_in_with_google_took"));
    });
  };
  std::optional<auth::GoogleFlow> flow;
  if (native) {
    flow = nativeGoogleFlow(c, ctx);
    if (run->stop.stop_requested()) return;
  }
  if (!flow) {
    auto started = c.GoogleStart(ctx);
    if (!started) {
      if (run->stop.stop_requested()) return;
      auto err = started.error();
      toScene(ui, alive, self, [run, err](Game&, loginScene& s) { s.googleFailed(run, err); });
      return;
    }
    flow = *started;
    toScene(ui, alive, self, [run, f = *flow, url](Game& g, loginScene& s) {
      if (s.gCancel != run) return;
      if (!openGoogleFlow(g, f, url)) s.googleGaveUp(run, lang::T("scene_login.the_google_sign_in_page_could"));
    });
  }
  std::mutex mu;
  std::condition_variable_any cv;
  for (;;) {
    {
      std::unique_lock lock(mu);
      auto until = std::min(deadline, std::chrono::steady_clock::now() + every);
      cv.wait_until(lock, ctx.stop, until, [] { return false; });
    }
    if (run->stop.stop_requested()) return;
    if (std::chrono::steady_clock::now() >= deadline) return timedOut();
    auto r = c.GooglePoll(ctx, flow->Ticket);
    if (!r) {
      if (run->stop.stop_requested()) return;
      continue;  // retried until the time-out
    }
    if (r->Status == "pending") continue;
    toScene(ui, alive, self, [run, url, ticket = flow->Ticket, res = *r](Game& g, loginScene& s) {
      s.googleAnswered(g, run, url, ticket, res);
    });
    return;
  }
}

}  // namespace

bool googleOpenURLDefault(const std::string& address) {
  // The address stays out of the log: it carries the flow's state.
  auto r = platform::openWebAddress(address);
  if (!r) logf("google sign-in: the browser could not be started: %s", r.error());
  return r.has_value();
}

std::string loginScene::googleStep() const {
  if (gTicket.empty()) return "";
  return gLogin.empty() ? "new" : "login";
}

void loginScene::askGoogle(Game& g) {
  const std::string url = googleLoginURL();
  if (url.empty()) return;
  inBackground<loginScene, bool>(
      g, this, life,
      [url](std::stop_token stop) {
        auth::Client c{url, clientVersion};
        return c.GoogleEnabled(auth::Ctx::withTimeout(googleEnabledTimeout, stop));
      },
      [](Game&, loginScene& s, bool on) { s.google = on; });
}

void loginScene::startGoogle(Game& g) {
  if (busy || gCancel) return;
  resetGoogle();
  if (webGoogleBegin && !webGoogleBegin()) {
    status = lang::T("scene_login.your_browser_blocked_the_google_window");
    statusBad = true;
    return;
  }
  auto run = std::make_shared<googleRun>();
  gCancel = run;
  status = lang::T("scene_login.waiting_for_google_finish_signing_in");
  statusBad = false;
  // Only the phone build installs a signer; the desktop always takes the browser.
  const bool native = g.cfg.Mobile && googleSignerSet();
  std::thread(runGoogleFlow, taskGroup::enter(g.tasks), g.ui(), std::weak_ptr<char>(life), this, run, googleLoginURL(),
              googlePollEvery, std::chrono::steady_clock::now() + googleFlowTimeout, native)
      .detach();
}

void loginScene::resetGoogle() {
  if (gCancel) {
    gCancel->stop.request_stop();
    closeGoogleWindow();
  }
  gCancel.reset();
  gTicket.clear();
  gLogin.clear();
  gEmail.clear();
}

void loginScene::googleFailed(const std::shared_ptr<googleRun>& run, const auth::Error& err) {
  // An end of an earlier flow must not close the window of the one running now.
  if (gCancel != run) return;
  closeGoogleWindow();
  run->stop.request_stop();
  gCancel.reset();
  status = friendly(err);
  statusBad = true;
}

void loginScene::googleGaveUp(const std::shared_ptr<googleRun>& run, const std::string& message) {
  if (gCancel != run) return;
  run->stop.request_stop();
  closeGoogleWindow();
  gCancel.reset();
  status = message;
  statusBad = true;
}

void loginScene::googleAnswered(Game& g, const std::shared_ptr<googleRun>& run, const std::string& loginURL,
                                const std::string& ticket, const auth::GoogleResult& r) {
  if (gCancel != run) return;  // the player cancelled, or started again
  closeGoogleWindow();
  bringToFront(g);
  run->stop.request_stop();
  gCancel.reset();
  (void)loginURL;
  if (r.Status == "new") {
    gTicket = ticket;
    gLogin.clear();
    gEmail = r.Email;
    registering = true;
    needCode = false;
    needConfirm = false;
    kit.setValue(loginUserID, "");
    // A legal box ticked throughout already (the player came from the
    // registration form) is not asked again.
    if (legal && legal->complete())
      legalStep = false;
    else
      startRegistering(g);
    status = lang::T("scene_login.the_google_account_s_is_ready", r.Email);
    statusBad = false;
    kit.focusOn(loginUserID);
    return;
  }
  if (r.Status == "ready") {
    gTicket = ticket;
    gLogin = r.Login;
    kit.setValue(loginUserID, r.Login);
    needCode = false;
    status.clear();
    statusBad = false;
    googleLogin(g, "");
    return;
  }
  status = r.Message.empty() ? lang::T("scene_login.the_sign_in_with_google_did") : r.Message;
  statusBad = true;
}

void loginScene::ticketRequest(Game& g, const std::string& url, const std::string& name, bool rememberIt,
                               std::function<std::expected<auth::Session, auth::Error>()> work,
                               std::function<void(loginScene&, const auth::Error&)> failed) {
  busy = true;
  status = lang::T("scene_login.working");
  statusBad = false;
  using result = std::expected<auth::Session, auth::Error>;
  inBackground<loginScene, result>(
      g, this, life, std::move(work),
      [url, name, rememberIt, failed = std::move(failed)](Game& g, loginScene& s, result r) {
        s.busy = false;
        if (!r) return failed(s, r.error());
        s.resetGoogle();
        finishSignIn(g, url, name, *r, rememberIt);
      });
}

void loginScene::googleLogin(Game& g, const std::string& code) {
  if (busy) return;
  const std::string url = googleLoginURL(), login = gLogin, ticket = gTicket;
  const bool rememberIt = remember;
  ticketRequest(
      g, url, login, rememberIt,
      [url, login, ticket, code, rememberIt] {
        auth::Client c{url, clientVersion};
        auth::DeviceInfo dev;
        if (rememberIt) dev = auth::ThisDevice();
        return c.LoginGoogle(auth::Ctx::withTimeout(googleTicketTimeout), login, ticket, code,
                             rememberIt ? &dev : nullptr);
      },
      [](loginScene& s, const auth::Error& err) {
        const auth::APIError* refusal = err.api();
        if (refusal && refusal->Code == "two_factor_required") return s.askForCode();
        s.status = friendly(err);
        s.statusBad = true;
        // The ticket is spent: back to plain sign-in. A wrong code keeps it.
        if (spentTicket(refusal)) {
          s.resetGoogle();
          s.needCode = false;
        }
      });
}

void loginScene::googleRegister(Game& g) {
  if (busy) return;
  const std::string url = googleLoginURL(), user = trimmed(kit.value(loginUserID));
  if (user.empty()) {
    status = lang::T("scene_login.choose_a_username");
    statusBad = true;
    return;
  }
  std::optional<auth::LegalAccept> accept;
  if (legal) accept = legal->accept();
  const std::string ref = trimmed(kit.value(loginRefID)), ticket = gTicket;
  ticketRequest(
      g, url, user, false,
      [url, user, ticket, accept, ref] {
        auth::Client c{url, clientVersion};
        return c.GoogleRegisterWith(auth::Ctx::withTimeout(googleTicketTimeout), ticket, user,
                                    accept ? &*accept : nullptr, ref);
      },
      [](loginScene& s, const auth::Error& err) {
        s.status = friendly(err);
        s.statusBad = true;
        // The ticket has run out: the player starts over from sign-in.
        if (const auth::APIError* refusal = err.api(); refusal && refusal->Code == "google_expired") {
          s.resetGoogle();
          s.registering = false;
        }
      });
}

void loginScene::drawGoogleRow(Game& g, Image& dst, const loginLayout& l) {
  (void)g;
  const double x = l.panel.x + (l.panel.w - 180) / 2, y = l.main.y + 53;
  if (gCancel) {
    if (button(dst, {x, y, 180, 40}, lang::T("scene_login.cancel_the_google_sign_in"), true)) {
      resetGoogle();
      status.clear();
      statusBad = false;
    }
    return;
  }
  if (googleButton(dst, !busy, x, y, 180, 40)) startGoogle(g);
}

std::pair<engine::Image, int> googleButtonImage() {
  static const engine::Image at2 = loadIcon("assets/brand/google/signin-light@2x.png");
  static const engine::Image at4 = loadIcon("assets/brand/google/signin-light@4x.png");
  if (uk > 1.5 && at4) return {at4, 720};
  return {at2, 360};
}

bool googleButton(engine::Image& dst, bool enabled, double x, double y, double w, double h) {
  auto [img, natural] = googleButtonImage();
  if (!img) return false;
  engine::DrawImageOptions op;
  const double s = 180.0 / natural;
  op.geoM.scale(s, s);
  op.geoM.translate(x, y);
  op.filter = engine::Filter::linear;
  drawImg(dst, img, &op);
  if (!enabled || kit.modalOn() || !clicked({x, y, w, h})) return false;
  if (soundHook) soundHook(1);
  return true;
}

bool openGoogleFlow(Game& g, const auth::GoogleFlow& flow, const std::string& loginURL) {
  if (!flow.LaunchURL.empty() && !g.cfg.Mobile && googleLauncherOn && openGoogleLauncher(flow.LaunchURL, loginURL))
    return true;
  return openGoogle(flow.URL);
}

namespace {

// The parts of an address a browser reads as the parser does; none otherwise.
std::optional<netretry::Address> browserAddress(const std::string& address) {
  // A browser reads these where the parser does not: it ends the host at a
  // backslash, drops tabs and line ends, and may take a blank for the end.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  auto a = netretry::parseAddress(address);
  // User information is where two parsers most often disagree on the host.
  if (!a || a->userInfo || a->text.empty()) return std::nullopt;
  return a;
}

}  // namespace

std::optional<std::string> googlePage(const std::string& address) {
  auto a = browserAddress(address);
  std::string host = a ? (a->port.empty() ? a->host : a->host + ":" + a->port) : std::string();
  if (!a || a->scheme != "https" || host != googleHost) return std::nullopt;
  return a->text;
}

bool openGoogle(const std::string& address) {
  auto page = googlePage(address);
  if (!page) {
    // Scheme and host only: the rest of the address carries the flow's state.
    auto a = netretry::parseAddress(address);
    logf("google sign-in: refused to open a page at %s://%s", a ? a->scheme : "?", a ? a->host : "?");
    return false;
  }
  // From here on only the parser's writing of the address, never the text
  // that came in: what was checked is what the browser opens.
  if (webGoogleOpen && webGoogleOpen(*page)) return true;
  if (openGoogleWindow(*page)) return true;
  if (googleOpenURL && googleOpenURL(*page)) return true;
  logLine("google sign-in: no browser took the page");
  return false;
}

std::optional<std::string> googleLauncherPage(const std::string& address, const std::string& loginURL) {
  std::string login = trimmed(loginURL);
  while (!login.empty() && login.back() == '/') login.pop_back();
  auto a = browserAddress(address);
  auto l = netretry::parseAddress(login);
  if (!a || !l || l->host.empty()) return std::nullopt;
  if (a->host != l->host || a->port != l->port || a->scheme != l->scheme || a->path != "/api/google/launch")
    return std::nullopt;
  // Plain http only to this computer, the host taken as a whole.
  if (a->scheme == "https" || (a->scheme == "http" && netretry::loopbackHost(a->host))) return a->text;
  return std::nullopt;
}

bool googleLauncherAddress(const std::string& address, const std::string& loginURL) {
  return googleLauncherPage(address, loginURL).has_value();
}

bool openGoogleLauncher(const std::string& address, const std::string& loginURL) {
  auto page = googleLauncherPage(address, loginURL);
  return page && googleOpenURL && googleOpenURL(*page);
}

}  // namespace qm::desk
