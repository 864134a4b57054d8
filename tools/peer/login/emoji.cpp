// The login server's emoji, served without a token: "/api/emoji" lists the
// uploaded emoji, the built-in ones with a picture of their own and any
// with a draw size, "/api/emoji/{name}?v=" sends its picture. The book
// (Peer::Impl::emojiBook) starts with the world's list of the map fixture
// and two built-in emoji; staff change it through the administrative
// "emoji" area. The pictures are read from the fixtures' emoji folder (the
// file named after the emoji: GIFs, some animated, a PNG "leaf" and a JPEG
// "torch"), but for those staff uploaded; some names stand for the faults a
// client must survive and are made here as GIFs of one colour: "too_big"
// (more than 512 KiB), "too_wide" (513 × 1 pixels), "too_many" (241
// frames); any other name is 404 "not_found".
#include "peer_impl.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace qm::peer {

using json = nlohmann::json;

namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// A w × h GIF89a of n frames in one colour, each showing delay hundredths.
std::string solidGif(int w, int h, int n, int delay, unsigned char r, unsigned char g, unsigned char b) {
  std::string s = "GIF89a";
  s += {char(w), char(w >> 8), char(h), char(h >> 8), char(0x80), 0, 0, char(r), char(g), char(b), char(255), char(255),
        char(255)};
  s += {0x21, char(0xFF), 11};
  s += "NETSCAPE2.0";
  s += {3, 1, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    s += {0x21, char(0xF9), 4, 4, char(delay), char(delay >> 8), 0, 0};
    s += {0x2C, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8), 0, 2};
    // Codes of 3 bits: a clear and colour 0 for every pixel, so the table
    // never grows, then the end; in sub-blocks of at most 255 bytes.
    std::string data;
    unsigned acc = 0;
    int bits = 0;
    auto put = [&](unsigned code) {
      acc |= code << bits;
      for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data += char(acc);
    };
    for (int p = 0; p < w * h; ++p) put(4), put(0);
    put(5);
    if (bits > 0) data += char(acc);
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      s += char(n);
      s += data.substr(at, n);
    }
    s += '\0';
  }
  s += ';';
  return s;
}

struct served {
  const char* name;
  const char* emoji;  // the Unicode text of a built-in emoji
  bool custom, override, large, animated;
  int dw, dh;
};
// The emoji of the world's list of the map fixture, two pictures in the
// other formats a client reads, and two built-in emoji as they come.
constexpr served kEmoji[] = {
    {"castle_flag", "", true, false, false, true, 0, 0},
    {"crown_gold", "", true, false, true, false, 0, 0},
    {"thumbs_up", "\xF0\x9F\x91\x8D", false, true, false, false, 24, 24},
    {"big_hug", "", true, false, false, true, 40, 32},
    {"leaf", "", true, false, false, false, 0, 0},
    {"torch", "", true, false, false, false, 0, 0},
    {"smile", "\xF0\x9F\x98\x84", false, false, false, false, 0, 0},
    {"heart", "\xE2\x9D\xA4\xEF\xB8\x8F", false, false, false, false, 0, 0},
};

// A fixture picture's bytes; empty when the file is missing.
std::string fixturePicture(const std::string& dir, const char* file) {
  std::ifstream in(dir + "/emoji/" + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixture file of an emoji of the book: its name with its picture's ending.
const char* fixtureFile(const std::string& name) {
  if (name == "castle_flag") return "castle_flag.gif";
  if (name == "crown_gold") return "crown_gold.gif";
  if (name == "big_hug") return "big_hug.gif";
  if (name == "thumbs_up") return "thumbs_up.gif";
  if (name == "leaf") return "leaf.png";
  if (name == "torch") return "torch.jpg";
  return nullptr;
}

// The picture the peer makes for a fault's name; empty for any other.
std::string madePicture(const std::string& name) {
  if (name == "too_big") return solidGif(8, 8, 1, 0, 1, 2, 3) + std::string(600 * 1024, '\0');
  if (name == "too_wide") return solidGif(513, 1, 1, 0, 1, 2, 3);
  if (name == "too_many") return solidGif(2, 2, 241, 5, 1, 2, 3);
  return {};
}

const json* bookEntry(const json& book, const std::string& name) {
  for (const json& e : book)
    if (e.value("name", "") == name) return &e;
  return nullptr;
}

const char* pictureType(const std::string& b) {
  if (b.rfind("\x89PNG", 0) == 0) return "image/png";
  if (b.rfind("\xFF\xD8\xFF", 0) == 0) return "image/jpeg";
  return "image/gif";
}

}  // namespace

void Peer::Impl::emojiRoutes() {
  for (const served& e : kEmoji) {
    const char* file = fixtureFile(e.name);
    std::string pic = file ? fixturePicture(opts.fixtures, file) : madePicture(e.name);
    emojiBook.push_back({{"name", e.name}, {"emoji", e.emoji}, {"code", ""}, {"custom", e.custom},
                         {"override", e.override}, {"premium", false}, {"disabled", false},
                         {"animated", e.animated}, {"size", e.custom || e.override ? pic.size() : 0},
                         {"dw", e.dw}, {"dh", e.dh}, {"large", e.large}, {"ver", "1"}});
  }
  get("/api/emoji", [this](const Req&, Res& res) {
    std::lock_guard lk(mu);
    json list = json::array();
    for (const json& e : emojiBook) {
      const bool sized = e.value("large", false) || e.value("dw", 0) > 0;
      if (!e.value("custom", false) && !e.value("override", false) && !sized) continue;
      list.push_back({{"name", e["name"]}, {"emoji", e["emoji"]}, {"custom", e["custom"]}, {"large", e["large"]},
                      {"dw", e["dw"]}, {"dh", e["dh"]}, {"ver", e["ver"]}});
    }
    reply(res, {{"emoji", list}});
  });
  get(R"(/api/emoji/([^/]+))", [this](const Req& req, Res& res) {
    const std::string name = req.matches[1];
    std::lock_guard lk(mu);
    if (auto up = emojiPics.find(name); up != emojiPics.end())
      return res.set_content(up->second, pictureType(up->second));
    const json* e = bookEntry(emojiBook, name);
    const bool fault = name == "too_big" || name == "too_wide" || name == "too_many";
    if (!fault && (!e || (!(*e)["custom"].get<bool>() && !(*e)["override"].get<bool>())))
      return refuse(res, 404, "not_found", "There is no such emoji.");
    if (const char* file = fixtureFile(name)) {
      const std::string body = fixturePicture(opts.fixtures, file);
      if (body.empty()) return refuse(res, 500, "fixture_missing", "The emoji picture is missing from the fixtures.");
      return res.set_content(body, pictureType(body));
    }
    const std::string body = madePicture(name);
    if (body.empty()) return refuse(res, 404, "not_found", "There is no such emoji.");
    res.set_content(body, "image/gif");
  });
}

}  // namespace qm::peer
