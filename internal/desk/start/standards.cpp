/*
 * Holds the fixed text of the Community Standards and draws it, either into a pane the caller has
 * begun or as a reader that covers the window. The reader works frame by frame: each draw paints
 * the background, the panel and the scrolling text, then handles Close and Escape. Its one piece
 * of state is the open flag, which draw clears but never checks, so the owner decides when to call
 * it.
 */
#include "internal/desk/start/standards.h"

#include <algorithm>

#include "engine/input.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets other files link to these three texts.
const std::string_view standardsIntro =
    "Quellmarch is a world that many players share. These Community Standards say what we expect of every "
    "player. They apply to everything you say or name in the game: your player name, your empire's name and "
    "description, chat in every channel, mail, the forum, your profile and any other message. They add to the "
    "Terms and Conditions and do not replace them.";

// The numbers are plain text within the titles, not counted by the code. The closing text names
// sections 6 and 7, so a section added, removed or moved before them means changing that sentence
// too. The vector is filled during program start, so initialisers of globals in other files cannot
// count on it being ready.
const std::vector<standardsSection> standardsSections = {
    {"1. One person, one account",
     {
         "Each person plays with one account.",
         "Do not make extra accounts, and do not share, lend or borrow accounts.",
         "Duplicate accounts can be banned, and what they gained can be removed.",
     }},
    {"2. Keep it civil",
     {
         "Treat other players with respect in every channel and in private messages.",
         "No harassment: no insults, threats, bullying or stalking, no repeated contact that is not wanted, and "
         "no encouraging others to do any of it.",
         "No hate speech and no slurs about anyone's personal traits.",
         "No sexual or graphic content, and nothing that glorifies violence or self-harm.",
         "Competing, raiding and trash-talk about the game are part of it; personal attacks are not.",
         "Do not share other people's private information.",
         "Player names, empire names and profile text follow the same rules.",
     }},
    {"3. No politics or religion",
     {
         "Political and religious topics are not allowed anywhere in the game: in every chat, in private "
         "messages and mail, on the forum, in names, empire names and messages, and in profiles.",
         "Keep the conversation about the game.",
     }},
    {"4. No advertising or self-promotion",
     {
         "Do not advertise anything: products, services, websites, social media accounts, channels, other "
         "games, servers, groups or fundraising.",
         "Recruiting players for your own empire is allowed as long as it is not spam; staff can ask you to stop.",
         "No streamer links in messages. Streamers may put their YouTube and Twitch channels only in the "
         "streamer fields of their profile.",
         "No promotional links or invitations; messages that hold links are not sent.",
         "Do not sell or trade accounts, items or currency for real money.",
     }},
    {"5. Play fairly and keep the game working",
     {
         "No cheating, no exploiting bugs and no unfair automation. Report bugs with the feedback and "
         "bug-report buttons.",
         "Do not interfere with the game, its servers or other players' play.",
     }},
    {"6. Administrator and moderator decisions",
     {
         "Players abide by the decisions of the administrators and moderators.",
         "A decision can be a warning, muting, a timeout, the removal of content or names, a suspension or a ban.",
         "Progress can be lost during a suspension or ban: castles, troops, buildings, resources, items and "
         "memberships. Towns can be attacked, fall or be removed, and timers and memberships keep running. What "
         "was lost need not be restored, even when a ban is reversed.",
         "If you disagree with a decision, say so politely through reporting and support, and follow the "
         "decision meanwhile.",
     }},
    {"7. Losses and compensation",
     {
         "We are not obliged to compensate anything.",
         "When compensation is given, it is the same for everyone affected in the same way, and it sets no "
         "precedent.",
         "The administrative team alone decides who counts as affected and what is given.",
         "Disputes about money payments go through the payment processor and the Terms and Conditions.",
         "The Terms and Conditions and the law take precedence over this section.",
     }},
};

const std::string_view standardsClosing =
    "By playing Quellmarch you agree to abide by these standards and by the decisions of the administrators and "
    "moderators, and you accept that losses and compensation are handled as sections 6 and 7 describe.";

// Lays the text out from top to bottom, with gaps of 8 before each section and 10 around the
// closing text. The date line is a fixed string of its own and does not follow changes to the
// text.
void drawStandards(pane& p) {
  p.dim("Last updated: November 11, 2026");
  p.gap(4);
  p.textBlockW(standardsIntro, 14, colText, p.w);
  for (const auto& s : standardsSections) {
    p.gap(8);
    p.h3(s.title);
    for (const auto& b : s.bullets) p.textBlockW("- " + b, 14, colText, p.w);
  }
  p.gap(10);
  p.textBlockW(standardsClosing, 14, colText, p.w);
  p.gap(10);
}

bool standardsReader::draw(Image& dst, double W, double H) {
  // The whole target, without blending: far cheaper than a drawn rectangle.
  dst.fill(colBG);
  // The panel keeps 20 free at each side up to a width of 760, and 16 above and below. A 1280 ×
  // 720 window gives pw 760, x 260 and ph 688; a window 600 wide gives pw 560 and x 20.
  const double pw = std::min(W - 40, 760.0), x = (W - pw) / 2, y = 16, ph = H - 32;
  fillRect(dst, x, y, pw, ph, colPanel);
  strokeRect(dst, x, y, pw, ph, 1, colLine);
  drawText(dst, "Community Standards", x + 24, 30, 24, colGold);
  // The pane starts at 68, below the title, and leaves room for the button. With ph 688 it is 572
  // high and ends at 640, 12 above the Close button at 652; a change to one of these offsets needs
  // the other checked.
  pane p = beginPane(dst, standardsPaneID, {x + 18, 68, pw - 36, ph - 52 - 64});
  drawStandards(p);
  p.end();
  const rect close{x + (pw - 180) / 2, y + ph - 52, 180, 38};
  // The button comes first in the condition because || stops at the first true operand: with the
  // key test in front, the button would not be drawn in the frame in which Escape goes down.
  if (button(dst, close, "Close", true) || keyJust(engine::Key::Escape)) {
    open = false;
    return true;
  }
  return false;
}

}  // namespace qm::desk
