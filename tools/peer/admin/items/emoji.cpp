// The game's emoji for staff: "emoji" GET lists every emoji with the
// upload limits; POST runs one of seven actions ("add", "replace", "flag",
// "code", "size", "reset", "delete") and answers with the list again. An
// upload is checked as the login server checks it: standard Base64 of 1 to
// 262,144 bytes, a PNG, JPEG or GIF by its signature, 1 to 256 pixels a side
// by its header, a name of 2 to 24 of a-z, 0-9 and "_", at most 50 uploaded
// emoji. A new picture raises the emoji's "ver", so "/api/emoji/{name}"
// serves it fresh. A super administrator only; writes need two-factor
// sign-in (the guard's).
#include <cstdint>
#include <optional>
#include <string>

#include "admin/admin.h"
#include "engine/jpeg/header.h"

namespace qm::peer {
namespace {

constexpr std::size_t kMaxBytes = 262144;
constexpr std::int64_t kMaxDim = 256;
constexpr std::size_t kMostEmoji = 50;

std::optional<std::string> unbase64(const std::string& s) {
  if (s.size() % 4 != 0) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 4) {
    unsigned acc = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = s[i + k];
      if (c == '=' && i + 4 == s.size() && k >= 2) {
        ++pad;
        acc <<= 6;
        continue;
      }
      const int v = val(c);
      if (v < 0 || pad) return std::nullopt;
      acc = acc << 6 | unsigned(v);
    }
    out += char(acc >> 16);
    if (pad < 2) out += char(acc >> 8 & 255);
    if (pad < 1) out += char(acc & 255);
  }
  return out;
}

// The picture's width and height by its header; none when it is not a
// PNG, JPEG or GIF that says them.
std::optional<std::pair<std::int64_t, std::int64_t>> pictureDims(const std::string& b) {
  auto u8 = [&](std::size_t i) { return std::int64_t(static_cast<unsigned char>(b[i])); };
  if (b.rfind("\x89PNG\r\n\x1A\n", 0) == 0) {
    if (b.size() < 24 || b.compare(12, 4, "IHDR") != 0) return std::nullopt;
    return std::pair{u8(16) << 24 | u8(17) << 16 | u8(18) << 8 | u8(19), u8(20) << 24 | u8(21) << 16 | u8(22) << 8 | u8(23)};
  }
  if (b.rfind("GIF87a", 0) == 0 || b.rfind("GIF89a", 0) == 0) {
    if (b.size() < 10) return std::nullopt;
    return std::pair{u8(6) | u8(7) << 8, u8(8) | u8(9) << 8};
  }
  if (b.rfind("\xFF\xD8\xFF", 0) == 0) {
    // The size libjpeg reads, as the clients' decoder will (engine/jpeg):
    // a walk of the markers of our own took a fake frame header for it.
    if (auto h = engine::readJpegHeader(b)) return std::pair{std::int64_t(h->w), std::int64_t(h->h)};
  }
  return std::nullopt;
}

// Whether a GIF has more than one frame (two graphic controls or images).
bool animatedGif(const std::string& b) {
  if (b.rfind("GIF8", 0) != 0) return false;
  std::size_t n = 0;
  for (std::size_t at = b.find("\x21\xF9\x04"); at != std::string::npos; at = b.find("\x21\xF9\x04", at + 3)) ++n;
  return n > 1;
}

bool nameForm(const std::string& s) {
  if (s.size() < 2 || s.size() > 24) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

json* entryOf(json& book, const std::string& name) {
  for (json& e : book)
    if (e.value("name", "") == name) return &e;
  return nullptr;
}

json document(Peer::Impl& p) {
  return {{"emoji", p.emojiBook},
          {"limits", {{"max_bytes", kMaxBytes}, {"max_dim", kMaxDim}, {"max_count", kMostEmoji}}}};
}

bool emojiArea(Peer::Impl& p, adminReq& r) {
  if (r.seg.size() != 1) return false;
  if (!r.write()) return reply(r.res, document(p)), true;
  if (r.method != "POST") return refuse(r.res, 405, "method_not_allowed", "Use GET or POST."), true;
  const auto read = adminBody(r, {{"action", kText},
                                  {"name", kText},
                                  {"premium", kFlag},
                                  {"disabled", kFlag},
                                  {"data_b64", kText},
                                  {"code", kText},
                                  {"mode", kText},
                                  {"w", kWhole},
                                  {"h", kWhole}});
  if (!read) return true;
  const json& body = *read;
  const std::string action = str(body, "action"), name = str(body, "name");
  auto no = [&](int status, const char* code, const std::string& msg) {
    refuse(r.res, status, code, msg);
    return true;
  };
  // A field the action cannot do without.
  auto missing = [&](std::initializer_list<const char*> keys) {
    for (const char* k : keys)
      if (!body.contains(k)) {
        refuse(r.res, 400, "bad_request", std::string("The field \"") + k + "\" is needed here.", k);
        return true;
      }
    return false;
  };
  if (missing({"action", "name"})) return true;
  json* e = entryOf(p.emojiBook, name);

  if (action == "add" || action == "replace") {
    if (missing({"premium", "data_b64"})) return true;
    if (!nameForm(name)) return no(400, "bad_name", "A name is 2 to 24 lowercase letters, digits or _.");
    if (action == "add" && e) return no(409, "taken", "There is an emoji of that name already: replace its picture.");
    if (action == "replace" && !e) return no(404, "not_found", "There is no such emoji.");
    const auto bytes = unbase64(body["data_b64"].get<std::string>());
    if (!bytes) return no(400, "bad_data", "The picture is not standard Base64.");
    if (bytes->empty() || bytes->size() > kMaxBytes)
      return no(400, "too_big", "A picture is 1 byte to 256 KB.");
    const auto dims = pictureDims(*bytes);
    if (!dims) return no(400, "bad_type", "A picture is a PNG, JPEG or GIF.");
    if (dims->first < 1 || dims->second < 1 || dims->first > kMaxDim || dims->second > kMaxDim)
      return no(400, "too_large", "A picture is at most 256 x 256 pixels.");
    if (action == "add") {
      std::size_t custom = 0;
      for (const json& x : p.emojiBook) custom += x.value("custom", false) ? 1 : 0;
      if (custom >= kMostEmoji) return no(400, "too_many", "There are 50 uploaded emoji already: delete one first.");
      p.emojiBook.push_back({{"name", name}, {"emoji", ""}, {"code", ""}, {"custom", true}, {"override", false},
                             {"premium", body["premium"]}, {"disabled", false}, {"dw", 0}, {"dh", 0},
                             {"large", false}});
      e = &p.emojiBook.back();
    } else if (!(*e)["custom"].get<bool>()) {
      (*e)["override"] = true;  // a built-in emoji gets a picture of its own
    }
    (*e)["animated"] = animatedGif(*bytes);
    (*e)["size"] = bytes->size();
    (*e)["ver"] = std::to_string(++p.emojiVer);
    p.emojiPics[name] = *bytes;
  } else if (!e) {
    if (action == "flag" || action == "code" || action == "size" || action == "reset" || action == "delete")
      return no(404, "not_found", "There is no such emoji.");
    return no(400, "unknown_action", "That is not an action on emoji.");
  } else if (action == "flag") {
    const bool prem = body.contains("premium"), off = body.contains("disabled");
    const char* k = prem ? "premium" : "disabled";
    if (prem == off || !body[k].is_boolean())
      return no(400, "bad_flag", "Send either \"premium\" or \"disabled\", true or false.");
    (*e)[k] = body[k];
  } else if (action == "code") {
    if (missing({"code"})) return true;
    const std::string code = body["code"].get<std::string>();
    if (!code.empty() && !nameForm(code)) return no(400, "bad_code", "A code is 2 to 24 lowercase letters, digits or _.");
    for (const json& x : p.emojiBook) {
      if (&x == e || code.empty()) continue;
      std::string other = x.value("code", "");
      if (other.size() > 2 && other.front() == ':' && other.back() == ':') other = other.substr(1, other.size() - 2);
      if (x.value("name", "") == code || other == code) return no(409, "code_taken", "Another emoji has that code.");
    }
    (*e)["code"] = code;
  } else if (action == "size") {
    if (missing({"mode", "w", "h"})) return true;
    const std::string mode = str(body, "mode");
    const json w = body.value("w", json()), h = body.value("h", json());
    if (mode == "custom") {
      if (!wholeIn(w, 8, 256) || !wholeIn(h, 8, 256)) return no(400, "bad_size", "Each side is 8 to 256 pixels.");
      (*e)["dw"] = w, (*e)["dh"] = h, (*e)["large"] = false;
    } else if (mode == "default" || mode == "source") {
      if (!wholeIn(w, 0, 0) || !wholeIn(h, 0, 0)) return no(400, "bad_size", "\"w\" and \"h\" are 0 unless custom.");
      (*e)["dw"] = 0, (*e)["dh"] = 0, (*e)["large"] = mode == "source";
    } else {
      return no(400, "bad_size", "A mode is default, source or custom.");
    }
  } else if (action == "reset") {
    if (!(*e)["override"].get<bool>()) return no(400, "not_override", "Only a built-in emoji with its own picture has an original.");
    (*e)["override"] = false, (*e)["animated"] = false, (*e)["size"] = 0;
    (*e)["ver"] = std::to_string(++p.emojiVer);
    p.emojiPics.erase(name);
  } else if (action == "delete") {
    if (!(*e)["custom"].get<bool>()) return no(400, "built_in", "A built-in emoji can not be deleted.");
    p.emojiPics.erase(name);
    p.emojiBook.erase(p.emojiBook.begin() + (e - &p.emojiBook[0]));
  } else {
    return no(400, "unknown_action", "That is not an action on emoji.");
  }
  reply(r.res, document(p));
  return true;
}

}  // namespace

void adminEmojiRoutes(Peer::Impl& p) { p.adminAreas["emoji"] = {fullRights, emojiArea}; }

}  // namespace qm::peer
