// The home scene's blocking notices: the account under review, bounced
// mail, a pending deletion and terms to accept again; and the reaction to
// a "legal_needed" refusal of any request.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/auth/client.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/emailhold.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/legal.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/outdated.h"
#include "internal/desk/start/texts.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// Given to the deletion cancel and the acceptance alike. Both keep busy set until their answer
// lands, and the notices' buttons are off for that long.
constexpr auto noticeRequestTimeout = std::chrono::seconds(30);
// A second "legal_needed" within this long of the first changes nothing.
constexpr int64_t legalQuietMs = 5000;

// The name is the key the button is recorded under in drawn, the label the translated text.
// Position matters too: drawNoticeBox answers with an index, which each notice compares with fixed
// numbers, so reordering a list means changing those checks.
struct noticeButton {
  const char* name;
  std::string label;
  bool enabled;
  int kind = 0;  // 0 plain, 1 green
};

// The panel of the hold and deletion notices: title, body and buttons, the
// status under them. Gives the index of the button clicked, or -1. The
// name and "Signed in as" come from the notice's own group of texts.
int drawNoticeBox(homeScene& s, Game& g, Image& dst, RGBA frame, std::string_view title, std::string_view body,
                  const std::vector<noticeButton>& buttons, double extra,
                  bool (*press)(homeScene&, Image&, const noticeButton&, rect),
                  std::string_view texts = "scene_home") {
  // The height must agree with the steps of y below, and extra has to be 58 for each button. With
  // three body lines and two buttons it is 190 + 66 + 116 + 40 = 412: the buttons start at 250 and
  // 308 and the status at 366, with statusGrow adding the room its lines take.
  double hw = std::min(homeW, static_cast<double>(g.w));
  auto lines = wrap(body, 16, hw - 60);
  double n = static_cast<double>(lines.size());
  double h = 190 + 22 * n + extra + 40 + statusGrow(s.status, 1, hw);
  // A panel taller than the window stays 16 from the top, so the title remains visible and the
  // excess runs off the bottom.
  rect p{std::floor((g.w - hw) / 2), std::max(16.0, std::floor((g.h - h) / 2)), hw, h};
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, frame);
  const std::string group(texts);
  centred(dst, lang::T(group + ".quellmarch"), p, p.y + 26, 40, colGold);
  centred(dst, lang::T(group + ".signed_in_as_s", g.sess.Username), p, p.y + 92, 16, colDim);
  centred(dst, title, p, p.y + 126, 24, colBad);
  double y = p.y + 170;
  for (const auto& l : lines) {
    drawText(dst, l, p.x + 30, y, 16, colText);
    y += 22;
  }
  y += 14;
  int hit = -1;
  double lastTop = y;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    lastTop = y;
    // The press comes before the test of hit, because it also draws the button. Swapped round, the
    // buttons after a clicked one would be missing from that frame and from drawn.
    if (press(s, dst, buttons[i], {p.x + 30, y, hw - 60, 46}) && hit < 0) hit = static_cast<int>(i);
    y += 58;
  }
  if (!s.status.empty()) {
    double sy = lastTop + 58;
    for (const auto& l : wrap(s.status, 14, hw - 60)) {
      drawText(dst, l, p.x + 30, sy, 14, s.statusBad ? colBad : colDim);
      sy += 18;
    }
  }
  return hit;
}

// Disabled buttons are recorded as well, so a lookup by name finds them whether or not they can be
// pressed.
bool noticePress(homeScene& s, Image& dst, const noticeButton& b, rect r) {
  s.drawn.emplace_back(b.name, r);
  return b.kind == 1 ? greenButton(dst, r, b.label, b.enabled) : button(dst, r, b.label, b.enabled);
}

// The heading of the re-acceptance screen for what is owed.
std::string legalHeading(const auth::Account& me) {
  const auto& n = me.LegalNeeds;
  // One document is named only when nothing else is owed. Docs of just "privacy" names the privacy
  // policy, while "eula" together with the age confirmation gets the general heading, as does an
  // id that is not in the table.
  if (n && n->Docs.size() == 1 && !n->Age13) {
    static const std::pair<const char*, const char*> names[] = {{"tos", "scene_legal.terms_and_conditions"},
                                                                {"eula", "scene_legal.license_agreement"},
                                                                {"privacy", "scene_legal.privacy_policy"},
                                                                {"standards", "scene_legal.community_standards"}};
    for (auto [id, key] : names)
      if (n->Docs[0] == id) return lang::T("scene_home.our_s_has_been_updated", lang::T(key));
  }
  return lang::T("scene_home.our_terms_have_been_updated");
}

}  // namespace

bool homeScene::drawHold(Game& g, Image& dst) {
  std::vector<noticeButton> b = {{"recheck", lang::T("scene_home.check_again"), !busy && !loading},
                                 {"signout", lang::T("scene_home.sign_out"), !busy}};
  int hit = drawNoticeBox(*this, g, dst, colBad, lang::T("scene_home.your_account_is_on_hold"),
                          lang::T("scene_home.your_account_is_on_hold_while"), b, 58 * 2, noticePress);
  // Checking again keeps this scene and only asks for the record, so it does not count as a scene
  // change; signing out does.
  if (hit == 0) reload(g);
  if (hit == 1) g.signOut();
  return hit == 1;
}

bool homeScene::drawEmailHoldNotice(Game& g, Image& dst) {
  std::vector<noticeButton> b = {{"resolve", lang::T("scene_home.resolve_my_email_problem"), !busy && !loading},
                                 {"recheck", lang::T("scene_home.check_again"), !busy && !loading},
                                 {"signout", lang::T("scene_home.sign_out"), !busy}};
  std::string body = lang::T("scene_home.your_account_is_on_hold_because",
                             lang::T("scene_home.a_valid_email_address_must_be"));
  int hit = drawNoticeBox(*this, g, dst, colBad, lang::T("scene_home.your_account_is_on_hold"), body, b, 58 * 3,
                          noticePress);
  if (hit == 0) {
    // The record may carry no details, in which case the next scene gets an empty EmailHold.
    // Nothing of this scene is used after the switch.
    g.setScene(newEmailHoldScene(g.me.EmailHold ? *g.me.EmailHold : auth::EmailHold{}));
    return true;
  }
  if (hit == 1) reload(g);
  if (hit == 2) g.signOut();
  return hit == 2;
}

bool homeScene::drawDeletionNotice(Game& g, Image& dst) {
  std::string text = g.me.Deletion ? g.me.Deletion->Text : "";
  // A text of nothing but blanks counts as missing. Whichever text is chosen is then set into the
  // longer body sentence.
  if (trimmed(text).empty()) text = lang::T("scene_deletion.your_account_is_slated_for_deletion");
  // Quit waits for a cancel under way: its answer may be the player's way in.
  std::vector<noticeButton> b = {{"quit", lang::T("scene_deletion.quit"), !busy},
                                 {"cancel", lang::T("scene_deletion.cancel_deletion_and_login"), !busy && !loading, 1}};
  int hit = drawNoticeBox(*this, g, dst, colRed, lang::T("scene_deletion.your_account_is_slated_for_deletion_2"),
                          lang::T("scene_deletion.s_if_you_do_nothing_it_is", text), b, 116, noticePress,
                          "scene_deletion");
  // Neither button switches the scene here: Quit only raises a flag and the cancel runs in the
  // background, hence the constant false.
  if (hit == 0) g.quit = true;
  if (hit == 1) cancelDeletion(g);
  return false;
}

void homeScene::cancelDeletion(Game& g) {
  if (busy || loading) return;
  busy = true;
  status = lang::T("scene_deletion.cancelling");
  statusBad = false;
  // Copied before the work starts, so the request keeps the session it was asked for even if
  // g.sess changes meanwhile. The token is also what the completion compares.
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  inBackground<homeScene, std::expected<void, auth::Error>>(
      g, this, life,
      [login, token] {
        return auth::Client{login, clientVersion}.CancelDeletion(auth::Ctx::withTimeout(noticeRequestTimeout), token);
      },
      [token](Game& g, homeScene& s, std::expected<void, auth::Error> r) {
        // Cleared before the token check, so that an answer for an ended session still frees the
        // buttons although the rest of it is dropped.
        s.busy = false;
        if (g.sess.Token != token) return;
        if (!r) {
          // The notice stays with the failure: a reload would empty the
          // status line as soon as the unchanged account came back.
          s.status = lang::T("scene_deletion.could_not_cancel_the_deletion_s", friendly(r.error()));
          s.statusBad = true;
          return;
        }
        // Shown only until the reloaded account arrives, which empties the status line.
        s.status = lang::T("scene_deletion.the_deletion_was_cancelled_we_emailed");
        s.statusBad = false;
        s.reload(g);
      });
}

bool homeScene::drawLegalNeeded(Game& g, Image& dst) {
  // Made once and kept between drawings, since it holds the player's ticks and the loaded
  // documents. A successful acceptance drops it.
  if (!legal) {
    legal = std::make_unique<legalBox>();
    std::string login = g.sess.LoginURL;
    while (!login.empty() && login.back() == '/') login.pop_back();
    legal->load(g, login);
  }
  const auto& n = g.me.LegalNeeds;
  // The rows are worked out again at each drawing, so they follow a reloaded record. Index 3 is
  // the age row, which has no document id and is set from Age13 alone: "eula" plus the age
  // confirmation shows rows 1 and 3.
  if (n && (!n->Docs.empty() || n->Age13)) {
    legal->show = {false, false, false, n->Age13, false};
    static const char* ids[] = {"tos", "eula", "privacy", "", "standards"};
    for (const auto& d : n->Docs)
      for (int i = 0; i < 5; ++i)
        if (i != 3 && d == ids[i]) legal->show[i] = true;
  } else {
    // The record asks for acceptance without saying of what, so everything is asked.
    legal->show = {true, true, true, true, true};
  }
  // An open reader takes the whole window. Returning here keeps the rows and buttons beneath it
  // from being drawn or clicked.
  if (legal->reader.open) {
    legal->reader.draw(dst, g.w, g.h);
    return false;
  }
  double hw = std::min(homeW, static_cast<double>(g.w));
  // Follows the offsets used below. With rows 200 high and no status it is 558: Continue sits at
  // 414, Sign out at 472, and a status would start at 526.
  double h = 198 + legal->height(hw - 60) + 16 + 42 + 16 + 46 + 40 + statusGrow(status, 1, hw);
  rect p{std::floor((g.w - hw) / 2), std::max(8.0, std::floor((g.h - h) / 2)), hw, h};
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);
  centred(dst, lang::T("scene_home.quellmarch"), p, p.y + 26, 40, colGold);
  centred(dst, lang::T("scene_home.signed_in_as_s", g.sess.Username), p, p.y + 92, 16, colDim);
  centred(dst, legalHeading(g.me), p, p.y + 122, 22, colText);
  drawText(dst, lang::T("scene_home.please_read_and_accept_to_continue"), p.x + 30, p.y + 170, 15, colText);
  double y = legal->drawRows(dst, !busy, p.x + 30, p.y + 198, hw - 60) + 16;
  rect cont{p.x + 30, y, hw - 60, 42}, out{p.x + 30, y + 58, hw - 60, 42};
  drawn.emplace_back("continue", cont);
  drawn.emplace_back("signout", out);
  // The desk:: is needed because homeScene::button, the lookup by name, hides the drawing
  // function. An acceptance started here sets busy, so Sign out is already off when it is drawn
  // next.
  if (desk::button(dst, cont, lang::T("legalbox.continue"), legal->complete() && !busy)) acceptLegal(g);
  if (desk::button(dst, out, lang::T("scene_home.sign_out"), !busy)) {
    g.signOut();
    return true;
  }
  if (!status.empty()) {
    double sy = out.y + 54;
    for (const auto& l : wrap(status, 14, hw - 60)) {
      drawText(dst, l, p.x + 30, sy, 14, statusBad ? colBad : colDim);
      sy += 18;
    }
  }
  return false;
}

void homeScene::acceptLegal(Game& g) {
  // Checks again what the Continue button checked, so a direct call cannot send a second or
  // incomplete acceptance.
  if (busy || !legal || !legal->complete()) return;
  busy = true;
  status = lang::T("scene_home.saving_your_acceptance");
  statusBad = false;
  auth::LegalAccept a = legal->accept();
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  inBackground<homeScene, std::expected<void, auth::Error>>(
      g, this, life,
      [login, token, a] {
        return auth::Client{login, clientVersion}.AcceptLegal(auth::Ctx::withTimeout(noticeRequestTimeout), token, a);
      },
      [token](Game& g, homeScene& s, std::expected<void, auth::Error> r) {
        s.busy = false;
        if (g.sess.Token != token) return;
        // On failure the box stays with its ticks, and the player can press Continue again without
        // ticking anew.
        if (!r) {
          s.status = lang::T("scene_home.your_acceptance_could_not_be_saved", friendly(r.error()));
          s.statusBad = true;
          return;
        }
        s.legal.reset();
        s.status.clear();
        s.statusBad = false;
        s.reload(g);
      });
}

void legalNeeded(Game& g) {
  if (!g.testPlay.empty() || !g.cfg.ShotDir.empty() || g.sess.Token.empty()) return;
  // Zero means it has not acted yet. After acting at time t, a refusal at t + 4999 is ignored and
  // one at t + 5000 acts again.
  if (g.legalAt != 0 && startClock() - g.legalAt < legalQuietMs) return;
  // Leaves legalAt alone, so a refusal ignored on these scenes does not start the quiet time.
  if (g.sceneIs("updateScene") || g.sceneIs("loginScene") || g.sceneIs("resumeScene")) return;
  if (auto* home = dynamic_cast<homeScene*>(g.current.get())) {
    g.legalAt = startClock();
    // Set ahead of the answer so the terms can show at once; the reloaded record then has the last
    // word. ID 0 means no account is loaded, and there is no record to mark.
    if (g.me.ID != 0) g.me.LegalNeeded = true;
    home->reload(g);
    return;
  }
  // The world is closed while its scene is still the current one. closePlay is a hook that may be
  // unset.
  if (g.sceneIs("playScene") && closePlay) closePlay(g);
  g.legalAt = startClock();
  g.setScene(newHomeScene(g));
}

// Captures the UI handle rather than g and only posts, because legalNeeded changes scenes and has
// to run on the UI thread, wherever the refusal was noticed.
void installLegalHook(Game& g) {
  setLegalHook([ui = g.ui()] { ui.post([](Game& g) { legalNeeded(g); }); });
}

}  // namespace qm::desk
