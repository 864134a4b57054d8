// The anti-automation check: the two login-server requests on tasks of the
// scene, the dialog with the picture, and every outcome's text.
#include "internal/desk/play/botcheck.h"

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "engine/pixels.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Takes a check from the challenge request to its result. botFetch gets a challenge, botShow turns
// it into a dialog, botAnswer sends the typed text, and botAnswered either ends with a toast or
// goes back to botShow with the next picture. The requests run in spawned tasks and hand their
// results over through postUI. botBusy is set before each spawn and cleared by the handler of the
// result, or at once when the task does not start.
int botB64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64 with its padding; none for anything else or for more than
// picMaxBytes of data.
std::optional<std::string> botUnbase64(std::string_view s) {
  // Whole groups can decode to two bytes more than the data, hence the + 2; the exact limit is
  // checked after trimming. If the limit were 4, four bytes would take 8 characters, counted as 6.
  if (s.empty() || s.size() % 4 != 0 || s.size() / 4 * 3 > picMaxBytes + 2) return std::nullopt;
  const size_t pad = s.ends_with("==") ? 2 : s.ends_with("=") ? 1 : 0;
  std::string out;
  out.reserve(s.size() / 4 * 3);
  for (size_t i = 0; i < s.size(); i += 4) {
    uint32_t acc = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Padding is accepted only at the end of the last group; '=' elsewhere gives -1 and refuses
      // the text. "TQ==" has pad 2, so its last two places count as 0; three bytes are appended
      // and two cut off, leaving "M".
      const bool padded = i + 4 == s.size() && k >= 4 - pad;
      const int v = padded ? 0 : botB64Value(s[i + k]);
      if (v < 0) return std::nullopt;
      acc = acc << 6 | uint32_t(v);
    }
    out += char(acc >> 16);
    out += char(acc >> 8 & 0xff);
    out += char(acc & 0xff);
  }
  out.resize(out.size() - pad);
  if (out.size() > picMaxBytes) return std::nullopt;
  return out;
}

auth::Client botClient(const playScene& s) {
  return auth::Client{s.g ? s.g->sess.LoginURL : std::string(), clientVersion};
}

}  // namespace

std::optional<Image> botPicture(std::string_view b64) {
  const auto bytes = botUnbase64(b64);
  // The PNG signature is tested before decodePicture, so another format is refused without being
  // decoded.
  if (!bytes || !bytes->starts_with("\x89PNG\r\n\x1a\n")) return std::nullopt;
  auto px = decodePicture(*bytes);
  if (!px) return std::nullopt;
  Image img = Image::fromRGBA(px->w, px->h, px->rgba);
  if (!img) return std::nullopt;
  return img;
}

void playScene::botFetch(std::string_view note) {
  botBusy = true;
  // The note is copied into a string because the view may not outlive this call, while the task
  // runs on.
  const bool started = spawn([this, c = botClient(*this), tok = token, note = std::string(note)](std::stop_token st) {
    auto r = c.BotChallenge(auth::Ctx::withTimeout(botTimeout, st), tok);
    auth::BotCheck answer = r ? *r : auth::BotCheck{};
    // Failure travels as the text in err; botShow takes an empty err as success.
    std::string err = r ? std::string() : friendly(r.error());
    postUI([this, answer = std::move(answer), err = std::move(err), note] { botShow(answer, err, note); });
  });
  // No botShow will follow a task that did not start, so the flag is reset here.
  if (!started) botBusy = false;
}

void playScene::botShow(const auth::BotCheck& a, const std::string& err, std::string_view note) {
  botBusy = false;
  if (!err.empty()) {
    sayBad(err);
    return;
  }
  // Ends quietly with no new toast; after an answer, "Checking..." therefore stays as the last
  // message.
  if (!a.Needed) return;
  auto pic = botPicture(a.Image);
  if (!pic) {
    sayBad(lang::T("botcheck.could_not_show_the_check"));
    return;
  }
  auto d = std::make_shared<dialog>();
  d->title = lang::T("botcheck.are_you_there");
  d->lines.push_back(lang::T("botcheck.type_the_letters_and_numbers"));
  if (!note.empty()) d->lines.emplace_back(note);
  d->input.emplace();
  d->input->id = "botcheck";
  d->input->max = 12;
  d->input->focused = true;
  d->validate = [](const std::string&) { return std::string(); };
  d->hideCount = true;
  d->image = std::move(*pic);
  d->botCheck = true;
  // The button belongs to the dialog, so a shared pointer in its function would form a cycle and
  // the dialog would never be freed.
  std::weak_ptr<dialog> self = d;
  d->buttons.push_back({lang::T("botcheck.send"), [this, self, tok = a.Token] {
                          // The dialog is closed by now; its record still holds the text.
                          auto dl = self.lock();
                          botAnswer(tok, dl && dl->input ? dl->input->value : std::string());
                        }});
  d->buttons.push_back({lang::T("botcheck.new_picture"), [this] { botFetch(""); }});
  dlg = std::move(d);
}

void playScene::botAnswer(const std::string& checkToken, const std::string& text) {
  botBusy = true;
  say(lang::T("botcheck.checking"));
  const bool started = spawn([this, c = botClient(*this), tok = token, checkToken, text](std::stop_token st) {
    auto r = c.BotAnswer(auth::Ctx::withTimeout(botTimeout, st), tok, checkToken, text);
    auth::BotCheck answer = r ? *r : auth::BotCheck{};
    std::string err = r ? std::string() : friendly(r.error());
    postUI([this, answer = std::move(answer), err = std::move(err)] { botAnswered(answer, err); });
  });
  if (!started) botBusy = false;
}

void playScene::botAnswered(const auth::BotCheck& a, const std::string& err) {
  botBusy = false;
  // Tested first, because an error comes with a blank answer whose fields say nothing about the
  // outcome.
  if (!err.empty()) return sayBad(err);
  if (a.OK) return say(lang::T("botcheck.thanks"));
  if (a.Locked) return sayBad(a.Message);
  // The answer itself carries the next picture and token, so no second fetch is made.
  if (a.Expired) return botShow(a, "", lang::T("botcheck.expired"));
  // With Wrong 2 and WrongLimit 5 the note reads "That was not right: 2 of 5 tries used."
  botShow(a, "", lang::T("botcheck.not_right", a.Wrong, a.WrongLimit));
}

}  // namespace qm::desk
