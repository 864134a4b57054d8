/*
 * Draws a small bug button on the play screen and, once the player agrees, posts the recent log
 * texts to the server the session logged in with. A click seen by drawBugButton leads to
 * askSendLogs, which puts a dialog into s.dlg; its first button runs sendGameLogs. That gathers
 * the texts, builds the body with logsBody and hands the request to whileAlive, and the outcome
 * comes back as a toast on the same scene.
 */
#include "internal/desk/profile/bugbutton.h"

#include <chrono>
#include <expected>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/game/request.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/feedback.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/start/background.h"
#include "internal/lang/lang.h"
#include "platform/machine.h"

namespace qm::desk {

using json = nlohmann::json;

// Only the middle of r counts: the strokes have fixed pixel lengths, so a larger rectangle with
// the same middle gives the same picture. cy lies 2 below that middle because the feelers reach 13
// above cy while the body ends 7.5 below it, which leaves the picture spanning about 11 above to
// 9.5 below the middle.
void bugGlyph(Image& dst, RGBA c, rect r) {
  const float cx = float(r.x + r.w / 2), cy = float(r.y + r.h / 2 + 2);
  vecDrawFilledCircle(dst, cx, cy + 1, 6.5f, c, true);
  vecDrawFilledCircle(dst, cx, cy - 6, 3.6f, c, true);
  for (float y0 : {cy - 3, cy + 1, cy + 5}) {
    vecStrokeLine(dst, cx - 5, y0, cx - 10, y0 - 2, 1.4f, c, true);
    vecStrokeLine(dst, cx + 5, y0, cx + 10, y0 - 2, 1.4f, c, true);
  }
  vecStrokeLine(dst, cx - 1.5f, cy - 9, cx - 4.5f, cy - 13, 1.3f, c, true);
  vecStrokeLine(dst, cx + 1.5f, cy - 9, cx + 4.5f, cy - 13, 1.3f, c, true);
}

void drawBugButton(playScene& s, Game& g, Image& dst) {
  const rect r = bugButtonRect(s);
  const auto [mx, my] = pointer();
  const bool hovered = r.has(mx, my);
  const bool framed = deskFrames && !g.cfg.Mobile;
  if (framed) {
    drawTex(dst, {r.x, r.y + 2, r.w, r.h}, texShadow);
    drawTex(dst, r, hovered ? texBronzeHover : texBronze);
    bugGlyph(dst, colGold, {r.x - 5, r.y - 5, r.w + 10, r.h + 10});
  } else {
    fillRect(dst, r.x, r.y, r.w, r.h, hovered ? colButtonH : colButton);
    strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
    bugGlyph(dst, colGold, r);
  }
  if (kit.recording) kit.note(lang::T("bugbutton.report_a_bug"), r);
  // With a mouse, hovering is enough for the tip; in touch mode it shows only while the finger is
  // down.
  if (hovered && (!touchMode || touch.down)) {
    const std::string tip = lang::T("bugbutton.send_game_logs");
    const double tw = textWidth(tip, 12) + 14;
    fillRect(dst, r.x, r.y + r.h + 4, tw, 22, colBG);
    strokeRect(dst, r.x, r.y + r.h + 4, tw, 22, 1, colLine);
    drawText(dst, tip, r.x + 7, r.y + r.h + 8, 12, colText);
  }
  // clicked is asked last, so a click under a dialog or modal never gets this far, and an open
  // question is not replaced by a second one.
  if (!s.dlg && !kit.modalOn() && clicked(r)) askSendLogs(s);
}

void askSendLogs(playScene& s) {
  auto d = std::make_shared<dialog>();
  d->title = lang::T("bugbutton.experienced_a_bug_recently");
  d->lines = wrap(lang::T("bugbutton.what_is_sent"), 14, 380);
  // The button keeps a plain pointer to the scene that holds the dialog, so the dialog must not be
  // kept longer than the scene.
  playScene* p = &s;
  d->buttons = {{lang::T("bugbutton.send_game_logs"), [p] { sendGameLogs(*p); }},
                {lang::T("bugbutton.cancel"), nullptr}};
  s.dlg = d;
}

// Works without a game too: the device text is then just a blank and the system's name.
json logsBody(playScene& s, const std::string& logs, const std::string& previous) {
  // The build's own system word, where the Windows build says "windows".
  const std::string device = (s.g ? deviceText(*s.g) : std::string()) + " " + platform::OSName();
  return json{{"world", s.w.ID},
              {"client", std::string(buildNameText)},
              {"device", device},
              {"logs", logs},
              {"previous", previous}};
}

void sendGameLogs(playScene& s) {
  if (!s.g) return;
  auto [logs, previous] = bugLogs ? bugLogs() : gameLogs();
  // One text is enough to send; only when both are empty does it stop, before any request is made.
  if (logs.empty() && previous.empty()) {
    s.sayBad(lang::T("bugbutton.there_are_no_logs_to_send"));
    return;
  }
  json body = logsBody(s, logs, previous);
  // Address, token and body are taken before the work starts, so the request itself reads neither
  // the scene nor the session.
  const std::string address = game::joinURL(s.g->sess.LoginURL, "/api/support/logs");
  const std::string token = s.g->sess.Token;
  s.say(lang::T("bugbutton.sending_the_logs"));
  feedbackForm& f = feedbackOf(s);
  playScene* scene = &s;
  // Held weakly through the scene's form: no answer reaches a freed scene.
  whileAlive(
      *s.g, f.st.life,
      [address, token, body = std::move(body)](std::stop_token st) {
        // Ends after 30 seconds at the latest, or earlier when st asks for a stop.
        return game::Do(game::Ctx::withTimeout(std::chrono::seconds(30), st), "POST", address, token, &body,
                        nullptr);
      },
      [scene](Game&, std::expected<void, game::Failure> r) {
        if (!r) scene->sayBad(feedbackError(r.error()));
        else scene->say(lang::T("bugbutton.thank_you_the_logs_were_sent"));
      });
}

}  // namespace qm::desk
