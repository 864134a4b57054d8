/*
 * Draws the emoji page every frame from one cached reply and turns clicks, typed paths and dropped
 * files into requests to a single endpoint. load() fetches the list with GET and post() sends a
 * change; both answers go through set(), which rebuilds rows and passes sizes and picture versions
 * on to the chat. busy, msg and msgAt are shared by all of these: an action picks msgAt first,
 * post() then clears msg, and the answer fills it later. Answers and dialogs hold the tab weakly
 * and do nothing once it is gone.
 */
#include "internal/desk/console/items/emoji.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "core/game/replies.h"
#include "engine/input.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/social/emoji.h"
#include "internal/desk/tutorial/welcome_pics.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr const char* kEmojiPath = "/api/admin/emoji";
constexpr const char* kSizeRule =
    "A size is default, source, or width x height in pixels, each side 8 to 256 (for example 48x48).";
constexpr const char* kUnreadable = "That file could not be read.";
constexpr double kPicBox = 28;

// The result points into the caller's text and lives only as long as that text. The cast to
// unsigned char is needed because std::isspace is undefined for negative values, which bytes of
// UTF-8 text can be.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
// Drops every c at both ends, not just one pair: "::hat:" gives "hat", and "::" gives an empty
// view.
std::string_view trimChar(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}
// A picture file's bytes, or the status line's refusal.
std::expected<std::string, std::string> readEmojiFile(const std::string& path) {
  if (path.empty()) return std::unexpected(kUnreadable);
  auto got = readPicture(path, emojiUploadMax);
  // The reader's error is a key, not text for the user. Only the too-big key gets the picture
  // rule; other failures read as an unreadable file.
  if (got) return got;
  return std::unexpected(got.error() == "welcomepics.a_picture_can_be_at_most" ? emojiPictureRule : kUnreadable);
}

// The code an entry shows: its code without the colons, else its name.
std::string shownCode(const emojiMeta& m) {
  // A code made up of nothing but colons counts as no code, so the name is shown.
  std::string c(trimChar(m.Code, ':'));
  return c.empty() ? m.Name : c;
}

// Reads a number as a whole one without an undefined or wrapping conversion. What is not a number
// gives 0, a fraction is cut toward zero (2.9 gives 2), and an unsigned value above INT64_MAX
// becomes INT64_MAX.
std::int64_t wholeAt(const json& j, const char* k) {
  const json& v = loose::at(j, k);
  if (!v.is_number()) return 0;
  // Casting a double outside the range of int64 is undefined, so it is clamped first; 9e15 lies
  // well inside that range.
  if (v.is_number_float()) return static_cast<std::int64_t>(std::clamp(v.get<double>(), -9e15, 9e15));
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v.get<std::uint64_t>(), INT64_MAX));
  return v.get<std::int64_t>();
}

// Returns a reference, either into data or to a static empty array, so callers can loop without a
// check. The reference into data holds only until data is assigned again.
const json& emojiList(const std::optional<json>& data) {
  static const json none = json::array();
  if (!data || !data->is_object()) return none;
  const auto it = data->find("emoji");
  return it != data->end() && it->is_array() ? *it : none;
}

// A check box whose rectangle the kit notes under note (the pane's check
// box itself notes nothing).
bool notedCheck(pane& p, const std::string& id, std::string_view label, std::string_view note) {
  const double bw = textWidth(label, 14) + 34;
  const bool on = p.checkbox(id, label, kit.checks[id]);
  // The cursor has already moved past the check box here, so the rectangle is found by stepping
  // back over its width and the gap after it. The note must therefore follow p.checkbox, and bw
  // and the gap must match what the check box itself takes up.
  kit.note(note, {p.r.x + 14 + p.ind + p.cx - bw - (p.tight ? 5 : 8), p.r.y + p.cy - p.sc->y, bw, paneCheckH});
  return on;
}

}  // namespace

// Both slash kinds end a folder, so Windows paths work on every platform. "C:\pics\Party
// Hat!!.PNG" becomes "Party Hat!!", then "party_hat_", then "party_hat". A name without a usable
// character, such as "!!!.png", gives an empty string.
std::string emojiNameFor(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last dot starts the extension: "a.b.gif" keeps "a.b" and ends as "a_b".
  if (const auto dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(0, dot);
  std::string out;
  bool run = false;
  for (char raw : last) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      // An underscore of the name's own is copied and ends the run, so "a_ b" gives "a__b".
      out += c;
      run = false;
    } else if (!run) {
      out += '_';
      run = true;
    }
  }
  out = std::string(trimChar(out, '_'));
  if (out.size() > 24) out.resize(24);
  return out;
}

// A pasted path often comes quoted.
std::string emojiTypedPath(std::string_view typed) { return std::string(trimChar(trimBlanks(typed), '"')); }
std::string emojiTypedCode(std::string_view typed) { return utf8::asciiLower(trimChar(trimBlanks(typed), ':')); }

std::string emojiSizeWord(std::int64_t w, std::int64_t h, bool large) {
  // Both sides must be above zero to count as an exact box; with only one of them set, large alone
  // decides.
  if (w > 0 && h > 0) return fmt::format("{}x{}", w, h);
  return large ? "source" : "default";
}

// Reduces the text to digits and "x", then splits at the first "x". "64 * 32" becomes "64x32" and
// gives 64 by 32; "48" gives 48 by 48. "48x" fails on its empty second side, and "48x32x10" fails
// because "32x10" is not all digits.
std::optional<emojiSizeChoice> parseEmojiSize(std::string_view text) {
  std::string t = utf8::asciiLower(trimBlanks(text));
  if (t.empty() || t == "default") return emojiSizeChoice{"default", 0, 0};
  if (t == "source") return emojiSizeChoice{"source", 0, 0};
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ' ') continue;
    // The sign takes two bytes in UTF-8, so the second one is stepped over as well. At the last
    // byte compare sees a shorter piece, which does not match.
    if (t.compare(i, 2, "\xC3\x97") == 0) {  // U+00D7 ×
      s += 'x';
      ++i;
    } else {
      s += (t[i] == '*' || t[i] == ',') ? 'x' : t[i];
    }
  }
  // A side: digits only (a run too long for a size is none).
  auto side = [](std::string_view d) -> int {
    // Nine digits at most keep the sum within an int (999999999 fits). The -1 for a bad side falls
    // below the lower limit of 8, so the range check refuses it without a test of its own.
    if (d.empty() || d.size() > 9) return -1;
    int v = 0;
    for (char c : d) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const auto x = s.find('x');
  // Without an "x" the count is npos, so substr takes the whole text as the width and the height
  // copies it.
  const int w = side(std::string_view(s).substr(0, x));
  const int h = x == std::string::npos ? w : side(std::string_view(s).substr(x + 1));
  if (w < 8 || w > 256 || h < 8 || h > 256) return std::nullopt;
  return emojiSizeChoice{"custom", w, h};
}

std::string emojiKindWords(const emojiMeta& m) {
  std::string kind = m.Custom ? "uploaded" : m.Override ? "built-in, own picture" : "built-in";
  if ((m.Custom || m.Override) && m.Animated) kind += ", animated";
  // Rounds up, so a small picture does not read as 0 KB: 1 byte gives 1 KB and 2049 bytes give 3
  // KB. A size of zero is left out.
  if (m.Bytes > 0) kind += fmt::format(", {} KB", (m.Bytes + 1023) / 1024);
  return kind;
}

// Tolerates a reply of another shape: without an "emoji" array the table is empty, and entries
// that are not objects are skipped. If two entries share a key, the later one wins.
std::map<std::string, emojiSize> emojiSizeTable(const json& reply) {
  std::map<std::string, emojiSize> out;
  const json& list = reply.is_object() && reply.contains("emoji") && reply["emoji"].is_array() ? reply["emoji"]
                                                                                               : json::array();
  for (const json& e : list) {
    if (!e.is_object()) continue;
    const emojiMeta m = emojiMetaOf(e);
    const emojiSize z = m.size();
    // The default size has no entry; being absent from the table is what marks it.
    if (z.w == 0 && z.h == 0 && !z.source) continue;
    out[largeKey(m.Name, m.Unicode, m.Custom)] = z;
  }
  return out;
}

// Takes over a reply from load() or post() and ends the busy state. It leaves msg alone, so post()
// can set its line afterwards.
void emojiTab::set(const json& reply) {
  // The chat takes the sizes collected from this answer however the
  // reading ends, so it never keeps drawing at the sizes of an older list.
  struct publish {
    std::map<std::string, emojiSize> table;
    // Runs when set() is left, by an exception too. If the table could not be built, it is still
    // empty here and the chat gets an empty one.
    ~publish() { setEmojiLarge(std::move(table)); }
  } sizes;
  // A reply that is not an object is stored as an empty one, so data is set and draw() goes past
  // "Loading..." to an empty list.
  data = reply.is_object() ? reply : json::object();
  err.clear();
  busy = false;
  rows.clear();
  sizes.table = emojiSizeTable(*data);
  for (const json& e : emojiList(data)) {
    if (!e.is_object()) continue;
    rows.push_back(emojiMetaOf(e));
    const emojiMeta& m = rows.back();
    // Only emoji with a picture of their own have a version noted; drawRow() asks customPic()
    // under the same condition.
    if (m.Custom || m.Override) noteEmojiVersion(m.Name, m.Ver);
  }
}

// Compares names, not the codes players type: an emoji whose code was changed is still found under
// its name only. The second value is false both for an uploaded emoji and for a name that is not
// there.
std::pair<bool, bool> emojiTab::has(std::string_view name) const {
  for (const emojiMeta& m : rows)
    if (m.Name == name) return {true, !m.Custom};
  return {false, false};
}

// Fetches the list when the tab is opened or "Try again" is pressed. A failure leaves data and
// rows as they were, but draw() shows the error instead of them until err is cleared.
void emojiTab::load(adminScene& s) {
  setEmojiWorld(s.g.sess.LoginURL);
  loaded = false;
  err.clear();
  std::weak_ptr<emojiTab> weak = s.emoji;
  s.call("GET", kEmojiPath, std::nullopt, [weak](adminReply r) {
    auto t = weak.lock();
    if (!t) return;
    t->loaded = true;
    if (!r) {
      t->err = adminError(r.error());
      return;
    }
    t->set(*r);
  });
}

// Callers set msgAt before this call, as only msg is cleared here. done is worded in advance and
// shown only if the change succeeds.
void emojiTab::post(adminScene& s, json body, std::string done) {
  busy = true;
  msg.clear();
  std::weak_ptr<emojiTab> weak = s.emoji;
  s.callT(emojiChangeLimit, "POST", kEmojiPath, std::move(body), [weak, done = std::move(done)](adminReply r) {
    auto t = weak.lock();
    if (!t) return;
    // Cleared before the error check, so a failed change also turns the buttons on again. The list
    // then stays as it was, because only a good answer reaches set().
    t->busy = false;
    if (!r) return t->say(adminError(r.error()), true);
    t->set(*r);  // the answer replaces the list
    t->say(done, false);
  });
}

// Both the upload form and a row's "New picture..." end here. Whether the name is in the current
// list decides between "replace" and "add", and the wording of the success line with it.
void emojiTab::uploadFile(adminScene& s, const std::string& path, const std::string& bytes, std::string name,
                          bool premium) {
  if (name.empty()) name = emojiNameFor(path);
  // Which files are pictures the login server judges.
  if (bytes.empty() || bytes.size() > emojiUploadMax) {
    say(emojiPictureRule, true);
    return;
  }
  const bool taken = has(name).first;
  json body = {{"action", taken ? "replace" : "add"},
               {"name", name},
               {"premium", premium},
               {"data_b64", game::EncodeBase64Std(bytes)}};
  post(s, std::move(body),
       taken ? "The picture of :" + name + ": was replaced." : "Uploaded :" + name + ":.");
}

// For a typed path from the replace dialog. A path that cannot be read ends in the status line,
// and nothing is sent.
void emojiTab::uploadPath(adminScene& s, std::string_view typed, std::string name, bool premium) {
  const std::string path = emojiTypedPath(typed);
  auto bytes = readEmojiFile(path);
  if (!bytes) return say(bytes.error(), true);
  uploadFile(s, path, *bytes, std::move(name), premium);
}

void emojiTab::takeDropped(adminScene& s) {
  for (const std::string& path : engine::droppedFiles()) {
    // Cleared inside the loop, so a frame without a drop leaves a row's answer under its row.
    msgAt.clear();  // a drop is answered under the upload form
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(st)) continue;  // folders and what is not a file
    const std::string file = std::filesystem::path(path).filename().string();
    const auto size = std::filesystem::file_size(path, ec);
    // Checked before reading, so a huge file is not loaded just to be refused. If the size cannot
    // be found, the limit given to readPicture decides.
    if (!ec && size > emojiUploadMax) {
      say(file + ": a picture is at most 256 KB.", true);
      continue;
    }
    auto bytes = readPicture(path, emojiUploadMax);
    if (!bytes) {
      // One that grew past the limit since it was looked at is too big;
      // one that cannot be read is passed over.
      if (bytes.error() == "welcomepics.a_picture_can_be_at_most") say(file + ": a picture is at most 256 KB.", true);
      continue;
    }
    uploadFile(s, path, *bytes, emojiNameFor(file), kit.checks["em.prem"]);
  }
}

// The typed text is cleaned first, so ":Party_Hat:" is sent as "party_hat". An empty answer is
// sent as an empty code, and the success line then shows the name.
void emojiTab::codeAsk(adminScene& s, const std::string& name, const std::string& code) {
  adminScene* sp = &s;
  std::weak_ptr<emojiTab> weak = s.emoji;
  ask("The code of :" + code +
          ":\n\n2 to 24 lowercase letters, digits or _. Players type it between colons. The old code stops working; "
          "an emoji already in a line stays. Leave it empty to go back to the name :" +
          name + ":.",
      "Change", "good", true, "Code", [sp, weak, name](bool ok, const std::string& typed) {
        // The scene owns the tab, so sp is used only after the weak pointer has been locked: a tab
        // that is gone means the scene may be gone too.
        auto t = weak.lock();
        if (!ok || !t) return;
        const std::string c = emojiTypedCode(typed);
        t->post(*sp, {{"action", "code"}, {"name", name}, {"code", c}},
                "The code is now :" + (c.empty() ? name : c) + ":.");
      });
}

void emojiTab::replaceAsk(adminScene& s, const std::string& name) {
  adminScene* sp = &s;
  std::weak_ptr<emojiTab> weak = s.emoji;
  ask("A new picture for :" + name +
          ":\n\nPNG, JPEG or GIF (an animated GIF moves), at most 256 KB and 256 x 256 pixels. You can also drop a "
          "file on the window while a name is typed in the upload box.",
      "Replace", "good", true, "File path", [sp, weak, name](bool ok, const std::string& typed) {
        auto t = weak.lock();
        if (!ok || !t) return;
        // The name comes from a row, so uploadFile() finds it in the list and sends "replace",
        // unless the emoji left the list while the dialog was open.
        t->uploadPath(*sp, typed, name, false);
      });
}

void emojiTab::sizeAsk(adminScene& s, const std::string& name, const std::string& code, const std::string& word) {
  adminScene* sp = &s;
  std::weak_ptr<emojiTab> weak = s.emoji;
  ask("How big is :" + code +
          ": drawn in chat?\n\ndefault: the size of the text.\nsource: the size of its picture (at most 96 "
          "pixels).\nor exact pixels: 48x48, or 64x32 (each side 8 to 256; one number is a square).\n\nNow: " +
          word,
      "Set", "good", true, "Size", [sp, weak, name, code](bool ok, const std::string& typed) {
        auto t = weak.lock();
        if (!ok || !t) return;
        // Parsed before anything is sent: an unusable size only shows the rule. For default and
        // source, w and h go out as 0, and the mode carries the choice.
        const auto z = parseEmojiSize(typed);
        if (!z) return t->say(kSizeRule, true);
        const std::string done = z->mode == "custom"
                                     ? fmt::format(":{}: is drawn at exactly {} x {} pixels.", code, z->w, z->h)
                                 : z->mode == "source" ? ":" + code + ": is drawn at the size of its picture."
                                                       : ":" + code + ": is drawn at the size of the text.";
        t->post(*sp, {{"action", "size"}, {"name", name}, {"mode", z->mode}, {"w", z->w}, {"h", z->h}}, done);
      });
}

// Draws one row and starts its actions. m and N refer into rows, which set() rebuilds, so nothing
// called from here may run set() before the row is finished.
void emojiTab::drawRow(adminScene& s, pane& p, const emojiMeta& m, std::int64_t nowMs) {
  const std::string& N = m.Name;
  const rect box = p.place(34, 32);
  // Every part of a row is 32 px high at most, so a row out of sight that
  // would fit on one line takes just its height. While the kit records the
  // widgets' places (tests, the screenshot tour) every row is laid out.
  if (!kit.recording && !p.vis(box) && rowWide > 0 && rowWide + 200 <= p.w) {
    p.nl();
    if (msgAt == N) p.status(msg, bad);
    return;
  }
  const std::string code = shownCode(m);
  kit.note("emoji.picture." + N, box);
  if (p.vis(box)) {
    engine::Image pic;
    // A picture of its own comes first. While that one is not there, a built-in emoji falls back
    // to its standard drawing; an uploaded one has none to fall back to.
    if (m.Custom || m.Override)
      if (const emojiPic* c = customPic(N)) pic = c->frame(nowMs);
    if (!pic && !m.Custom)
      if (auto stem = stemOf(m.Unicode)) {
        richPiece piece;
        piece.stem = *stem;
        pic = pieceImage(piece);
      }
    if (pic && pic.width() > 0 && pic.height() > 0) {
      // Scales the longer side to 28 and centres the result. A 56 x 28 picture gets k = 0.5 and
      // becomes 28 x 14, placed 3 from the left and 9 from the top of the 34 x 32 box.
      const double k = kPicBox / std::max(pic.width(), pic.height());
      engine::DrawImageOptions op;
      op.geoM.scale(k, k);
      op.geoM.translate(box.x + (box.w - pic.width() * k) / 2, box.y + (box.h - pic.height() * k) / 2);
      op.filter = engine::Filter::linear;
      if (m.Disabled) op.colorScale.scale(0.35f, 0.35f, 0.35f, 0.35f);
      drawImg(p.dst, pic, &op);
    } else if ((m.Custom || m.Override) && customPicFailed(N)) {
      // A picture that could not be fetched or read is marked, so it is
      // not taken for one still on its way.
      const rect mark{box.x + (box.w - 20) / 2, box.y + (box.h - 20) / 2, 20, 20};
      kit.note("emoji.unreadable." + N, mark);
      strokeRect(p.dst, mark.x, mark.y, mark.w, mark.h, 2, colBad);
      drawText(p.dst, "?", mark.x + 6, mark.y + 2, 14, colBad);
    }
  }
  const rect tb = p.place(330, 32);
  if (p.vis(tb)) {
    drawText(p.dst, ":" + code + ":", tb.x, tb.y + 7, 14, m.Disabled ? colDim : colText);
    drawText(p.dst, emojiKindWords(m), tb.x + 150, tb.y + 9, 12, colDim);
  }

  // The check boxes show the server's state every frame: a click made while
  // a change is under way is undone on the next one.
  // What a row asks for is answered under that row.
  auto fromRow = [&] {
    msg.clear();
    msgAt = N;
  };
  const std::string premID = "emoji.prem." + N, onID = "emoji.on." + N;
  // Set before the check box is drawn, so a result that differs from m can only be a click in this
  // frame. The request then sends the opposite of the stored value.
  kit.setCheck(premID, m.Premium);
  if (notedCheck(p, premID, "Rezor Uzevaza", "Rezor Uzevaza: " + N) != m.Premium && !busy) {
    fromRow();
    post(s, {{"action", "flag"}, {"name", N}, {"premium", !m.Premium}},
         ":" + N + ": " + (m.Premium ? "no longer needs" : "now needs") + " Rezor Uzevaza.");
  }
  // The box shows "enabled" while the field says "disabled", hence the negations. For a
  // switched-off emoji the box is empty; a click returns true, and disabled is sent as false.
  kit.setCheck(onID, !m.Disabled);
  if (notedCheck(p, onID, "Enabled", "Enabled: " + N) != !m.Disabled && !busy) {
    fromRow();
    post(s, {{"action", "flag"}, {"name", N}, {"disabled", !m.Disabled}},
         ":" + N + ": " + (m.Disabled ? "is enabled again." : "is switched off."));
  }

  if (notedButton(p, "Edit", "emoji.edit." + N, !busy)) {
    fromRow();
    codeAsk(s, N, code);
  }
  const std::string word = emojiSizeWord(m.DrawW, m.DrawH, m.Large);
  if (notedButton(p, "Size: " + word, "emoji.size." + N, !busy, word != "default" ? "good" : "")) {
    fromRow();
    sizeAsk(s, N, code, word);
  }
  if (notedButton(p, "New picture...", "emoji.pic." + N, !busy)) {
    fromRow();
    replaceAsk(s, N);
  }
  if (m.Override && notedButton(p, "Original picture", "emoji.reset." + N, !busy)) {
    fromRow();
    post(s, {{"action", "reset"}, {"name", N}}, ":" + N + ": has its original picture again.");
  }
  if (m.Custom && notedButton(p, "Delete", "emoji.delete." + N, !busy, "danger")) {
    adminScene* sp = &s;
    std::weak_ptr<emojiTab> weak = s.emoji;
    // fromRow() is not called on the press: the old status line stays until the deletion is
    // confirmed.
    confirm("Delete the emoji :" + N + ": ?\n\nIts picture is removed. Lines that already use it show a gap.", "Delete",
            "danger", [sp, weak, N] {
              auto t = weak.lock();
              if (!t) return;
              t->msg.clear();
              t->msgAt = N;  // once the row is gone its answer stands under the upload form
              t->post(*sp, {{"action", "delete"}, {"name", N}}, "Deleted :" + N + ":.");
            });
  }
  // Measured after the last button and before p.nl() ends the line, when the cursor stands at the
  // row's full width.
  if (p.vis(box)) rowWide = std::max(rowWide, p.cx);
  p.nl();
  if (msgAt == N) p.status(msg, bad);
}

void emojiTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "em", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Emoji");
  // An error takes the place of the whole page, an older list included, until load() clears it.
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    if (notedButton(p, "Try again", "emoji.retry")) load(s);
    p.end();
    return;
  }
  if (!data) {
    p.dim("Loading...");
    p.end();
    return;
  }
  p.dim("The same in every world. Players type :name: to use an emoji. One that needs Rezor Uzevaza shows in "
        "everybody's chat, but a player without it can not send it: their line keeps the plain text. A switched-off "
        "emoji can be sent by nobody. Any emoji, the built-in ones too, can be given a picture of your own. Emoji "
        "graphics: Noto Color Emoji, SIL Open Font License 1.1.");
  // Reached only once a list is there, so has() can tell a new name from a taken one. It runs
  // before the status line is drawn, so a refused drop shows in the same frame.
  takeDropped(s);

  const json& limits = data->contains("limits") ? (*data)["limits"] : json::object();
  const std::int64_t dim = wholeAt(limits, "max_dim");
  p.h3("Upload an emoji, or a new picture");
  p.dim(fmt::format("A PNG, JPEG or GIF (an animated GIF moves) of at most {} KB and {} x {} pixels, up to {} uploaded "
                    "emoji. Drop a file on the window, or type its path. A name that is already an emoji, built-in or "
                    "uploaded, gets the picture as its new one.",
                    wholeAt(limits, "max_bytes") / 1024, dim, dim, wholeAt(limits, "max_count")));
  p.input("em.name", "Name (2 to 24 lowercase letters, digits or _; empty: the file's name)", 380, 24);
  p.nl();
  p.input("em.path", "File path", 520, 300);
  const bool entered = kit.submitted("em.path");
  p.nl();
  const bool prem = p.checkbox("em.prem", "Needs Rezor Uzevaza (a new emoji)", false);
  const bool clicked = notedButton(p, "Upload", "emoji.upload", !busy, "good");
  if (clicked || entered) {
    msgAt.clear();
    const std::string path = emojiTypedPath(kit.value("em.path"));
    if (path.empty()) {
      say("Type the path of a picture file, or drop one on the window.", true);
    } else {
      auto bytes = readEmojiFile(path);
      if (!bytes) {
        say(bytes.error(), true);
      } else {
        uploadFile(s, path, *bytes, utf8::asciiLower(trimBlanks(kit.value("em.name"))), prem);
        // The boxes are emptied only after the file could be read; a mistyped path stays there to
        // be corrected.
        kit.setValue("em.path", "");
        kit.setValue("em.name", "");
      }
    }
  }
  p.nl();
  const std::string filter = utf8::asciiLower(trimBlanks(kit.value("em.q")));
  // A row's answer stands under its row while the list shows that row;
  // else (an upload, a deleted emoji, a row the search hides) here.
  const bool underRow = !msgAt.empty() && has(msgAt).first && msgAt.find(filter) != std::string::npos;
  if (!underRow) p.status(msg, bad);

  p.h3("All emoji");
  p.input("em.q", "Find an emoji by name", 300, 24);
  p.nl();
  // Read once per frame, so all animated pictures are drawn for the same moment.
  const std::int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  bool any = false;
  for (const emojiMeta& m : rows) {
    if (!filter.empty() && m.Name.find(filter) == std::string::npos) continue;
    any = true;
    drawRow(s, p, m, nowMs);
  }
  if (!any) p.dim("No emoji match.");
  p.end();
}

void installEmojiTab() {
  // The open and draw hooks use s.emoji without a check, so they rely on this record having been
  // made for the console first.
  addAreaRecords([](adminScene& s) { s.emoji = std::make_shared<emojiTab>(); });
  adminTabs[tabEmoji].open = [](adminScene& s) { s.emoji->load(s); };
  adminTabs[tabEmoji].draw = [](adminScene& s, Image& dst, rect r) { s.emoji->draw(s, dst, r); };
  // The tab's line belongs to the tab: another page does not find it again.
  onPlaceLeft([](adminScene& s, const std::string& from) {
    // from is the left page's number as text, so leaving another page does not clear this tab's
    // line.
    if (s.emoji && from == std::to_string(tabEmoji)) {
      s.emoji->msg.clear();
      s.emoji->msgAt.clear();
    }
  });
}

}  // namespace qm::desk
