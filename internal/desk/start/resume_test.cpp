#include "internal/desk/start/resume.h"

#include "core/auth/client.h"
#include "core/auth/device.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using testing::signInTest;

class resumeTest : public signInTest {
 protected:
  // grace signs in on this computer with "Remember this device".
  auth::Saved rememberGrace() {
    auth::Client c{url(), clientVersion};
    auto dev = auth::ThisDevice();
    auto s = c.LoginWith(ctx(), "grace", testing::kGracePassword, graceCode(), &dev);
    EXPECT_TRUE(s) << (s ? "" : s.error().text());
    auth::Saved saved{url(), s ? s->Token : "", "grace", s ? s->DeviceRememberedUntil : 0};
    EXPECT_TRUE(saved.Save(g.cfg.StateDir));
    return saved;
  }
  void resume(const auth::Saved& s) {
    g.sess = {url(), "", ""};
    g.setScene(newResumeScene(g, s));
  }
};

// A remembered device resumes to home with the account record; the scene
// greets the saved user while it waits, and the note a failed optional update
// left stays for home.
TEST_F(resumeTest, RememberedDeviceResumesToHome) {
  auto saved = rememberGrace();
  const std::string updateNote = lang::T("scene_update.s_the_game_goes_on_with_the", "The download failed.");
  g.note = updateNote;
  resume(saved);
  shot("resume");
  EXPECT_GT(inked({W / 2.0 - 150, (H - 220) / 2.0 + 110, 300, 22}), 100) << "Signing you in as grace...";
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(g.sess.Token, saved.Token);
  EXPECT_EQ(g.sess.Username, "grace");
  EXPECT_EQ(g.me.Username, "grace");
  EXPECT_TRUE(savedHere());
  EXPECT_EQ(g.note, updateNote);
}

// Past the days the code is skipped, the resume asks for the code: a wrong
// one ends the saved sign-in; the right one resumes.
TEST_F(resumeTest, TheCodeStepEndsOrResumesTheSavedSignIn) {
  auto saved = rememberGrace();
  advanceClock(8LL * 24 * 3600 * 1000);
  resume(saved);
  ASSERT_TRUE(waitFor("formScene"));
  EXPECT_EQ(kit.focus, resumeCodeID);
  enter();
  EXPECT_EQ(dynamic_cast<formScene&>(*g.current).status, lang::T("scene_resume.type_the_code_from_the_app"));
  kit.setValue(resumeCodeID, "000000");
  enter();
  ASSERT_TRUE(waitFor("loginScene"));
  EXPECT_FALSE(savedHere());
  EXPECT_EQ(login().status, lang::T("scene_resume.that_code_was_not_right_so"));
  EXPECT_TRUE(login().statusBad);
  EXPECT_TRUE(g.sess.Token.empty());
  shot("resume-ended");
  g.retired.clear();
  EXPECT_EQ(kit.fields.count(resumeCodeID), 0u) << "the code went with its screen";

  saved = rememberGrace();
  advanceClock(8LL * 24 * 3600 * 1000);
  g.note = "An update note.";
  resume(saved);
  ASSERT_TRUE(waitFor("formScene"));
  kit.setValue(resumeCodeID, graceCode());
  shot("resume-code");
  enter();
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(g.note, "An update note.") << "the code step keeps it too";
  EXPECT_EQ(g.me.Username, "grace");
  EXPECT_EQ(g.sess.Token, saved.Token);
  EXPECT_TRUE(savedHere());
}

// "Not grace? Sign out" (here Escape) ends the saved session at the server
// and here, and opens the sign-in scene.
TEST_F(resumeTest, SignOutFromTheCodeStep) {
  auto saved = rememberGrace();
  advanceClock(8LL * 24 * 3600 * 1000);
  resume(saved);
  ASSERT_TRUE(waitFor("formScene"));
  EXPECT_EQ(dynamic_cast<formScene&>(*g.current).cancel, lang::T("scene_resume.not_s_sign_out", "grace"));
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  frame();
  keyJustHook = engine::isKeyJustPressed;
  ASSERT_TRUE(g.sceneIs("loginScene"));
  EXPECT_FALSE(savedHere());
  EXPECT_TRUE(g.sess.Token.empty());
  EXPECT_TRUE(drainUntil([&] { return requestsTo("POST", "/api/logout").size() == 1; }));
}

// A refused saved sign-in is deleted; an unreachable server keeps it and says
// why; either way the sign-in scene opens on the saved server.
TEST_F(resumeTest, RefusalDeletesAndNoNetworkKeeps) {
  auto saved = rememberGrace();
  script({{"path", "/api/session/resume"},
          {"answer", {{"status", 401}, {"body", {{"error", "device_not_verified"}, {"message", "no"}}}}}});
  resume(saved);
  ASSERT_TRUE(waitFor("loginScene"));
  EXPECT_FALSE(savedHere());
  EXPECT_EQ(login().status, lang::T("scene_resume.your_saved_sign_in_could_not"));

  // A port nobody listens on: the peer, stopped.
  auth::Saved offline = saved;
  ASSERT_TRUE(offline.Save(g.cfg.StateDir));
  peer_->stop();
  resume(offline);
  ASSERT_TRUE(waitFor("loginScene"));
  EXPECT_TRUE(savedHere()) << "the next start tries again";
  EXPECT_TRUE(login().statusBad);
  EXPECT_EQ(login().status, lang::T("scene_resume.could_not_reach_the_server_to",
                                    lang::T("scene_login.could_not_reach_the_server_s_check",
                                            "the server is not answering")));
  EXPECT_EQ(kit.value(loginServerID), url());
  shot("resume-offline");
}

}  // namespace
}  // namespace qm::desk
