/*
 * Runs the feedback form of a play scene, from the server's switch to the sent report.
 * loadFeedbackConfig sets on, which lets the footer button appear; that button opens the form, and
 * from then on updateFeedback takes the keys and drawFeedback both draws and handles clicks. All
 * of them share the one feedbackForm held by the scene. Its busy flag, set while a report is on
 * its way, blocks a second report and keeps the form from being closed. Both requests are tied to
 * the form's life, because their answers write to it through a plain pointer.
 */
#include "internal/desk/profile/feedback.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/game/request.h"
#include "core/game/result.h"
#include "core/game/url.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"
#include "platform/machine.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;

// Compares plain characters, so the bytes of a multi-byte UTF-8 letter never count as blank.
bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; }

// Text of blanks alone gives an empty string, since a then reaches b. For "  hi\n", a stops at 2
// and b at 4, which leaves "hi".
std::string trimmed(std::string_view t) {
  size_t a = 0, b = t.size();
  while (a < b && blank(t[a])) ++a;
  while (b > a && blank(t[b - 1])) --b;
  return std::string(t.substr(a, b - a));
}

// A report needs a kind and some text that is not blank. This governs the Send button and the hint
// beside it; sendFeedback does not check it again.
bool ready(const feedbackForm& f) { return !f.kind.empty() && !trimmed(f.text.text).empty(); }

// Leaves kind, text and the choice to attach details alone, so a cancelled report is still there
// on reopening. Only a successful send clears the first two.
void closeForm(feedbackForm& f) {
  f.st.open = false;
  f.st.showSpecs = false;
  f.text.focused = false;
}

// The wrapped paragraph from y, lineH apart; the y under its last line.
double paragraph(Image& dst, std::string_view t, double x, double y, double size, double w, double lineH, RGBA c) {
  for (const std::string& line : wrap(t, size, w)) {
    drawText(dst, line, x, y, size, c);
    y += lineH;
  }
  return y;
}

}  // namespace

feedbackForm& feedbackOf(playScene& s) {
  if (!s.fb) s.fb = std::make_shared<feedbackForm>();
  return *s.fb;
}

bool feedbackEnabled(const json& reply) {
  if (!reply.is_object()) return false;
  auto e = reply.find("enabled");
  // The type is checked before the value is read, because get<bool>() throws on any other JSON
  // type.
  return e != reply.end() && e->is_boolean() && e->get<bool>();
}

void loadFeedbackConfig(playScene& s) {
  // Without a login server there is nobody to ask, and on keeps its default of false.
  if (!s.g || s.g->sess.LoginURL.empty()) return;
  feedbackForm& f = feedbackOf(s);
  feedbackForm* form = &f;
  // The world's id is escaped because it may hold characters a query cannot, such as the space in
  // "spring cup".
  const std::string address =
      game::joinURL(s.g->sess.LoginURL, "/api/feedback/config?world=" + game::queryEscape(s.w.ID));
  whileAlive(
      *s.g, f.st.life,
      [address](std::stop_token st) -> bool {
        json out;
        auto r = game::Do(game::Ctx::withTimeout(std::chrono::seconds(15), st), "GET", address, "", nullptr, &out);
        // A failed request and a reply that does not offer feedback both come out as false.
        return r && feedbackEnabled(out);
      },
      [form](Game&, bool on) { form->on = on; });
}

// In a window 1280 wide with the panel on the right, x is 1280 - 14 - 30 = 1236; with the panel on
// the left it is 14.
rect feedbackButtonRect(playScene& s, Game& g) {
  const double panelX = g.cfg.Mobile ? 0 : g.w - sidePanelW;
  const double top = g.h - panelFooterH + 7;
  if (s.panelLeft) return {14, top, 30, 30};
  return {panelX + sidePanelW - 14 - 30, top, 30, 30};
}

rect wikiIconRect(playScene& s, Game& g) {
  rect r = feedbackButtonRect(s, g);
  // Steps one button width and a gap of 6 toward the panel's middle: from 1236 to 1200 on the
  // right, from 14 to 50 on the left.
  r.x += s.panelLeft ? r.w + 6 : -(r.w + 6);
  return r;
}

void drawWikiButton(playScene& s, Game& g, Image& dst) {
  if (iconButton(dst, lang::T("feedback.wiki"), &s, drawWikiPicture, wikiIconRect(s, g))) openWiki("");
}

void drawFeedbackButton(playScene& s, Game& g, Image& dst) {
  feedbackForm& f = feedbackOf(s);
  if (!f.on || f.st.open) return;
  if (iconButton(dst, lang::T("feedback.send_feedback_or_report_a_bug"), &s, drawFeedbackIcon,
                 feedbackButtonRect(s, g)))
    openFeedbackScreen(s);
}

void openFeedbackScreen(playScene& s) {
  feedbackForm& f = feedbackOf(s);
  f.st.open = true;
  f.status.clear();
  f.bad = false;
  f.text.max = feedbackLimit;
  // The text area keeps its own focus flag apart from kit.focus, so taking the keyboard means
  // setting one and clearing the other.
  f.text.focused = true;
  kit.focus.clear();
  if (s.g) startDetails(*s.g, f.st);
}

bool updateFeedback(playScene& s) {
  if (!s.fb || !s.fb->st.open) return false;
  feedbackForm& f = *s.fb;
  const bool esc = keyJust(engine::Key::Escape);
  // Escape closes one layer at a time: the details list first, then the form on the next press.
  // While the list is open, the text gets no keys.
  if (f.st.showSpecs) {
    if (esc) f.st.showSpecs = false;
  } else if (esc) {
    // Escape is still taken while a report is on its way, but it leaves the form open for the
    // answer.
    if (!f.busy) closeForm(f);
  } else {
    f.text.update();
  }
  return true;
}

std::string deviceText(const Game& g) {
  return lang::T("feedback.quellmarch_s_s_s_window_dx", std::string(buildNameText), platform::OSName(),
                 platform::ArchName(), g.w, g.h);
}

json feedbackBody(playScene& s) {
  feedbackForm& f = feedbackOf(s);
  json b{{"world", s.w.ID},
         {"kind", f.kind},
         {"text", trimmed(f.text.text)},
         {"device", s.g ? deviceText(*s.g) : std::string()},
         {"client", std::string(buildNameText)}};
  if (f.st.include) b["specs"] = f.st.specs;
  return b;
}

std::string feedbackError(const game::Failure& f) {
  // A server error without a message, such as a bare 500, falls through to the general sentence,
  // which then ends in "HTTP 500".
  if (const game::Error* e = f.api(); e && !e->Message.empty()) return game::upperFirst(e->Message);
  return lang::T("feedback.the_report_could_not_be_sent_s", f.text());
}

void sendFeedback(playScene& s) {
  feedbackForm& f = feedbackOf(s);
  if (f.busy || !s.g) return;
  f.status = lang::T("feedback.sending");
  f.bad = false;
  // Set before the request starts and cleared first thing in its answer, on success and on failure
  // alike, so the form cannot stay locked after an answer.
  f.busy = true;
  const std::string address = game::joinURL(s.g->sess.LoginURL, "/api/feedback");
  const std::string token = s.g->sess.Token;
  // The body is built now and moved into the request, so typing while it is on its way does not
  // change what is sent.
  json body = feedbackBody(s);
  feedbackForm* form = &f;
  playScene* scene = &s;
  // The form dies with the scene: its life, held weakly, keeps a late answer
  // away from a freed scene.
  whileAlive(
      *s.g, f.st.life,
      [address, token, body = std::move(body)](std::stop_token st) {
        return game::Do(game::Ctx::withTimeout(std::chrono::seconds(20), st), "POST", address, token, &body,
                        nullptr);
      },
      [form, scene](Game&, std::expected<void, game::Failure> r) {
        form->busy = false;
        // After a failure the form stays open with its kind and text, ready to be sent again.
        if (!r) {
          form->status = feedbackError(r.error());
          form->bad = true;
          return;
        }
        closeForm(*form);
        form->kind.clear();
        form->text.text.clear();
        form->status.clear();
        scene->say(lang::T("feedback.thank_you_your_report_was_sent"));
      });
}

void drawFeedback(playScene& s, Game& g, Image& dst, rect) {
  if (!s.fb || !s.fb->on || !s.fb->st.open) return;
  feedbackForm& f = *s.fb;
  fillRect(dst, 0, 0, g.w, g.h, RGBA{0, 0, 0, 184});

  // Under the details list only the list takes the click.
  const pendingClickState kept = pendingClick;
  if (f.st.showSpecs) pendingClick.ok = false;

  const double pw = std::min(660.0, g.w - 32.0);
  // Wide means a window of at least 652 pixels, as 32 are kept free. A narrower one gets a taller
  // form, with the details button and the status line on rows of their own.
  const bool wide = pw >= 620;
  const double ph = wide ? 570 : 650;
  const double px = (g.w - pw) / 2, py = (g.h - ph) / 2;
  fillRect(dst, px, py, pw, ph, colPanel);
  windowEdge(dst, px, py, pw, ph);
  const double x0 = px + 24, tw = pw - 48;

  drawText(dst, lang::T("feedback.alpha_test_feedback"), x0, py + 18, 26, colGold);
  double y = paragraph(dst, lang::T("feedback.thank_you_for_helping_to_test"), x0, py + 62, 14, tw, 19, colText);
  y = paragraph(dst, lang::T("feedback.then_describe_it_in_your_own"), x0, y + 4, 14, tw, 19, colDim);

  const double by = y + 10;
  const std::pair<const char*, const char*> kinds[] = {{"bug", "feedback.bug"}, {"feedback", "feedback.feedback"}};
  for (int i = 0; i < 2; ++i) {
    const rect r{x0 + 160.0 * i, by, 150, 36};
    const std::string label = lang::T(kinds[i].second);
    kit.note(label, r);
    if (button(dst, r, label, !f.busy)) f.kind = kinds[i].first;
    if (f.kind == kinds[i].first) strokeRect(dst, r.x, r.y, r.w, r.h, 3, colGold);
  }

  const rect area{x0, by + 50, tw, 150};
  if (clicked(area)) {
    f.text.focused = true;
    // Clicking into the text takes the keyboard from whichever kit field had it.
    kit.focus.clear();
  }
  f.text.max = feedbackLimit;
  // The caret changes every 30 frames: on for frames 0 to 29, off for 30 to 59.
  f.text.draw(dst, (g.frame / 30) % 2 == 0, area);

  const std::string count = lang::T("feedback.d_d", utf8::count(f.text.text), feedbackLimit);
  // Placed by the width of a full counter and not of the current one, so its left edge stays still
  // as the count grows.
  drawText(dst, count, area.x + area.w - textWidth("0000 / 0000", 12), area.y + area.h + 4, 12, colDim);

  const std::string user = g.sess.Username;
  y = paragraph(dst, lang::T("feedback.sent_with_it_automatically_your_name_s", user, deviceText(g)), x0,
                area.y + 172, 12, tw, 17, colDim);

  const double cy = y + 8;
  const std::string include = lang::T("feedback.include_my_computer_s_details");
  kit.note(include, {x0, cy, 330, 26});
  checkbox(dst, include, f.st.include, !f.busy, x0, cy, 330, 26);
  if (f.st.include) {
    const rect see = wide ? rect{px + 370, cy - 2, 200, 28} : rect{x0, cy + 32, 200, 28};
    const std::string label = lang::T("feedback.see_what_is_sent");
    kit.note(label, see);
    if (button(dst, see, label, true)) f.st.showSpecs = true;
  }

  const double btnY = py + ph - 56;
  // Worked out after the kind buttons, so a kind chosen in this frame already counts.
  const bool canSend = ready(f) && !f.busy;
  const rect sendR{x0, btnY, 150, 38}, cancelR{px + 190, btnY, 120, 38};
  const std::string send = lang::T("feedback.send"), cancel = lang::T("feedback.cancel");
  kit.note(send, sendR);
  kit.note(cancel, cancelR);
  if (button(dst, sendR, send, canSend)) sendFeedback(s);
  // sendFeedback has set busy by now if Send was clicked, so Cancel is already disabled in the
  // same frame.
  if (button(dst, cancelR, cancel, !f.busy)) closeForm(f);

  // Wide forms show the status to the right of the buttons, narrow ones 24 pixels above them. The
  // text is cut to sw either way.
  const double sx = wide ? px + 330 : x0, sy = wide ? btnY + 10 : btnY - 24, sw = wide ? pw - 340 : tw;
  if (!f.status.empty())
    drawText(dst, fit(f.status, 14, sw), sx, sy, 14, f.bad ? colBad : colGood);
  else if (!ready(f))
    drawText(dst, fit(lang::T("feedback.choose_bug_or_feedback_then_write"), 13, sw), sx, sy, 13, colDim);

  if (f.st.showSpecs) {
    pendingClick = kept;
    drawSpecsList(g, f.st, dst);
  }
  pendingClick = kept;
}

}  // namespace qm::desk
