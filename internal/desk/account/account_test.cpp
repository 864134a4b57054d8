#include "internal/desk/account/account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/standards.h"
#include "core/game/errors.h"
#include "internal/desk/account/devices.h"
#include "internal/desk/account/forms.h"
#include "internal/desk/account/persona.h"
#include "internal/desk/account/referral.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

// The footer's links fill rows in order and break where the next would
// pass the width; a link wider than the width still gets its row.
TEST(legalFooter, RowsBreakByWidth) {
  auto links = legalFooterLinks();
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[3].url, "");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(links[i].url.starts_with("https://")) << links[i].url;
  std::vector<double> w;
  for (const auto& l : links) w.push_back(textWidth(l.text, 14));
  double all = w[0] + w[1] + w[2] + w[3] + 3 * 22;
  using rows = std::vector<std::vector<int>>;
  EXPECT_EQ(legalFooterRows(all), (rows{{0, 1, 2, 3}}));
  EXPECT_EQ(legalFooterRows(all - 1), (rows{{0, 1, 2}, {3}}));
  auto two = legalFooterRows(w[0] + 22 + w[1]);
  ASSERT_GE(two.size(), 2u);
  EXPECT_EQ(two[0], (std::vector<int>{0, 1}));
  EXPECT_EQ(two[1][0], 2);
  EXPECT_EQ(legalFooterRows(1), (rows{{0}, {1}, {2}, {3}}));
  EXPECT_EQ(legalFooterHeight(all), 22 + 18 + 12);
  EXPECT_EQ(legalFooterHeight(1), 4 * 22 + 18 + 12);
}

// A click on any footer link is the link's: it opens the document or the
// reader and is consumed; a click beside the links is left to others.
class legalFooterTest : public testing::kitTest {};

TEST_F(legalFooterTest, ALinksClickIsConsumed) {
  std::vector<std::string> opened;
  openURL = [&](const std::string& a) { opened.push_back(a); };
  const double w = 1000, h = 200;
  Image dst = canvas(int(w), int(h));
  auto links = legalFooterLinks();
  auto rows = legalFooterRows(w - 60);
  ASSERT_EQ(rows.size(), 1u);
  double rw = 22.0 * double(links.size() - 1);
  for (auto& l : links) rw += textWidth(l.text, 14);
  const double y = h - (22 + 18 + 12) + 6 + 12 + 8;
  struct Case {
    int link;  // -1: beside the links
    bool consumed, reader;
    std::size_t opened;
  };
  for (auto c : {Case{0, true, false, 1}, Case{3, true, true, 1}, Case{-1, false, false, 1}}) {
    SCOPED_TRACE(c.link);
    standardsReader reader;
    double x = std::floor((w - rw) / 2) - 10;
    for (int i = 0; i < c.link; ++i) x += textWidth(links[i].text, 14) + 22;
    if (c.link >= 0) x += 14;
    kit.consumed = false;
    clickAt(int(x), int(y));
    drawLegalFooter(dst, reader, 0, 0, w, h);
    EXPECT_EQ(kit.consumed, c.consumed);
    EXPECT_EQ(reader.open, c.reader);
    EXPECT_EQ(opened.size(), c.opened);
    kit.consumed = false;
    pendingClick = {};
  }
  openURL = openURLDefault;
}

class accountTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installAccountHooks();
  }
  void TearDown() override {
    openOptions = nullptr;
    openAccountSettings = nullptr;
    startTwoFactorForm = disableTwoFactorForm = changePasswordForm = changeEmailForm = nullptr;
    openReferrals = openDevices = nullptr;
    signInTest::TearDown();
  }
  homeScene& home() { return dynamic_cast<homeScene&>(*g.current); }
  void goHome() {
    signIn("ada", testing::kAdaPassword);
    g.setScene(newHomeScene(g));
    ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
    frame();
  }
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
};

TEST_F(accountTest, OptionsOpenAndReturn) {
  goHome();
  clickIn(home().button("options"));
  ASSERT_TRUE(g.sceneIs("optionsScene"));
  clickIn(dynamic_cast<optionsScene&>(*g.current).back(g));
  ASSERT_TRUE(g.sceneIs("homeScene"));
  ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
  frame();
  clickIn(home().button("options"));
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));
}

// An open drop-down takes the first Escape; the second leaves. A list left
// open when the screen goes is closed the next time the options appear.
TEST_F(accountTest, EscapeClosesAnOpenDropDownFirst) {
  goHome();
  clickIn(home().button("options"));
  ASSERT_TRUE(g.sceneIs("optionsScene"));
  dynamic_cast<optionsScene&>(*g.current).page = "graphics";
  kit.open["opt.res"] = true;  // as a click on its head leaves it
  frame();
  ASSERT_EQ(dropID, "opt.res") << "the screen's list is open and drawn";
  shot("options-dropdown");
  escape();
  EXPECT_TRUE(g.sceneIs("optionsScene")) << "the first Escape closes the list only";
  EXPECT_FALSE(kit.open["opt.res"]);
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));

  ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
  frame();
  clickIn(home().button("options"));
  dynamic_cast<optionsScene&>(*g.current).page = "graphics";
  kit.open["opt.res"] = true;
  frame();
  g.setScene(newHomeScene(g));  // any way out that is not a click or Escape
  ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
  frame();
  clickIn(home().button("options"));
  ASSERT_TRUE(g.sceneIs("optionsScene"));
  dynamic_cast<optionsScene&>(*g.current).page = "graphics";
  frame();
  EXPECT_FALSE(kit.open["opt.res"]) << "the list did not outlive its screen";
  dropOverlays.clear();
}

// Account settings loads the account, then shows the footer; its standards
// link opens the reader at the top, Escape closes only the reader.
TEST_F(accountTest, AccountSettingsShowsTheFooterAndItsReader) {
  goHome();
  clickIn(home().button("account"));
  ASSERT_TRUE(g.sceneIs("accountScene"));
  auto& a = dynamic_cast<accountScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !a.loading; }));
  ASSERT_TRUE(a.acct);
  frame();
  shot("account-footer");
  rect p = a.panel(g);
  auto rows = legalFooterRows(p.w - 60);
  ASSERT_FALSE(rows.empty());
  // The standards link ends the last row: find its left edge.
  auto links = legalFooterLinks();
  const auto& last = rows.back();
  double rw = 22.0 * static_cast<double>(last.size() - 1);
  for (int i : last) rw += textWidth(links[i].text, 14);
  double n = static_cast<double>(rows.size());
  double x = p.x + std::floor((p.w - rw) / 2) + rw - textWidth(links[3].text, 14) + 4;
  double y = p.y + p.h - (22 * n + 18 + 12) + 6 + 12 + 22 * (n - 1) + 8;
  kit.scroll("standards.reader").y = 300;
  frame(static_cast<int>(x), static_cast<int>(y));
  ASSERT_TRUE(a.reader.open);
  EXPECT_EQ(kit.scroll("standards.reader").y, 0);
  escape();
  EXPECT_FALSE(a.reader.open);
  EXPECT_TRUE(g.sceneIs("accountScene"));
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));

  // A narrow window: the links break into rows and the rule moves up.
  g.w = 300;
  screen = canvas(300, H);
  g.setScene(newAccountScene(g));
  auto& narrow = dynamic_cast<accountScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !narrow.loading; }));
  frame();
  EXPECT_GE(legalFooterRows(narrow.panel(g).w - 60).size(), 2u);
  shot("account-footer-narrow");
}

// A record that arrives after the session ended is not shown.
TEST_F(accountTest, ALateLoadForAnotherSessionIsDropped) {
  signIn("ada", testing::kAdaPassword);
  g.setScene(newAccountScene(g));
  auto& a = dynamic_cast<accountScene&>(*g.current);
  g.sess.Token = "someone else";
  ASSERT_TRUE(drainUntil([&] { return !a.loading; }));
  EXPECT_FALSE(a.acct);
  EXPECT_EQ(g.me.ID, 0u);
}


// ---- the account settings' rows and buttons ----

auth::Account plainAccount() {
  auth::Account a;
  a.ID = 1001;
  a.Username = "ada";
  a.Email = "ada@example.test";
  a.Verified = true;
  return a;
}

std::vector<std::string> idsOf(const std::vector<accountScene::columnButton>& bs) {
  std::vector<std::string> out;
  for (auto& b : bs) out.push_back(b.id + (b.enabled ? "" : "-"));
  return out;
}

// The column per kind of account: which buttons show, in order, and which
// are usable ("-" marks a disabled one). Every target is set here, so only
// the account's state disables a button.
class accountColumn : public testing::kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    auto go = [](Game&) {};
    startTwoFactorForm = disableTwoFactorForm = changePasswordForm = changeEmailForm = addPasswordConfirm = go;
    startTwoFactorGoogle = disableTwoFactorGoogle = go;
    personaForm = openDevices = openReferrals = openVacation = go;
    googleButtonAction = [](Game&, accountScene&) {};
  }
  void TearDown() override {
    startTwoFactorForm = disableTwoFactorForm = changePasswordForm = changeEmailForm = addPasswordConfirm = nullptr;
    startTwoFactorGoogle = disableTwoFactorGoogle = nullptr;
    personaForm = openDevices = openReferrals = openVacation = nullptr;
    googleButtonAction = nullptr;
    kitTest::TearDown();
  }
};

TEST_F(accountColumn, ButtonsPerKindOfAccount) {
  using ids = std::vector<std::string>;
  const ids tail{"devices", "referral", "vacation", "back"};
  auto with = [&](ids head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  auto locked = plainAccount();
  locked.TwoFactorRequired = true;
  auto roleLocked = plainAccount();
  roleLocked.TwoFactor = true;
  roleLocked.TwoFactorLockedBy = "role";
  auto otherLock = roleLocked;
  otherLock.TwoFactorLockedBy = "policy";
  auto googleOnly = plainAccount();
  googleOnly.Google = auth::GoogleInfo{.Email = "gwen@gmail.example"};
  auto linked = plainAccount();
  linked.Google = auth::GoogleInfo{.Email = "ada@gmail.example", .HasPassword = true};
  auto superA = plainAccount();
  superA.Roles.SuperAdmin = true;
  struct columnCase {
    const char* name;
    auth::Account a;
    bool google, personaIn;
    ids want;
  };
  for (const columnCase& c : {
           columnCase{"plain", plainAccount(), false, false, with({"2fa", "password", "email"})},
           {"plain, Google offered", plainAccount(), true, false, with({"2fa", "password", "email", "google"})},
           {"locked", locked, true, false, with({"2fa", "google"})},
           {"locked by role", roleLocked, false, false, with({"2fa-", "password", "email"})},
           {"locked by another", otherLock, false, false, with({"2fa-", "password", "email"})},
           {"Google-only", googleOnly, true, false, with({"2fa", "add_password"})},
           {"linked with a password", linked, true, false, with({"2fa", "password", "email", "google"})},
           {"super, persona unknown", superA, false, false, with({"2fa", "password", "email"})},
           {"super, no persona", superA, true, true, with({"2fa", "password", "email", "google", "persona"})},
       }) {
    accountScene s;
    s.google = c.google;
    s.personaIn = c.personaIn;
    EXPECT_EQ(idsOf(s.buttons(&c.a)), c.want) << c.name;
    s.loading = true;
    for (auto& b : s.buttons(&c.a)) EXPECT_EQ(b.enabled, b.id == "back") << c.name << " " << b.id << " while loading";
  }
  // A link that waits turns the Google button into its cancel.
  accountScene s;
  s.gCancel = [] {};
  auto a = plainAccount();
  EXPECT_EQ(s.googleButtonLabel(&a), "Cancel the Google link");
  EXPECT_EQ(s.googleButtonLabel(nullptr), "");
  // A target not built yet leaves its button shown but disabled.
  openVacation = nullptr;
  s.gCancel = nullptr;
  EXPECT_EQ(idsOf(s.buttons(&a)).back(), "back");
  EXPECT_EQ(idsOf(s.buttons(&a))[3], "devices");
  EXPECT_EQ(idsOf(s.buttons(&a))[5], "vacation-");
}

TEST_F(accountColumn, NotesSayWhyTwoFactorStays) {
  auto a = plainAccount();
  a.TwoFactor = true;
  struct noteCase {
    const char* by;
    std::string want;
  };
  for (const noteCase& c : {noteCase{"role", "You cannot turn off two-factor login because of your role: staff accounts must keep it on."},
                            {"admin", "You cannot turn off two-factor login: an administrator requires it for your account."},
                            {"policy", ""},
                            {"", ""}}) {
    a.TwoFactorLockedBy = c.by;
    EXPECT_EQ(twoFactorLockNote(&a), c.want) << c.by;
  }
  a.TwoFactor = false;
  a.TwoFactorLockedBy = "role";
  EXPECT_EQ(twoFactorLockNote(&a), "") << "only while two-factor login is on";
  EXPECT_EQ(twoFactorLockNote(nullptr), "");
  EXPECT_TRUE(accountNotes(nullptr, true, 500).empty());
  a.TwoFactorRequired = true;
  auto notes = accountNotes(&a, accountLocked(a), 300);
  ASSERT_GE(notes.size(), 2u) << "the requirement wraps at 300 px";
  for (auto& n : notes) EXPECT_EQ(n.colour, colBad);
}

// The panel on a window, drawn for records set by hand (no server).
class accountPanel : public testing::signInTest {
 protected:
  void TearDown() override {
    g.me = {};
    signInTest::TearDown();
  }
  accountScene& openWith(const auth::Account& a, bool google = false) {
    g.me = a;
    auto s = std::make_unique<accountScene>();
    s->acct = a;
    s->google = google;
    auto& ref = *s;
    g.setScene(std::move(s));
    return ref;
  }
  void picture(const char* name) {
    frame();
    testing::saveShot(screen, std::string("account/") + name);
  }
};

TEST_F(accountPanel, HeightsRowsAndPictures) {
  g.w = W, g.h = H;
  // Plain, Google not offered: 7 buttons; 150 + 54 × 7 + 70, the deletion
  // section's 78 and the footer.
  auto& plain = openWith(plainAccount());
  const double foot = legalFooterHeight(560 - 60) + 78;
  EXPECT_DOUBLE_EQ(plain.panel(g).h, 150 + 54 * 7 + 70 + foot);
  EXPECT_DOUBLE_EQ(plain.panel(g).x, (W - 560) / 2);
  EXPECT_DOUBLE_EQ(plain.mailRect(g).x, plain.panel(g).x + 560 - 78);
  picture("account-plain");

  auto locked = plainAccount();
  locked.TwoFactorRequired = true;
  locked.Verified = false;
  auto& l = openWith(locked);
  const double notes = 18 * double(accountNotes(&locked, true, 500).size()) + 8;
  EXPECT_DOUBLE_EQ(l.panel(g).h, 150 + 54 * 5 + 70 + notes + foot);
  picture("account-locked");

  auto gonly = plainAccount();
  gonly.Username = "gwen";
  gonly.Google = auth::GoogleInfo{.Email = "gwen@gmail.example", .PendingEmail = "gwen.new@gmail.example"};
  auto& go = openWith(gonly, true);
  EXPECT_DOUBLE_EQ(go.panel(g).h, 150 + 54 * 6 + 70 + 26 + 26 + foot) << "six buttons and two Google rows";
  picture("account-google-only");

  // A super administrator whose persona lookup answered none, on a window
  // lower than the panel: the top stays at 16.
  auto sup = plainAccount();
  sup.Username = "mira";
  sup.Roles.SuperAdmin = true;
  g.h = 600;
  screen = canvas(W, 600);
  auto& su = openWith(sup, true);
  su.personaIn = true;
  EXPECT_DOUBLE_EQ(su.panel(g).y, 16);
  EXPECT_DOUBLE_EQ(su.panel(g).h, 150 + 54 * 9 + 70 + 26 + foot);
  const rect persona = su.buttonRect(g, "persona"), google = su.buttonRect(g, "google"),
             devices = su.buttonRect(g, "devices");
  EXPECT_DOUBLE_EQ(persona.y, google.y + 54);
  EXPECT_DOUBLE_EQ(devices.y, persona.y + 54);
  picture("account-super");
  g.h = H;
  screen = canvas(W, H);
}

// A set-up picture that does not read leaves the key alone, with the intro
// that says to type it.
TEST_F(accountPanel, KeyOnlyWhenThePictureDoesNotRead) {
  auth::TwoFactorSetup setup{.Secret = "JBSWY3DPEHPK3PXP", .QRSVG = "<svg viewBox=\"0 0 12 12\"></svg>"};
  g.setScene(forms::confirmTwoFactorForm(g, plainAccount(), setup));
  auto& f = dynamic_cast<formScene&>(*g.current);
  EXPECT_FALSE(f.qr);
  EXPECT_EQ(f.secret, "JBSWY3DPEHPK3PXP");
  EXPECT_EQ(f.intro, "Open an authenticator app, add an account by typing the key shown below, then type the 6-digit code the app shows.");
  picture("form-2fa-key-only");
  // Cancel drops the key and goes back to account settings.
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  frame();
  keyJustHook = engine::isKeyJustPressed;
  EXPECT_TRUE(g.sceneIs("accountScene"));
}

// Against the peer: ada's record and the offer of Google sign-in arrive and
// replace the hub's copy; mira's persona lookup names wanderer; a server
// that does not answer leaves the dim failure in place of the rows.
TEST_F(accountTest, AccountSettingsLoadsTheAccountGoogleAndThePersona) {
  signIn("ada", testing::kAdaPassword);
  g.me = {};
  g.setScene(newAccountScene(g));
  auto* a = &dynamic_cast<accountScene&>(*g.current);
  frame();
  EXPECT_FALSE(a->acct);
  ASSERT_TRUE(drainUntil([&] { return !a->loading; }));
  ASSERT_TRUE(a->acct);
  EXPECT_EQ(g.me.Username, "ada");
  EXPECT_TRUE(a->google) << "the peer offers Google sign-in";
  EXPECT_FALSE(a->personaIn) << "ada is no super administrator";
  EXPECT_EQ(idsOf(a->buttons(a->shown(g)))[3], "google") << "the link is offered";

  signIn("mira", testing::kMiraPassword);
  g.setScene(newAccountScene(g));
  a = &dynamic_cast<accountScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !a->loading && a->personaIn; }));
  ASSERT_TRUE(a->persona);
  EXPECT_EQ(a->persona->Username, "wanderer");
  frame();
  shot("account/account-super-peer");

  // Escape goes home; the mail button opens the mailbox, whose back is a new account scene.
  g.setScene(newAccountScene(g));
  a = &dynamic_cast<accountScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !a->loading; }));
  frame();
  clickIn(a->mailRect(g));
  ASSERT_TRUE(g.sceneIs("mailboxScene"));

  g.me = {};
  g.sess.LoginURL = "http://127.0.0.1:1";
  g.setScene(newAccountScene(g));
  a = &dynamic_cast<accountScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !a->loading; }));
  EXPECT_TRUE(a->statusBad);
  EXPECT_TRUE(a->status.starts_with("Could not load your account: ")) << a->status;
  EXPECT_FALSE(a->google);
  shot("account/account-failed");
  clickIn(a->back(g));
  EXPECT_TRUE(g.sceneIs("homeScene"));
}


// ---- the two-factor, password and e-mail forms against the peer ----

class accountForms : public accountTest {
 protected:
  formScene& form() { return dynamic_cast<formScene&>(*g.current); }
  // Types the values into the form's boxes in order and submits with Enter.
  void submit(std::vector<std::string> values) {
    auto& f = form();
    for (size_t i = 0; i < values.size(); ++i) kit.setValue(f.fields[i].id, values[i]);
    enter();
    drainUntil([&] { return !g.sceneIs("formScene") || !form().busy; });
  }
  std::string codeFor(const std::string& secret) {
    auto key = qm::peer::unbase32(secret);
    return qm::peer::totpAt(*key, peer_->nowMs() / 30000);
  }
  void picture(const char* name) {
    frame();
    testing::saveShot(screen, std::string("account/") + name);
  }
  void fresh() {
    auto me = client_.Me(ctx(), g.sess.Token);
    ASSERT_TRUE(me);
    g.me = *me;
  }
};

TEST_F(accountForms, TwoFactorOnAndOff) {
  signIn("ada", testing::kAdaPassword);
  fresh();
  startTwoFactorForm(g);
  ASSERT_EQ(form().title, "Turn on two-factor login");
  submit({""});
  EXPECT_EQ(form().status, "Enter your password.");
  EXPECT_TRUE(form().bad);
  submit({"not her password"});
  EXPECT_EQ(form().status, "That password is not right.");
  picture("form-error");
  submit({testing::kAdaPassword});
  ASSERT_EQ(form().title, "Scan this in your authenticator app");
  ASSERT_FALSE(form().secret.empty());
  EXPECT_TRUE(form().qr) << "the peer's picture reads";
  picture("form-2fa-qr");
  const std::string secret = form().secret;
  submit({"   "});
  EXPECT_EQ(form().status, "Type the code from the app.");
  submit({"  " + codeFor(secret) + " "});
  ASSERT_EQ(form().title, "Two-factor login is on");
  EXPECT_FALSE(form().lines.empty());
  EXPECT_TRUE(form().submit.empty());
  picture("form-recovery");
  enter();
  EXPECT_TRUE(g.sceneIs("formScene")) << "no submit button: Enter does nothing";
  clickIn(form().layout(g).second);
  ASSERT_TRUE(g.sceneIs("accountScene"));
  fresh();
  EXPECT_TRUE(g.me.TwoFactor);

  // With two-factor on, the password form asks for the code first and refuses without it.
  changePasswordForm(g);
  ASSERT_EQ(form().fields.size(), 4u);
  EXPECT_EQ(form().fields[0].label, "Code from the app (required)");
  submit({"", testing::kAdaPassword, "a brand new phrase", "a brand new phrase"});
  EXPECT_EQ(form().status, "Verify with the code from your authenticator app first.");
  picture("form-password-2fa");

  // The code that turned it on is spent: the next one comes 30 s later.
  advanceClock(30000);
  disableTwoFactorForm(g);
  submit({codeFor(secret), ""});
  EXPECT_EQ(form().status, "Enter the code and your password.");
  submit({" " + codeFor(secret), testing::kAdaPassword});
  EXPECT_EQ(form().status, "Two-factor login is off.");
  EXPECT_FALSE(form().bad);
  EXPECT_TRUE(form().fields.empty());
  EXPECT_TRUE(form().submit.empty());
  fresh();
  EXPECT_FALSE(g.me.TwoFactor);
}

TEST_F(accountForms, PasswordAndEmailChecksThenChanges) {
  signIn("ada", testing::kAdaPassword);
  fresh();
  changePasswordForm(g);
  ASSERT_EQ(form().fields.size(), 3u) << "no code box without two-factor login";
  struct checkCase {
    std::vector<std::string> in;
    const char* want;
  };
  for (const checkCase& c : {checkCase{{"", "x", "x"}, "Fill in the current and the new password."},
                             {{testing::kAdaPassword, "one new phrase", "another phrase"}, "The two new passwords are not the same."},
                             {{testing::kAdaPassword, testing::kAdaPassword, testing::kAdaPassword},
                              "The new password is the same as the old one."},
                             {{testing::kAdaPassword, "short", "short"}, "password must be 8-128 characters"}}) {
    submit(c.in);
    EXPECT_EQ(form().status, c.want);
    EXPECT_TRUE(form().bad);
  }
  // Blanks around a password are part of it.
  submit({testing::kAdaPassword, " a phrase with blanks ", " a phrase with blanks "});
  EXPECT_EQ(form().status, "Your password is changed. Your other sessions were signed out.");
  EXPECT_TRUE(form().fields.empty());
  picture("form-done");
  auto again = client_.LoginWith(ctx(), "ada", " a phrase with blanks ", "", nullptr);
  EXPECT_TRUE(again) << "the new password signs in as typed";

  changeEmailForm(g);
  ASSERT_EQ(form().fields.size(), 2u);
  submit({" a phrase with blanks ", "ada.example.test"});
  EXPECT_EQ(form().status, "That does not look like an email address.");
  submit({"", "ada@new.example"});
  EXPECT_EQ(form().status, "Enter your password and the new email address.");
  submit({" a phrase with blanks ", "  ada@new.example  "});
  EXPECT_EQ(form().status, "We sent a link to ada@new.example. Open it to finish; until then your address is unchanged.");
  EXPECT_FALSE(form().bad);
  escape();
  EXPECT_TRUE(g.sceneIs("accountScene"));
}


// ---- referral rewards ----

TEST(referralStatus, PaidWinsOverMet) {
  struct statusCase {
    bool met, paid;
    const char* text;
    RGBA colour;
  };
  for (const statusCase& c : {statusCase{false, false, "Not there yet", colDim},
                              {true, false, "Targets met, the reward is on its way", colGold},
                              {true, true, "Targets met, reward paid", colGood},
                              {false, true, "Targets met, reward paid", colGood}}) {
    auto [text, colour] = referralStatus({.Username = "x", .Met = c.met, .Paid = c.paid});
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(colour, c.colour);
  }
}

// ada's record from the peer, first with her list emptied; a click on the
// box copies the whole link. Then ada's seven rows: five show, the
// wheel moves whole rows and stops at the last.
TEST_F(accountTest, ReferralsLoadCopyAndScroll) {
  signIn("ada", testing::kAdaPassword);
  openReferrals(g);
  auto& r = dynamic_cast<referralScene&>(*g.current);
  frame();
  ASSERT_TRUE(drainUntil([&] { return !r.loading; }));
  ASSERT_TRUE(r.view) << r.status;
  EXPECT_EQ(r.view->Code, "QM1001");
  ASSERT_EQ(r.view->Referrals.size(), 7u) << "ada's seven from the fixture";
  const auto seven = r.view->Referrals;
  r.view->Referrals.clear();
  std::string copied;
  auto keep = clipSet;
  clipSet = [&](std::string_view t) { copied = t; };
  frame();
  const double empty = r.panel(g).h;
  clickIn(r.linkBox);
  EXPECT_EQ(copied, r.view->Link);
  EXPECT_EQ(r.status, "The link is copied to your clipboard.");
  frame();
  // The message adds its line; the empty list keeps room for one row.
  EXPECT_DOUBLE_EQ(r.panel(g).h, empty + 18);
  r.view->Link = "https://quellmarch.example/r/" + std::string(200, 'a');
  frame();
  clickIn(r.linkBox);
  EXPECT_EQ(copied, r.view->Link) << "cut on the screen, whole on the clipboard";
  clipSet = keep;

  r.view->Referrals = seven;
  r.view->Link = "https://quellmarch.example/r/QM1001";
  frame();
  EXPECT_DOUBLE_EQ(r.panel(g).h, empty + 18 + 4 * 46) << "five rows";
  auto wheel = [&](double notches) {
    engine::simulateWheel(0, notches);
    testing::tick([&] { frame(); });
    testing::tick([] {});  // the wheel is read per tick
    frame();               // the new first row is clamped while drawing
    return r.scroll;
  };
  EXPECT_EQ(wheel(-1), 1);
  EXPECT_EQ(wheel(-3), 2) << "never past the last row";
  EXPECT_EQ(wheel(5), 0);
  shot("account/referral");
  escape();
  EXPECT_TRUE(g.sceneIs("accountScene"));
}

// ---- remembered devices ----

// ada's six other sign-ins and this one: six cards and the range under
// them, the wheel moving one entry and never past the last. An unnamed
// entry is logged off through its form and the list comes back fresh;
// then this device is, and the program is signed out at the sign-in
// scene with no saved sign-in left.
TEST_F(accountTest, DevicesListForgetAndSignOutHere) {
  signIn("ada", testing::kAdaPassword);
  g.h = 900;  // room for all six cards
  screen = canvas(W, 900);
  openDevices(g);
  auto* d = &dynamic_cast<devicesScene&>(*g.current);
  frame();
  ASSERT_TRUE(drainUntil([&] { return !d->loading; }));
  ASSERT_EQ(d->list.size(), 7u) << d->status;
  EXPECT_EQ(std::count_if(d->list.begin(), d->list.end(), [](const auto& e) { return e.Current; }), 1);
  frame();
  const double oneCard = d->panel(g).h - 5 * 94;
  auto wheel = [&](double notches) {
    engine::simulateWheel(0, notches);
    testing::tick([&] { frame(); });
    testing::tick([] {});
    frame();
    return d->scroll;
  };
  shot("account/devices-seven");
  EXPECT_EQ(wheel(-1), 1);
  EXPECT_EQ(wheel(-2), 1) << "never past the last entry";
  EXPECT_EQ(wheel(1), 0);

  // A 720 px window holds fewer cards, and Back stays on it.
  g.h = H;
  screen = canvas(W, H);
  frame();
  EXPECT_LE(d->back(g).y + d->back(g).h, H - 16);
  EXPECT_GE(d->panel(g).y, 16);
  shot("account/devices-720");
  EXPECT_EQ(wheel(-9), 7 - int((d->panel(g).h - oneCard) / 94) - 1) << "the last card can still be reached";
  EXPECT_EQ(wheel(9), 0);
  g.h = 900;
  screen = canvas(W, 900);
  frame();

  auto unnamed = std::find_if(d->list.begin(), d->list.end(),
                              [](const auto& e) { return !e.Current && e.Name() == "(unnamed device)"; });
  ASSERT_NE(unnamed, d->list.end());
  const std::string gone = unnamed->ID;
  clickIn(d->forgetButton(g, int(unnamed - d->list.begin())));
  ASSERT_TRUE(g.sceneIs("formScene"));
  auto& f = dynamic_cast<formScene&>(*g.current);
  EXPECT_EQ(f.title, "Forget this device?");
  EXPECT_EQ(f.lines, std::vector<std::string>{"(unnamed device)"});
  enter();
  ASSERT_TRUE(waitFor("devicesScene"));
  d = &dynamic_cast<devicesScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !d->loading; }));
  ASSERT_EQ(d->list.size(), 6u) << d->status;
  EXPECT_TRUE(std::none_of(d->list.begin(), d->list.end(), [&](const auto& e) { return e.ID == gone; }));

  // Nothing listed and nothing loading: the message, room for one card, no range.
  auto kept = d->list;
  d->list.clear();
  frame();
  EXPECT_DOUBLE_EQ(d->panel(g).h, oneCard);
  shot("account/devices-empty");
  d->list = kept;

  std::filesystem::create_directories(stateDir());
  std::ofstream(std::filesystem::path(stateDir()) / auth::savedFileName) << "{}";
  ASSERT_TRUE(savedHere());
  const auto here = std::find_if(d->list.begin(), d->list.end(), [](const auto& e) { return e.Current; });
  frame();
  clickIn(d->forgetButton(g, int(here - d->list.begin())));
  ASSERT_TRUE(g.sceneIs("formScene"));
  enter();
  ASSERT_TRUE(waitFor("loginScene"));
  EXPECT_EQ(login().status, "This device was logged off your account. Sign in again to continue.");
  EXPECT_FALSE(login().statusBad);
  EXPECT_TRUE(g.sess.Token.empty());
  EXPECT_FALSE(savedHere()) << "a saved sign-in must not bring it back";
  EXPECT_EQ(g.sess.LoginURL, url());
}

// The persona form: a name of spaces and a taken name are refused (the first
// without a request), then the persona is made and only the text and Back stay.
TEST_F(accountForms, PersonaFormRefusesThenMakesThePersona) {
  signIn("ada", testing::kAdaPassword);
  auto r = ctl_->Post("/__peer/account", nlohmann::json{{"username", "ada"}, {"set", {{"super_admin", true}}}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  fresh();
  ASSERT_TRUE(personaForm);
  personaForm(g);
  ASSERT_EQ(form().title, "Create your player account");
  ASSERT_EQ(form().fields.size(), 1u);
  EXPECT_EQ(form().fields[0].max, 20);
  picture("persona-form");
  submit({"   "});
  EXPECT_EQ(form().status, "Choose a username.");
  EXPECT_TRUE(form().bad);
  EXPECT_TRUE(requestsTo("POST", "/api/persona").empty());
  submit({"mira"});
  EXPECT_EQ(form().status, "That username is already taken. Choose another.");
  EXPECT_TRUE(form().bad);
  EXPECT_EQ(form().value(0), "mira");  // the name stays for another try
  picture("persona-error");
  submit({"  ada_plays "});
  EXPECT_EQ(form().status, "Your player account \"ada_plays\" is ready. Choose a world and pick \"Join as ada_plays\".");
  EXPECT_FALSE(form().bad);
  EXPECT_TRUE(form().fields.empty());
  EXPECT_TRUE(form().submit.empty());
  EXPECT_EQ(form().cancel, "Back");
  picture("persona-done");
  EXPECT_EQ(requestsTo("POST", "/api/persona").back()["body"]["username"], "ada_plays");
  clickIn(form().layout(g).second);
  EXPECT_TRUE(g.sceneIs("accountScene"));
  personaForm = nullptr;
}

TEST(personaWording, RefusalsAndFailures) {
  struct row {
    game::Failure f;
    std::string want;
  };
  const row rows[] = {
      {game::Error{409, "persona_exists", "You have a persona already."}, "You already have a player account."},
      {game::Error{409, "username_taken", "That username is taken."}, "That username is already taken. Choose another."},
      {game::Error{400, "bad_username", "use 3 to 24 letters"}, "Use 3 to 24 letters"},
      {game::Error{500, "", ""}, "Could not create it: HTTP 500"},
      {game::Failure(game::ErrDeadline), std::string("Could not create it: ") + game::ErrDeadline.text},
  };
  for (const row& r : rows) EXPECT_EQ(personaError(r.f), r.want) << r.f.text();
}

}  // namespace
}  // namespace qm::desk
