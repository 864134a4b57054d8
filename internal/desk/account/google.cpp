/*
 * Carries out the account changes that Google takes part in, through forms and through a link run
 * from the account scene. A form checks its boxes on the UI thread; its worker then gets a proof
 * from googleConfirmWork and spends it on the request, or hands it to a second form. The link
 * polls in a worker of its own and posts the answer to the scene, where a set gCancel means a link
 * is still waiting. Workers touch the game and its scenes through ui.post and hold copies of the
 * session's address and token. Before either path starts a worker, webGoogleBegin must succeed.
 */
#include "internal/desk/account/google.h"

#include <chrono>
#include <thread>
#include <utility>

#include "core/auth/google.h"
#include "internal/desk/account/account.h"
#include "internal/desk/account/deletion.h"
#include "internal/desk/account/forms.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/winglue.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/google.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr int gCodeMax = 12, gNameMax = 64, gEmailMax = 254, gPasswordMax = 128;

// The googleSentence id is what lets googleFormError and linkEnded tell this text from an ordinary
// error and show it unchanged.
auth::Error sentence(std::string text) { return auth::Error(googleSentence, std::move(text)); }

// The wording of a Google form's failure: a player sentence as it stands.
std::string googleFormError(const auth::Error& e, bool deletion) {
  // Tested first, because deletionError and accountError do their own wording and the text to show
  // is already complete here.
  if (e.is(googleSentence)) return e.text();
  return deletion ? deletionError(e) : accountError(e);
}

// Returns nothing, so a submit handler can write "return failed(...)" and stop before it starts a
// request. The form stays open with its boxes for another try.
void failed(formScene& f, std::string text) {
  f.status = std::move(text);
  f.bad = true;
}

// Waits one polling period, or less when ctx ends first; false when it ended.
bool waitPoll(const auth::Ctx& ctx, const std::stop_token& also = {}) {
  // The end of the period is fixed once and the wait sleeps in 10 ms slices. With a period of 2000
  // ms a cancel is therefore noticed after about 10 ms instead of up to two seconds later.
  const auto until = std::chrono::steady_clock::now() + googlePollEvery;
  while (std::chrono::steady_clock::now() < until) {
    if (ctx.done() || also.stop_requested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked once more because the context may have ended during the last slice; without this the
  // caller would send one more poll after a cancel.
  return !ctx.done() && !also.stop_requested();
}

// A Google form of the account settings: no boxes of its own unless added,
// the way back to the account settings, the Google wording of the wait.
std::unique_ptr<formScene> googleForm(std::string title, std::string intro) {
  // Defaults shared by the forms that go through Google. A caller may replace them afterwards, as
  // the deletion form does with the cancel text and the danger mark.
  auto f = std::make_unique<formScene>();
  f->title = std::move(title);
  f->intro = std::move(intro);
  f->submit = lang::T("scene_account.confirm_with_google");
  f->cancel = lang::T("scene_account.back_2");
  f->onCancel = backToAccount;
  return f;
}

std::string withGoogleNote(const std::string& intro) {
  return intro + " " + lang::T("scene_account.you_sign_in_with_google_so_google");
}

// A Client that proves the player with Google's proof instead of a password.
auth::Client proven(const std::string& login, const std::string& proof) {
  // A client made for a single request: the proof sits in the client, not in the arguments, so any
  // call made through it carries the proof along.
  auth::Client c{login, clientVersion};
  c.GoogleConfirm = proof;
  return c;
}

// The request of a Google form: asks whether a window may open (on the UI
// thread), then Google's confirmation and the request that uses its proof.
void runConfirmed(Game& g, formScene& f, bool deletion,
                  std::function<formScene::outcome(const auth::Client&, const std::string& token, const auth::Ctx&)> use,
                  std::function<void(Game&, formScene&)> done) {
  // Has to come before f.run: when no window may open, the player is told at once and no flow is
  // started that nobody could finish.
  if (!webGoogleBegin()) return failed(f, lang::T("scene_account.google_window_blocked"));
  // The worker gets copies of the address and the token, so it does not read g.sess from another
  // thread. Confirmation and use are one request of the form: one wait, one cancel and one context
  // cover both.
  f.run(
      g, lang::T("scene_account.waiting_for_google_finish_signing_in"),
      [ui = g.ui(), login = g.sess.LoginURL, token = g.sess.Token, use](const auth::Ctx& ctx) -> formScene::outcome {
        auto proof = googleConfirmWork(ui, login, token, ctx);
        // Without a proof the request itself is never made; the refusal, cancel or time-out
        // becomes the outcome of the form.
        if (!proof) return std::unexpected(proof.error());
        return use(proven(login, *proof), token, ctx);
      },
      [deletion, done](Game& g, formScene& f, const formScene::outcome& r) {
        // The deletion flag picks the wording of ordinary errors only; a sentence from Google
        // reads the same in either case.
        if (!r) return failed(f, googleFormError(r.error(), deletion));
        done(g, f);
      });
}

// The account record again for a session, into the application object
// while that session lasts (a link that ended after its scene was left).
void refreshMe(Game& g) {
  // The ticket is taken on the calling thread, before the new thread exists, so the group counts
  // the task from the start. The thread is detached, and moving the ticket into a local keeps it
  // until the work is over.
  std::thread([t = taskGroup::enter(g.tasks), ui = g.ui(), login = g.sess.LoginURL, token = g.sess.Token]() mutable {
    taskGroup::ticket held = std::move(t);
    auto r = auth::Client{login, clientVersion}.Me(auth::Ctx::withTimeout(std::chrono::seconds(30), held.stop()), token);
    ui.post([r = std::move(r), token](Game& g) mutable {
      // A failed read leaves the old record in place, and a changed token means another session
      // has begun, whose record must not be overwritten.
      if (r && g.sess.Token == token) g.me = std::move(*r);
    });
  }).detach();
}

}  // namespace

std::expected<std::string, auth::Error> googleConfirmWork(uiHandle ui, const std::string& login,
                                                          const std::string& token, const auth::Ctx& ctx) {
  // A destructor does the closing so that a failed start, a time-out, a refusal and a success all
  // pass through it. It posts, since this function runs off the UI thread.
  struct closer {
    uiHandle ui;
    ~closer() {
      ui.post([](Game&) { webGoogleClose(); });
    }
  } closeOnEveryWayOut{ui};
  const auth::Client c{login, clientVersion};
  auto flow = c.GoogleStartAuth(ctx, token, "confirm");
  if (!flow) return std::unexpected(flow.error());
  // The page gets a copy of the flow, because the loop below goes on using the ticket of the
  // original.
  ui.post([flow = *flow, login](Game& g) { openGoogleFlow(g, flow, login); });
  for (;;) {
    // The wait comes before the first poll as well. A stop request is reported as a cancel;
    // otherwise it was the deadline that ended the wait.
    if (!waitPoll(ctx)) return std::unexpected(auth::Error(ctx.stop.stop_requested() ? auth::ErrCanceled : auth::ErrDeadline));
    auto r = c.GooglePoll(ctx, flow->Ticket);
    if (!r || r->Status == "pending") continue;  // a failed poll is asked again
    // Done for every final answer, before its status is looked at, so a refusal also brings the
    // player back to the game to read it.
    ui.post([](Game& g) { bringToFront(g); });
    if (r->Status == "confirmed") return r->Confirm;
    // Any status other than "pending" and "confirmed" ends here as a refusal, with the message
    // that came along or a general text if it is empty.
    return std::unexpected(
        sentence(r->Message.empty() ? lang::T("scene_account.google_could_not_confirm_it_is_you") : r->Message));
  }
}

std::unique_ptr<formScene> startTwoFactorGoogleForm(Game&, const auth::Account& a) {
  auto f = googleForm(lang::T("scene_account.turn_on_two_factor_login"),
                      withGoogleNote(lang::T("scene_account.two_factor_login_protects_your_account")));
  f->onSubmit = [a](Game& g, formScene& f) {
    // The outcome of a form's request says only success or failure. The setup travels beside it in
    // this shared object, filled by the worker and read by the done step after the worker has
    // finished.
    auto setup = std::make_shared<auth::TwoFactorSetup>();
    runConfirmed(
        g, f, false,
        [user = a.Username, setup](const auth::Client& c, const std::string& token,
                                   const auth::Ctx& ctx) -> formScene::outcome {
          auto r = c.StartTwoFactor(ctx, token, user, "");
          if (!r) return std::unexpected(r.error());
          *setup = std::move(*r);
          return {};
        },
        [a, setup](Game& g, formScene&) { g.setScene(forms::confirmTwoFactorForm(g, a, *setup)); });
  };
  return f;
}

std::unique_ptr<formScene> disableTwoFactorGoogleForm(Game&, const auth::Account& a) {
  auto f = googleForm(lang::T("scene_account.turn_off_two_factor_login"),
                      withGoogleNote(lang::T("scene_account.this_makes_your_account_less_safe")));
  f->addBox("form.g2fa.code", lang::T("scene_account.code_from_the_app"), gCodeMax);
  kit.focusOn(f->fields.front().id);
  f->onSubmit = [a](Game& g, formScene& f) {
    // The code is read and checked before runConfirmed, so an empty box costs no trip to Google.
    const std::string code = trimmed(f.value(0));
    if (code.empty()) return failed(f, lang::T("scene_account.enter_the_code_from_your_authenticator_app"));
    runConfirmed(
        g, f, false,
        [user = a.Username, code](const auth::Client& c, const std::string& token, const auth::Ctx& ctx) {
          return c.DisableTwoFactor(ctx, token, user, "", code);
        },
        [](Game&, formScene& f) { forms::formDone(f, lang::T("scene_account.two_factor_login_is_off")); });
  };
  return f;
}

std::unique_ptr<formScene> deleteAccountGoogleForm(Game&, const auth::Account& a) {
  const std::string intro = deletionIntro(a);
  auto f = googleForm(lang::T("scene_deletion.delete_my_account"), withGoogleNote(intro));
  f->cancel = lang::T("scene_deletion.back");
  f->danger = true;
  // The code box exists only with two-factor on and then comes first, which moves the name box
  // from index 0 to 1. The submit handler repeats the same test on its own copy of the account, so
  // boxes and indexes agree.
  if (a.TwoFactor) f->addBox("form.gdelete.code", lang::T("scene_deletion.code_from_the_app_required"), gCodeMax);
  f->addBox("form.gdelete.name", lang::T("scene_deletion.type_your_username_to_confirm"), gNameMax);
  kit.focusOn(f->fields.front().id);
  f->onSubmit = [a](Game& g, formScene& f) {
    std::string code;
    if (a.TwoFactor) {
      code = trimmed(f.value(0));
      if (code.empty()) return failed(f, lang::T("scene_deletion.verify_with_the_code_from_your"));
    }
    const std::string name = trimmed(f.value(a.TwoFactor ? 1 : 0));
    // Compared without regard to case: "GWEN" passes for gwen. An empty name is refused on its
    // own.
    if (name.empty() || !sameNameFolded(name, a.Username))
      return failed(f, lang::T("scene_deletion.type_your_username_exactly_to_confirm_s", a.Username));
    runConfirmed(
        g, f, true,
        [user = a.Username, name, code](const auth::Client& c, const std::string& token,
                                        const auth::Ctx& ctx) -> formScene::outcome {
          // Only success matters to the form; the value that RequestDeletion returns is dropped.
          auto r = c.RequestDeletion(ctx, token, user, "", name, code);
          if (!r) return std::unexpected(r.error());
          return {};
        },
        [email = a.Email](Game&, formScene& f) {
          forms::formDone(f, lang::T("scene_deletion.we_sent_a_confirmation_email_to_s", email));
        });
  };
  return f;
}

std::unique_ptr<formScene> addPasswordConfirmForm(Game&, const auth::Account& a) {
  auto f = googleForm(lang::T("scene_account.add_an_email_and_password"),
                      lang::T("scene_account.add_an_email_address_and_a_password"));
  f->onSubmit = [a](Game& g, formScene& f) {
    if (!webGoogleBegin()) return failed(f, lang::T("scene_account.google_window_blocked"));
    // runConfirmed does not fit here, as it spends the proof within the same request. This form
    // keeps the proof and hands it to addPasswordForm, which sends it once the player has filled
    // in the boxes.
    auto proof = std::make_shared<std::string>();
    f.run(
        g, lang::T("scene_account.waiting_for_google_finish_signing_in"),
        [ui = g.ui(), login = g.sess.LoginURL, token = g.sess.Token, proof](const auth::Ctx& ctx) -> formScene::outcome {
          auto p = googleConfirmWork(ui, login, token, ctx);
          if (!p) return std::unexpected(p.error());
          *proof = std::move(*p);
          return {};
        },
        [a, proof](Game& g, formScene& f, const formScene::outcome& r) {
          if (!r) return failed(f, googleFormError(r.error(), false));
          g.setScene(addPasswordForm(g, a, *proof));
        });
  };
  return f;
}

std::unique_ptr<formScene> addPasswordForm(Game&, const auth::Account& a, const std::string& proof) {
  auto f = std::make_unique<formScene>();
  f->title = lang::T("scene_account.add_an_email_and_password");
  f->intro = lang::T("scene_account.we_send_a_link_to_the_new_address");
  f->submit = lang::T("scene_account.send_the_confirmation_email");
  f->cancel = lang::T("scene_account.back_2");
  f->onCancel = backToAccount;
  if (a.TwoFactor) f->addBox("form.gadd.code", lang::T("scene_account.code_from_the_app_required"), gCodeMax);
  f->addBox("form.gadd.email", lang::T("scene_account.new_email_address"), gEmailMax);
  f->addBox("form.gadd.password", lang::T("scene_account.new_password"), gPasswordMax, true);
  f->addBox("form.gadd.again", lang::T("scene_account.new_password_again"), gPasswordMax, true);
  kit.focusOn(f->fields.front().id);
  f->onSubmit = [a, proof](Game& g, formScene& f) {
    // Index of the first box after the optional code: with two-factor on, the address is box 1 and
    // the passwords 2 and 3; without it they are 0, 1 and 2.
    const std::size_t base = a.TwoFactor ? 1 : 0;
    std::string code;
    if (a.TwoFactor) {
      code = trimmed(f.value(0));
      if (code.empty()) return failed(f, lang::T("scene_account.verify_with_the_code_from_your"));
    }
    // The address is trimmed but the passwords are taken as typed, since a space may belong to
    // them.
    const std::string email = trimmed(f.value(base)), pass = f.value(base + 1), again = f.value(base + 2);
    if (email.empty() || pass.empty()) return failed(f, lang::T("scene_account.enter_the_new_email_address_and_a_password"));
    if (email.find('@') == std::string::npos) return failed(f, lang::T("scene_account.that_does_not_look_like_an"));
    if (pass != again) return failed(f, lang::T("scene_account.the_two_new_passwords_are_not"));
    f.run(
        g, lang::T("scene_account.working_passwords_are_turned_into_keys"),
        [login = g.sess.LoginURL, token = g.sess.Token, proof, user = a.Username, email, pass,
         code](const auth::Ctx& ctx) -> formScene::outcome {
          // The proof obtained by the earlier form is used here. No Google window opens in this
          // step, so the errors below need no Google wording.
          return proven(login, proof).AddEmailAndPassword(ctx, token, user, email, pass, code);
        },
        [email](Game&, formScene& f, const formScene::outcome& r) {
          if (!r) return failed(f, accountError(r.error()));
          forms::formDone(f, lang::T("scene_account.we_sent_a_link_to_s_open_it_to_add", email));
        });
  };
  return f;
}

std::unique_ptr<formScene> unlinkGoogleForm(Game&, const auth::Account& a) {
  auto f = std::make_unique<formScene>();
  f->title = lang::T("scene_account.unlink_the_google_account");
  f->intro = lang::T("scene_account.you_will_sign_in_with_your_password", a.Google ? a.Google->Email : std::string());
  f->submit = lang::T("scene_account.unlink");
  f->cancel = lang::T("scene_account.back_2");
  f->onCancel = backToAccount;
  f->addBox("form.gunlink.password", lang::T("scene_account.your_password"), gPasswordMax, true);
  kit.focusOn(f->fields.front().id);
  f->onSubmit = [a](Game& g, formScene& f) {
    const std::string pass = f.value(0);  // as typed
    if (pass.empty()) return failed(f, lang::T("scene_account.enter_your_password"));
    f.run(
        g, lang::T("scene_account.working_the_password_is_turned_into"),
        [login = g.sess.LoginURL, token = g.sess.Token, user = a.Username, pass](const auth::Ctx& ctx) {
          return auth::Client{login, clientVersion}.GoogleUnlink(ctx, token, user, pass);
        },
        [](Game&, formScene& f, const formScene::outcome& r) {
          if (!r) return failed(f, accountError(r.error()));
          forms::formDone(f, lang::T("scene_account.the_google_account_is_unlinked"));
        });
  };
  return f;
}

// ---- the link ----

void linkEnded(accountScene& s, const std::string& message, const auth::Error* err) {
  // Comes before the check, so the window is closed even when the link was already cancelled.
  webGoogleClose();
  if (!s.gCancel) return;  // cancelled meanwhile
  // Clearing gCancel is what marks the link as over: the button then stops offering a cancel and
  // linkGoogle may start again.
  s.gCancel();
  s.gCancel = nullptr;
  if (err) {
    s.status = err->is(googleSentence) ? err->text() : friendly(*err);
    s.statusBad = true;
  } else {
    s.status = message;
    s.statusBad = false;
  }
}

void cancelGoogleLink(accountScene& s) {
  webGoogleClose();
  if (s.gCancel) {
    // Asks the worker to stop. An answer already posted still runs, but finds the stop request and
    // leaves the scene's status alone.
    s.gCancel();
    s.gCancel = nullptr;
  }
  s.status.clear();
  s.statusBad = false;
}

void linkGoogle(Game& g, accountScene& s) {
  if (s.gCancel) return;
  if (!webGoogleBegin()) {
    s.status = lang::T("scene_account.google_window_blocked");
    s.statusBad = true;
    return;
  }
  // Shared by the scene's cancel, the worker and the posted answer, so it outlives whichever of
  // them goes first.
  auto stop = std::make_shared<std::stop_source>();
  s.gCancel = [stop] { stop->request_stop(); };
  s.status = lang::T("scene_account.waiting_for_google_finish_signing_in");
  s.statusBad = false;

  struct outcome {
    enum { startFailed, answered, ended } kind = ended;
    std::optional<auth::Error> err;
    auth::GoogleResult r;
  };
  // The raw scene pointer may dangle once the scene is gone. It is followed only on the UI thread
  // and only after the weak life pointer has been locked.
  std::thread([t = taskGroup::enter(g.tasks), ui = g.ui(), alive = std::weak_ptr<char>(s.life), self = &s, stop,
               login = g.sess.LoginURL, token = g.sess.Token]() mutable {
    taskGroup::ticket held = std::move(t);
    const auth::Ctx ctx{std::chrono::steady_clock::now() + googleFlowTimeout, stop->get_token()};
    const auth::Client c{login, clientVersion};
    outcome out;
    // The flow declared in this condition stays in scope in the else branch, where its ticket is
    // polled.
    if (auto flow = c.GoogleStartAuth(ctx, token, "link"); !flow) {
      out.kind = outcome::startFailed;
      out.err = flow.error();
    } else {
      ui.post([flow = *flow, login](Game& g) { openGoogleFlow(g, flow, login); });
      for (;;) {
        if (!waitPoll(ctx, held.stop())) {
          // Cancelled, the program ends or the time ran out: nothing to
          // hand over. After a time-out the scene keeps waiting with its
          // Cancel button, which is how the player ends a link nobody
          // finished.
          out.kind = outcome::ended;
          break;
        }
        auto r = c.GooglePoll(ctx, flow->Ticket);
        if (!r || r->Status == "pending") continue;
        ui.post([](Game& g) { bringToFront(g); });
        out.kind = outcome::answered;
        out.r = std::move(*r);
        break;
      }
    }
    // gCancel stays set after a time-out because nothing is posted; the button then still reads as
    // a cancel.
    if (out.kind == outcome::ended) return;
    ui.post([alive, self, stop, token, out = std::move(out)](Game& g) {
      const bool mine = g.sess.Token == token;
      const bool linked = out.kind == outcome::answered && out.r.Status == "linked";
      if (!mine) return;  // another session by now: not this player's answer
      // A cancel may cross with a link Google has already made. The account has changed in that
      // case, so its record is read again, by the scene if it is still the current one and
      // otherwise by refreshMe.
      if (!alive.lock() || stop->stop_requested()) {
        // Left or cancelled: only the account record follows a link made.
        webGoogleClose();
        if (linked) {
          if (alive.lock() && g.current.get() == self) return self->reload(g);
          refreshMe(g);
        }
        return;
      }
      accountScene& s = *self;
      if (out.kind == outcome::startFailed) return linkEnded(s, "", &*out.err);
      if (linked) {
        const std::string& mail = out.r.Email;
        // Chooses the text: when the linked address equals the account's own, the short one is
        // enough; otherwise the longer one that mentions choosing the mail address. It must be
        // read before the reload replaces g.me.
        const bool same = sameNameFolded(mail, g.me.Email);
        linkEnded(s,
                  lang::T(same ? "scene_account.the_google_account_s_is_linked"
                               : "scene_account.the_google_account_s_is_linked_choose_mail",
                          mail),
                  nullptr);
        // The scene may be alive without being the current one; then the record is refreshed
        // without it.
        if (g.current.get() == self) {
          s.reload(g);
        } else {
          refreshMe(g);
        }
        return;
      }
      const auth::Error e =
          sentence(out.r.Message.empty() ? lang::T("scene_account.the_google_account_could_not_be_linked") : out.r.Message);
      linkEnded(s, "", &e);
    });
  }).detach();
}

void installGoogleHooks() {
  // The hooks read g.me when they are called, not when they are installed, so a form is built from
  // the latest account record.
  startTwoFactorGoogle = [](Game& g) { g.setScene(startTwoFactorGoogleForm(g, g.me)); };
  disableTwoFactorGoogle = [](Game& g) { g.setScene(disableTwoFactorGoogleForm(g, g.me)); };
  addPasswordConfirm = [](Game& g) { g.setScene(addPasswordConfirmForm(g, g.me)); };
  deleteAccountGoogle = [](Game& g, const auth::Account& a) { return deleteAccountGoogleForm(g, a); };
  googleButtonAction = [](Game& g, accountScene& s) {
    const auth::Account* a = s.shown(g);
    if (!a) return;
    // The order matters: a waiting link is cancelled before anything else, an account without
    // Google starts one, and a linked account may unlink only if it has a password to sign in
    // with.
    if (s.gCancel) return cancelGoogleLink(s);
    if (!a->Google) return linkGoogle(g, s);
    if (a->Google->HasPassword) g.setScene(unlinkGoogleForm(g, *a));
  };
}

}  // namespace qm::desk
