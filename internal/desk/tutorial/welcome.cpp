/*
 * Fetches a world's welcome message, shows it in a popup unless the player has put that version
 * away, and gives staff an editor with a preview. All of it works on one state, panelOf(s).wel,
 * which the server's replies also write to. updateWelcome handles the keys and reports whether a
 * window is open, while the draw functions handle the mouse as they paint. A preview is the same
 * popup opened over the editor, which stays open beneath it.
 */
#include "internal/desk/tutorial/welcome.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/game/replies.h"
#include "core/game/result.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/richhost.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/tutorial/welcome_pics.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr double wheelStep = 42;  // pixels of the text per wheel notch

// The window's size: the larger of a share of the window and a minimum,
// but never closer than 12 pixels to the window's edges; centred.
rect centred(const Game& g, double shareW, double minW, double shareH, double minH) {
  // The window's limit is applied last, so it beats the minimum. With a share of 0.55 and a
  // minimum of 440, a 1280 px window gives 704, a 720 px one 440 and a 400 px one 376.
  const double w = std::floor(std::min(std::max(shareW * g.w, minW), g.w - 24.0));
  const double h = std::floor(std::min(std::max(shareH * g.h, minH), g.h - 24.0));
  return {std::floor((g.w - w) / 2), std::floor((g.h - h) / 2), w, h};
}

void dimAndFrame(Game& g, Image& dst, rect r) {
  fillRect(dst, 0, 0, g.w, g.h, RGBA{0, 0, 0, 153});
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  windowEdge(dst, r.x, r.y, r.w, r.h);
}

// Made on first use and kept with the state, so parsed and laid out text survives from frame to
// frame.
welcomeLayout& layoutOf(welcomeState& w) {
  if (!w.lay) w.lay = std::make_shared<welcomeLayout>();
  return *w.lay;
}

// The text is kept as a copy, so a preview shows the editor's text as it was when the button was
// pressed. The editing flag is left alone, which is how closing a preview leads back to the
// editor.
void openPopup(welcomeState& w, std::string text, bool preview) {
  w.show = true;
  w.preview = preview;
  w.shown = std::move(text);
  w.scroll = 0;
}

// Remembers this version of the message as seen by this player here.
void dismissForGood(playScene& s) {
  welcomeState& w = panelOf(s).wel;
  // Without a hash there is no version to remember, so such a message is only closed and nothing
  // is stored.
  if (!w.hasDoc || w.hash.empty() || !s.g) return;
  // Loaded afresh, changed and saved whole, so the other settings and the entries of other worlds
  // are kept. One hash is held per key: a newer one replaces the older.
  prefs p = loadPrefs(s.g->cfg.StateDir);
  p.WelcomeSeen[welcomeKey(s)] = w.hash;
  p.save(s.g->cfg.StateDir);
}

}  // namespace

// World and player together, so accounts sharing a computer keep separate entries. "Ada" in world
// "w1" gives "w1|ada", whatever case the name was typed in.
std::string welcomeKey(const playScene& s) {
  std::string user = s.g ? s.g->sess.Username : std::string();
  // The cast to unsigned char is required: tolower is undefined for the negative values that bytes
  // above 127 can have as char.
  for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s.w.ID + "|" + user;
}

bool welcomeModal(playScene& s) {
  const welcomeState& w = panelOf(s).wel;
  return w.show || w.editing;
}

// Called on every update, but it sends one request per scene. Until there is a way to send, asked
// stays false and the next update tries again; after that a failed reply is not followed by
// another request.
void askWelcome(playScene& s) {
  welcomeState& w = panelOf(s).wel;
  if (w.asked) return;
  {
    // The lock covers only this look at the connection and is released before the command is sent.
    std::lock_guard lk(s.mu);
    if (!s.conn && !s.sendFn) return;
  }
  w.asked = true;
  // The reply's callback holds a plain pointer, so the scene has to be alive when the reply is
  // delivered.
  playScene* ps = &s;
  s.command("welcome", nlohmann::json::object(), [ps](const game::Result& r) {
    if (!r.OK) return;
    auto doc = game::ParseWelcome(r.Data);
    if (!doc) return;
    welcomeState& w = panelOf(*ps).wel;
    w.hasDoc = true;
    w.set = doc->Set;
    w.text = doc->Text;
    w.hash = doc->Hash;
    // The state above is filled in even for a world with no message set; only the popup is
    // skipped.
    if (!doc->Set || !ps->g) return;
    // Read once, as the answer comes: the question is asked once a scene.
    const prefs p = loadPrefs(ps->g->cfg.StateDir);
    // A message without a version shows only to a player who never put
    // one away here; otherwise it shows unless this version was put away.
    auto it = p.WelcomeSeen.find(welcomeKey(*ps));
    // With "a1" stored, a message with hash "a1" stays hidden and one with "b2" opens. An empty
    // hash opens only when nothing at all is stored under the key.
    const bool fresh = doc->Hash.empty() ? it == p.WelcomeSeen.end()
                                         : it == p.WelcomeSeen.end() || it->second != doc->Hash;
    if (fresh) openPopup(w, doc->Text, false);
  });
}

// Returns true even in the frame that closes a window, so the caller can keep the same key press
// from acting on the scene as well.
bool updateWelcome(playScene& s) {
  askWelcome(s);
  welcomeState& w = panelOf(s).wel;
  // The popup comes before the editor, so Escape in a preview closes just the preview.
  if (w.show) {
    if (keyJust(engine::Key::Escape) || enterPressed()) w.show = w.preview = false;
    return true;
  }
  if (w.editing) {
    takeDroppedPictures(s);
    // Must run before the focus is read below, so that the box and a kit input don't both take
    // this frame's typing.
    kit.update();
    // The box has the typing unless a kit input (the picture path) holds the focus.
    w.edit.focused = kit.focus.empty();
    w.edit.update();
    if (keyJust(engine::Key::Escape)) w.editing = w.edit.focused = false;
    return true;
  }
  return false;
}

rect welcomeRect(const Game& g) { return centred(g, 0.55, 440, 0.55, 280); }
rect editorRect(const Game& g) { return centred(g, 0.86, 760, 0.80, 440); }

// Parsing and layout are cached separately: new text needs both, while a new width or a change in
// the host's picture version needs only the layout.
void drawWelcomePopup(playScene& s, Game& g, Image& dst) {
  welcomeState& w = panelOf(s).wel;
  const rect r = welcomeRect(g);
  dimAndFrame(g, dst, r);
  const std::string title = s.w.Name.empty() ? lang::T("welcome.welcome") : lang::T("welcome.welcome_to_s", s.w.Name);
  drawText(dst, fit(title, 24, r.w - 40), r.x + 20, r.y + 16, 24, colGold);
  fillRect(dst, r.x + 20, r.y + 52, r.w - 40, 1, colLine);

  richHost& host = richOf(s);
  welcomeLayout& l = layoutOf(w);
  if (!l.parsed || l.richText != w.shown) {
    l.rich = parseRich(w.shown);
    l.richText = w.shown;
    l.parsed = true;
    // Blocks laid out for the old text must not be drawn with the new one.
    l.laid = false;
  }
  const double textW = r.w - 52;
  if (!l.laid || l.richW != textW || l.richVer != host.picVer()) {
    auto [blocks, total] = host.richLayout(l.rich, textW);
    l.richBlocks = std::move(blocks);
    l.richTotal = total;
    l.richW = textW;
    l.richVer = host.picVer();
    l.laid = true;
  }

  const rect view{r.x + 20, r.y + 62, r.w - 40, r.h - 128};
  const auto [px, py] = pointer();
  if (view.has(px, py)) w.scroll -= inWheel().second * wheelStep;
  w.scroll = scrollBarInput("welcome", view, w.scroll, l.richTotal, view.h, false);
  // Clamped after both wheel and bar have moved it. The inner maximum keeps the upper limit at 0
  // for text shorter than the view; clamp is undefined when the limits are reversed.
  w.scroll = std::clamp(w.scroll, 0.0, std::max(0.0, l.richTotal - view.h));
  host.drawRich(dst, l.rich, l.richBlocks, !kit.modalOn() && !s.dlg, view, w.scroll);
  drawScrollBar(dst, view, w.scroll, l.richTotal, view.h);

  const double by = r.y + r.h - 54, right = r.x + r.w - 20;
  // A preview offers only its close button, so looking at a draft can't mark the message as seen.
  if (w.preview) {
    if (button(dst, {right - 150, by, 150, 36}, lang::T("welcome.close_preview"), true)) w.show = w.preview = false;
    return;
  }
  const rect ok{right - 110, by, 110, 36};
  if (button(dst, ok, lang::T("welcome.ok"), true)) {
    w.show = false;
    return;
  }
  if (button(dst, {ok.x - 12 - 190, by, 190, 36}, lang::T("welcome.do_not_show_again"), true)) {
    w.show = false;
    dismissForGood(s);
  }
}

double editorTextW(double inner) { return std::floor(0.58 * inner); }

// Counts UTF-8 code points by leaving out continuation bytes, those of the form 10xxxxxx. "é" and
// a line break are three bytes but count as 2 characters and 2 lines; empty text is 0 characters
// and 1 line.
std::pair<int, int> welcomeCount(std::string_view text) {
  int chars = 0, lines = 1;
  for (unsigned char c : text) {
    chars += (c & 0xC0) != 0x80;
    lines += c == '\n';
  }
  return {chars, lines};
}

void saveWelcome(playScene& s) {
  welcomeState& w = panelOf(s).wel;
  // One save at a time: a second call does nothing until the reply, good or bad, clears the flag.
  if (w.saving) return;
  w.saving = true;
  w.editErr.clear();
  playScene* ps = &s;
  s.command("welcome_set", {{"text", w.edit.text}}, [ps](const game::Result& r) {
    welcomeState& w = panelOf(*ps).wel;
    w.saving = false;
    if (!r.OK) {
      // The editor stays open with its text, so the writer can correct it and save again.
      w.editErr = game::Sentence(r);
      return;
    }
    // A reply that can't be parsed leaves the earlier message in the state, though the editor
    // still closes.
    if (auto doc = game::ParseWelcome(r.Data)) {
      w.hasDoc = true;
      w.set = doc->Set;
      w.text = doc->Text;
      w.hash = doc->Hash;
    }
    w.editing = w.edit.focused = false;
    ps->say(w.hasDoc && w.set ? lang::T("welcome.welcome_message_saved_players_see_it")
                              : lang::T("welcome.welcome_message_removed"));
  });
}

void drawWelcomeEditor(playScene& s, Game& g, Image& dst) {
  welcomeState& w = panelOf(s).wel;
  const rect r = editorRect(g);
  const double W = r.w - 40;
  dimAndFrame(g, dst, r);
  drawText(dst, lang::T("welcome.welcome_message"), r.x + 20, r.y + 14, 24, colGold);
  double hy = r.y + 50;
  for (const std::string& line : wrapCached(lang::T("welcome.shown_to_a_player_when_they"), 13, W)) {
    drawText(dst, line, r.x + 20, hy, 13, colDim);
    hy += 17;
  }
  // The box starts 111 px down and gives up 207 px of height in all, which leaves 96 px below it
  // for the counter, the error line and the buttons.
  const rect box{r.x + 20, r.y + 111, editorTextW(W), r.h - 207};
  // A click in the box takes the focus from any kit input, so the box types.
  if (pendingClick.ok && box.has(pendingClick.x, pendingClick.y)) {
    kit.focus.clear();
    w.edit.focused = true;
  }
  drawPicturePanel(s, dst, box.x + box.w + 14, r.y + 111, W - box.w - 14, box.h + 24);
  w.edit.draw(dst, blinkOn(), box);
  const auto [chars, lines] = welcomeCount(w.edit.text);
  drawText(dst, lang::T("welcome.d_4000_characters_d_80_lines", chars, lines), box.x, box.y + box.h + 6, 12,
           chars >= 4000 || lines > 80 ? colBad : colDim);
  // Below the counter line even when the window is short (720 px put them 8 px apart).
  if (!w.editErr.empty())
    drawText(dst, fit(w.editErr, 13, W), r.x + 20, std::max(r.y + r.h - 82, box.y + box.h + 24), 13, colBad);

  const double by = r.y + r.h - 54;
  const rect save{r.x + r.w - 20 - 110, by, 110, 36}, preview{save.x - 10 - 110, by, 110, 36},
      cancel{preview.x - 10 - 110, by, 110, 36};
  // Greyed out while a save is on its way, in step with the guard in saveWelcome.
  if (button(dst, save, lang::T("welcome.save"), !w.saving)) {
    saveWelcome(s);
    return;
  }
  // Text of blanks alone can't be previewed. Save has no such condition, so an emptied box can
  // still be sent.
  const bool some = w.edit.text.find_first_not_of(" \t\r\n") != std::string::npos;
  if (button(dst, preview, lang::T("welcome.preview"), some)) {
    openPopup(w, w.edit.text, true);
    return;
  }
  if (button(dst, cancel, lang::T("welcome.cancel"), true)) w.editing = w.edit.focused = false;
}

void drawWelcome(playScene& s, Game& g, Image& dst) {
  welcomeState& w = panelOf(s).wel;
  // The popup is tested first, so a preview is drawn in place of the editor that is still open.
  if (w.show)
    drawWelcomePopup(s, g, dst);
  else if (w.editing)
    drawWelcomeEditor(s, g, dst);
}

// Draws nothing for a player who is not a staff reader, so the editor can't be opened from here.
void welcomeButton(playScene& s, Game&, Image& dst, double x, double y) {
  if (!staffReader(s)) return;
  if (button(dst, {x + 18, y, sidePanelW - 36, 32}, lang::T("welcome.edit_welcome_message"), true))
    openWelcomeEditor(s);
}

}  // namespace qm::desk
