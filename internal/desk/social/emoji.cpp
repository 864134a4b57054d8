/*
 * Fills the chat's emoji state from two sources and draws the picker from it. loadEmoji starts
 * both: syncEmojiSizes fetches the login server's size table on a spawned task and posts the
 * result to the UI thread, while the world's list comes through rest into applyEmojiList. The two
 * may land in either order, and emojiSizesLogin decides between them: once the login table is in,
 * later lists leave the sizes alone. drawEmojiPicker reads the entries and premiumOK on every draw
 * and shows a loading note while there are no entries.
 */
#include "internal/desk/social/emoji.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr size_t emojiListMax = 4u * 1024 * 1024;
// A 30 px picture in a 38 px cell leaves 4 px free on each side along its longer edge.
constexpr double cellSide = 38, picSide = 30;

// Set once the login server's sizes came: the worlds' lists size nothing more.
std::atomic<bool> emojiSizesLogin{false};

// Turns a scalar member into text, so a number 7 reads as "7" and true as "true". A missing key,
// null, array, object or a j that is no object gives an empty string.
std::string str(const json& j, const char* k) {
  auto it = j.is_object() ? j.find(k) : j.end();
  if (!j.is_object() || it == j.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  if (it->is_number_integer()) return it->dump();
  if (it->is_number_float()) return it->dump();
  return {};
}
int64_t whole(const json& j, const char* k) {
  auto it = j.is_object() ? j.find(k) : j.end();
  if (!j.is_object() || it == j.end()) return 0;
  // An unsigned value above INT64_MAX would turn negative in the conversion, so it is clamped
  // first.
  if (it->is_number_integer()) return it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX ? INT64_MAX : it->get<int64_t>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // NaN becomes 0, and the bounds at 9.2e18 lie just inside the int64_t range, so the cast never
    // sees a value it cannot hold. Fractions are cut toward zero: 20.7 gives 20.
    return d != d ? 0 : d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(d);
  }
  return 0;
}

// A box needs both sides positive: 48 × 48 gives {48, 48, false} even when large is set, while 48
// × 0 with large gives {0, 0, true}. Without large the latter is all zero, which zero() reports as
// nothing worth storing.
emojiSize sizeOf(int64_t w, int64_t h, bool large) {
  if (w > 0 && h > 0) return {w, h, false};
  return {0, 0, large};
}
bool zero(const emojiSize& z) { return z.w == 0 && z.h == 0 && !z.source; }

}  // namespace

bool emojiSizesFromLogin() { return emojiSizesLogin.load(); }
// Only the flag is reset. Sizes already handed to setEmojiLarge stay until the next list or login
// table replaces them.
void forgetEmojiSizesFromLogin() { emojiSizesLogin.store(false); }

emojiSize emojiMeta::size() const { return sizeOf(DrawW, DrawH, Large); }

emojiMeta emojiMetaOf(const json& j) {
  emojiMeta m;
  m.Name = str(j, "name");
  m.Code = str(j, "code");
  m.Unicode = str(j, "emoji");
  m.Custom = loose::flag(j, "custom");
  m.Animated = loose::flag(j, "animated");
  m.Override = loose::flag(j, "override");
  m.Premium = loose::flag(j, "premium");
  m.Large = loose::flag(j, "large");
  m.Disabled = loose::flag(j, "disabled");
  m.Bytes = whole(j, "size");
  m.DrawW = whole(j, "dw");
  m.DrawH = whole(j, "dh");
  m.Ver = str(j, "ver");
  return m;
}

// The "s:" prefix keeps the two kinds of key apart: U+1F44D is stored under "s:1f44d", so a custom
// emoji named "1f44d" cannot take its place.
std::string largeKey(const std::string& name, const std::string& unicode, bool custom) {
  if (custom) return name;
  if (auto st = stemOf(unicode)) return "s:" + *st;
  return name;
}

std::optional<std::map<std::string, emojiSize>> decodeEmojiSizes(std::string_view body, int status) {
  if (status != 200) return std::nullopt;
  const json j = jsontext::Parse(body);
  if (!j.is_object()) return std::nullopt;
  auto list = j.find("emoji");
  if (list == j.end() || !list->is_array()) return std::nullopt;
  std::map<std::string, emojiSize> out;
  for (const json& e : *list) {
    const emojiSize z = sizeOf(whole(e, "dw"), whole(e, "dh"), loose::flag(e, "large"));
    // Entries with the same key overwrite each other, so the last one in the list counts.
    if (!zero(z)) out[largeKey(str(e, "name"), str(e, "emoji"), loose::flag(e, "custom"))] = z;
  }
  return out;
}

void applyEmojiList(playScene& s, const json& reply) {
  socialState& st = socialOf(s);
  // The old entries go before the reply is checked, so a reply without an "emoji" array leaves an
  // empty list that still counts as loaded, with no overrides.
  st.emoji.clear();
  std::map<char32_t, std::string> overrides;
  std::map<std::string, emojiSize> sizes;
  static const json empty = json::object();
  auto list = reply.is_object() ? reply.find("emoji") : reply.end();
  if (reply.is_object() && list != reply.end() && list->is_array())
    for (const json& raw : *list) {
      // An entry that is no object, such as a bare 7, is read as an empty object. Its Code is then
      // empty and the next line drops it.
      emojiMeta m = emojiMetaOf(raw.is_object() ? raw : empty);
      if (m.Code.empty()) continue;
      // Strips the first and last byte: ":wave:" has 6 bytes, so substr(1, 4) gives "wave". A code
      // of two bytes or fewer has nothing between them and leaves the name empty.
      if (m.Name.empty() && m.Code.size() > 2) m.Name = m.Code.substr(1, m.Code.size() - 2);
      if (m.Custom || m.Override) noteEmojiVersion(m.Name, m.Ver);
      // An override is keyed by one code point, the first that is not the variation selector
      // U+FE0F. Later code points of a sequence are ignored.
      if (m.Override)
        for (char32_t c : utf8::decode(m.Unicode))
          if (c != 0xFE0F) {
            overrides[c] = m.Name;
            break;
          }
      // Must run before the push_back, which moves the strings out of m.
      if (!zero(m.size())) sizes[largeKey(m.Name, m.Unicode, m.Custom)] = m.size();
      st.emoji.push_back(std::move(m));
    }
  setEmojiOverrides(std::move(overrides));
  if (!emojiSizesLogin.load()) setEmojiLarge(std::move(sizes));
  st.premiumOK = loose::flag(reply, "premium_ok");
  st.emojiLoaded = true;
}

void syncEmojiSizes(playScene& s) {
  // The URL is copied here because the task runs off the UI thread. Trailing slashes go so that
  // the path appended below does not begin with a double one.
  std::string base = s.g ? s.g->sess.LoginURL : std::string();
  while (base.ends_with('/')) base.pop_back();
  if (base.empty()) return;
  playScene* sp = &s;
  s.spawn([sp, base](std::stop_token) {
    auto body = emojiHTTPGet(base + "/api/emoji", emojiListMax);
    if (!body) return;
    auto table = decodeEmojiSizes(*body, 200);
    if (!table) return;
    // The flag and the table change together on the UI thread, so applyEmojiList sees both or
    // neither. A failed download or unreadable body returns earlier and leaves the world's sizes
    // in use.
    sp->postUI([t = std::move(*table)]() mutable {
      emojiSizesLogin.store(true);
      setEmojiLarge(std::move(t));
    });
  });
}

void loadEmoji(playScene& s) {
  socialState& st = socialOf(s);
  if (st.emojiBusy) return;
  st.emojiBusy = true;
  if (s.g) setEmojiWorld(s.g->sess.LoginURL);
  syncEmojiSizes(s);
  playScene* sp = &s;
  rest(s, "GET", "/api/chat/emoji", nullptr, [sp](const auto& got) {
    // Cleared on failure as well as success, so a failed request does not block the next
    // loadEmoji.
    socialOf(*sp).emojiBusy = false;
    if (got) applyEmojiList(*sp, *got);
  });
}

void drawEmojiPicker(playScene& s, Image& dst, rect r) {
  socialState& st = socialOf(s);
  fillRect(dst, r.x, r.y, r.w, r.h, RGBA{20, 16, 10, 240});
  fillRect(dst, r.x, r.y, r.w, 1, colLine);
  pane p = beginPane(dst, "soc.chat.emoji", r);
  // Ends the pane on the early return for an empty list as well as at the normal end.
  struct ender {
    pane& p;
    ~ender() { p.end(); }
  } endAtReturn{p};
  if (st.emoji.empty()) {
    p.dim(lang::Text("emoji.loading"));
    return;
  }
  p.dim(lang::Text("emoji.click_one_to_add_it_to"));
  p.nl();
  auto [px, py] = cursorPos();
  const bool free = !kit.modalOn() && !kit.hold;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  for (const emojiMeta& m : st.emoji) {
    // The cell is placed before the visibility test, so cells scrolled out of view still take up
    // room in the layout.
    const rect cell = p.place(cellSide, cellSide);
    if (!p.vis(cell)) continue;
    const bool locked = m.Premium && !st.premiumOK;
    // The pointer must also lie inside the pane, since a partly scrolled cell can reach beyond its
    // edge.
    if (free && cell.has(px, py) && p.r.has(px, py)) {
      fillRect(dst, cell.x, cell.y, cell.w, cell.h, colButtonH);
      iconTip(cell, m.Premium ? m.Code + lang::Text("emoji.world_premium") : m.Code);
    }
    engine::Image pic;
    if (m.Custom || m.Override)
      if (const emojiPic* c = customPic(m.Name)) pic = c->frame(now);
    // An override whose picture is not there yet falls back to the built-in one. A custom emoji
    // has no such fallback: its cell stays blank but can still be clicked.
    if (!pic && !m.Custom)
      if (auto stem = stemOf(m.Unicode)) {
        richPiece piece;
        piece.stem = *stem;
        pic = pieceImage(piece);
      }
    if (pic) {
      // Scales by the longer side, up or down: a 60 × 30 picture gets k = 0.5, is drawn 30 × 15
      // and sits 4 px from the left and 11.5 px from the top of its cell.
      const double k = picSide / std::max(pic.width(), pic.height());
      engine::DrawImageOptions op;
      op.geoM.scale(k, k);
      op.geoM.translate(cell.x + (cellSide - pic.width() * k) / 2, cell.y + (cellSide - pic.height() * k) / 2);
      op.filter = engine::Filter::linear;
      if (locked) op.colorScale.scale(0.4f, 0.4f, 0.4f, 0.4f);
      drawImg(dst, pic, &op);
    }
    if (locked) drawText(dst, "P", cell.x + 25, cell.y + 1, 11, colGold);
    if (p.hit(cell)) {
      if (locked) {
        const std::string line = lang::T("emoji.the_s_emoji_needs_a_world_premium", m.Code);
        s.sayBad(line);
        st.sayBad(line);
      } else {
        kit.insertAtCaret(chatField, m.Code);
      }
    }
  }
}

}  // namespace qm::desk
