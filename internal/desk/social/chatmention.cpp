/*
 * Finds the name being typed after an "@" in the chat input and replaces it with a chosen one.
 * Each entry point works out the mention anew from the focused field, so no caret position is kept
 * between frames. mentionTick keeps the shared state, socialOf(s).mn, in step with the typed word
 * and fills its names when a reply comes. mentionKeys and drawMentionList show the same filtered
 * list, share the selected index and both finish in mentionPick, which resets the state.
 */
#include "internal/desk/social/chatmention.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/editor.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/social.h"

namespace qm::desk {

namespace {

constexpr double rowH = 22;

// Lowers each code point by itself, so names with letters beyond ASCII also match in any case.
std::string lowerText(std::string_view s) {
  std::vector<char32_t> cps = utf8::decode(s);
  for (char32_t& c : cps) c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  return utf8::encode(cps);
}

// The active mention of the focused chat input.
mentionHit activeMention() {
  // With another field focused or a modal open there is no mention, and the next mentionTick then
  // clears the state.
  if (kit.focus != chatField || kit.modalOn()) return {};
  auto it = kit.fields.find(chatField);
  if (it == kit.fields.end()) return {};
  field& f = it->second;
  // The editor must catch up with a value changed from outside before its caret is read; otherwise
  // the caret could belong to the old text.
  f.ed.follow(f.value);
  return mentionAt(f.value, f.ed.caret);
}

// The names to show now, empty when Escape closed the list for this very word. The hit is handed
// back as well, since mentionKeys needs its word to record that.
std::vector<std::string> shown(playScene& s, mentionHit& hit) {
  hit = activeMention();
  const mentionState& m = socialOf(s).mn;
  if (!hit.on || lowerText(hit.word) == m.dismissed) return {};
  return mentionList(m, hit.word);
}

}  // namespace

bool isNameRune(char32_t r) { return isWordRune(r); }

mentionHit mentionAt(std::string_view text, int caret) {
  const std::vector<char32_t> cps = utf8::decode(text);
  // A caret beyond the text counts as its end: 99 in "@an" becomes 3.
  caret = std::clamp(caret, 0, static_cast<int>(cps.size()));
  int i = caret;
  while (i > 0 && isNameRune(cps[static_cast<size_t>(i - 1)])) --i;
  // In "hi @anna" with the caret at 6, i walks back to 4, the "@" is at 3 and the word is "an".
  // The test for i == 0 has to come before the look at i - 1.
  if (caret - i < 2 || i == 0 || cps[static_cast<size_t>(i - 1)] != U'@') return {};
  // A name character right before the "@", as in "x@an", makes it part of a longer word such as a
  // mail address.
  if (i >= 2 && isNameRune(cps[static_cast<size_t>(i - 2)])) return {};
  return {i - 1, utf8::encode(cps, static_cast<size_t>(i), static_cast<size_t>(caret)), true};
}

std::vector<std::string> mentionList(const mentionState& m, std::string_view word) {
  const std::string low = lowerText(word);
  std::vector<std::string> out;
  // The names may still be the answer to an earlier, shorter word. Filtering them here narrows the
  // list at once, before the next reply.
  for (const std::string& n : m.names)
    if (lowerText(n).starts_with(low)) out.push_back(n);
  return out;
}

void mentionTick(playScene& s) {
  mentionState& m = socialOf(s).mn;
  const mentionHit hit = activeMention();
  if (!hit.on) {
    // busy is left alone, because a request already sent still ends in its reply.
    m.names.clear();
    m.got.clear();
    m.asked.clear();
    m.dismissed.clear();
    return;
  }
  const std::string low = lowerText(hit.word);
  // Any other word lifts the dismissal, so going from "an" to "ann" and back opens the list again.
  if (!m.dismissed.empty() && m.dismissed != low) m.dismissed.clear();
  // A word typed while a request is out is not queued. A later tick finds that it differs from
  // asked and sends it then, and the same holds for a word typed while the link is down.
  if (low == m.asked || m.busy || s.linkIsDown().first) return;
  m.busy = true;
  m.asked = low;
  playScene* sp = &s;
  s.command("chat_names", nlohmann::json{{"text", hit.word}}, [sp, low](const game::Result& r) {
    mentionState& m = socialOf(*sp).mn;
    // Cleared before any check of the reply, so that a failed or malformed one does not block the
    // words after it.
    m.busy = false;
    if (!r.OK) return;
    const nlohmann::json j = jsontext::Parse(r.Data);
    if (!j.is_object()) return;
    auto it = j.find("names");
    if (it == j.end() || !it->is_array()) return;
    // The old names go only once the reply is known to hold a list. The selection returns to the
    // top, since its index belonged to the old list.
    m.names.clear();
    for (const auto& n : *it)
      if (n.is_string()) m.names.push_back(n.get<std::string>());
    m.got = low;
    m.sel = 0;
  });
}

void mentionPick(playScene& s, const std::string& name) {
  const mentionHit hit = activeMention();
  auto it = kit.fields.find(chatField);
  if (!hit.on || it == kit.fields.end()) return;
  field& f = it->second;
  // The mention's start and the caret count code points, so the text is cut and joined in code
  // points, not bytes.
  const std::vector<char32_t> cps = utf8::decode(f.value);
  const size_t caret = std::min(static_cast<size_t>(std::max(f.ed.caret, 0)), cps.size());
  const std::vector<char32_t> insert = utf8::decode("@" + name + " ");
  std::vector<char32_t> out(cps.begin(), cps.begin() + hit.at);
  out.insert(out.end(), insert.begin(), insert.end());
  // What follows the caret stays: picking Anna in "@anna" with the caret at 3 gives "@Anna na".
  out.insert(out.end(), cps.begin() + static_cast<std::ptrdiff_t>(caret), cps.end());
  // Whole or not at all: a name cut to the room left would be a wrong name.
  if (f.max >= 1 && out.size() > static_cast<size_t>(f.max)) return;
  f.value = utf8::encode(out);
  f.ed.caret = f.ed.anchor = hit.at + static_cast<int>(insert.size());
  // Marks the new text as already seen by the editor. Otherwise follow would take it for a change
  // from outside and move the caret away from the end of the name.
  f.ed.seen = f.value;
  f.ed.seenOK = true;
  socialOf(s).mn = {};
}

bool mentionKeys(playScene& s) {
  mentionHit hit;
  const std::vector<std::string> list = shown(s, hit);
  if (list.empty()) return false;
  mentionState& m = socialOf(s).mn;
  const int n = static_cast<int>(list.size());
  // The list may have become shorter since the last frame, as more letters were typed.
  m.sel = std::clamp(m.sel, 0, n - 1);
  using engine::Key;
  // Both directions wrap. Going up adds n first, because the remainder of a negative number is
  // negative in C++: with three names, row 0 goes to (0 - 1 + 3) % 3 = 2.
  if (keyJust(Key::Down)) m.sel = (m.sel + 1) % n;
  else if (keyJust(Key::Up)) m.sel = (m.sel - 1 + n) % n;
  else if (keyJust(Key::Tab) || keyJust(Key::Enter) || keyJust(Key::KPEnter)) mentionPick(s, list[static_cast<size_t>(m.sel)]);
  else if (keyJust(Key::Escape)) m.dismissed = lowerText(hit.word);
  else return false;
  return true;
}

void drawMentionList(playScene& s, Image& dst, rect f) {
  mentionHit hit;
  const std::vector<std::string> list = shown(s, hit);
  if (list.empty()) return;
  mentionState& m = socialOf(s).mn;
  // Every shown name gets a row, so that the keys, which step over the whole
  // list, always land on a drawn row.
  const int n = static_cast<int>(list.size());
  m.sel = std::clamp(m.sel, 0, n - 1);
  double w = 160;
  for (const std::string& name : list) w = std::max(w, 28 + textWidth("@" + name, 14));
  // The box grows upward and ends 4 px above the input, since its top is at f.y - 22n - 8 and its
  // height is 22n + 4.
  const rect box{f.x, f.y - rowH * n - 8, w, rowH * n + 4};
  fillRect(dst, box.x, box.y, box.w, box.h, RGBA{20, 16, 10, 244});
  strokeRect(dst, box.x, box.y, box.w, box.h, 1, colLine);
  auto [px, py] = cursorPos();
  for (int i = 0; i < n; ++i) {
    const rect row{f.x + 2, box.y + 2 + rowH * i, w - 4, rowH};
    if (i == m.sel) fillRect(dst, row.x, row.y, row.w, row.h, RGBA{88, 74, 38, 221});
    else if (row.has(px, py)) fillRect(dst, row.x, row.y, row.w, row.h, RGBA{58, 48, 28, 204});
    const std::string label = "@" + list[static_cast<size_t>(i)];
    kit.note(label, row);
    drawText(dst, fit(label, 14, row.w - 14), row.x + 10, row.y + 3, 14, i == m.sel ? colGold : colText);
    if (!kit.modalOn() && clicked(row)) {
      // The click is used up here, so that nothing drawn later acts on it too. Picking also resets
      // the state, so the remaining rows are not drawn.
      pendingClick.ok = false;
      kit.consumed = true;
      mentionPick(s, list[static_cast<size_t>(i)]);
      return;
    }
  }
}

}  // namespace qm::desk
