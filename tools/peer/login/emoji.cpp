// The login server's uploaded emoji, served without a token: "/api/emoji"
// lists every emoji with its draw size, "/api/emoji/{name}?v=" sends its
// picture. The pictures are made here as GIFs of one colour, but for a PNG
// ("leaf") and a JPEG ("torch") read from the fixtures' emoji folder; some names
// stand for the faults a client must survive: "too_big" (more than 512 KiB),
// "too_wide" (513 × 1 pixels), "too_many" (241 frames); any other unknown
// name is 404 "not_found".
#include "peer_impl.h"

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
    // Codes of 3 bits: clear, colour 0, end; the rest of the frame keeps the background.
    s += {2, char(4 | (0 << 3) | (5 << 6)), char(5 >> 2), 0};
  }
  s += ';';
  return s;
}

struct served {
  const char* name;
  const char* emoji;  // the Unicode text of an overridden built-in emoji
  bool custom, large;
  int dw, dh;
};
// The emoji of the world's list of the map fixture, and two pictures in the
// other formats a client reads.
constexpr served kEmoji[] = {
    {"castle_flag", "", true, false, 0, 0},
    {"crown_gold", "", true, true, 0, 0},
    {"thumbs_up", "\xF0\x9F\x91\x8D", false, false, 24, 24},
    {"big_hug", "", true, false, 40, 32},
    {"leaf", "", true, false, 0, 0},
    {"torch", "", true, false, 0, 0},
};

// A fixture picture's bytes; empty when the file is missing.
std::string fixturePicture(const std::string& dir, const char* file) {
  std::ifstream in(dir + "/emoji/" + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void Peer::Impl::emojiRoutes() {
  get("/api/emoji", [](const Req&, Res& res) {
    json list = json::array();
    for (const served& e : kEmoji)
      list.push_back({{"name", e.name}, {"emoji", e.emoji}, {"custom", e.custom}, {"large", e.large}, {"dw", e.dw},
                      {"dh", e.dh}});
    reply(res, {{"emoji", list}});
  });
  get(R"(/api/emoji/([^/]+))", [this](const Req& req, Res& res) {
    const std::string name = req.matches[1];
    std::string body;
    if (name == "leaf" || name == "torch") {
      body = fixturePicture(opts.fixtures, name == "leaf" ? "leaf.png" : "torch.jpg");
      if (body.empty()) return refuse(res, 500, "fixture_missing", "The emoji picture is missing from the fixtures.");
      return res.set_content(body, name == "leaf" ? "image/png" : "image/jpeg");
    }
    if (name == "castle_flag") body = solidGif(8, 8, 3, 10, 200, 40, 40);
    else if (name == "crown_gold") body = solidGif(64, 64, 1, 0, 230, 190, 60);
    else if (name == "big_hug") body = solidGif(16, 12, 2, 25, 60, 160, 220);
    else if (name == "thumbs_up") body = solidGif(8, 8, 1, 0, 240, 200, 80);
    else if (name == "too_big") body = solidGif(8, 8, 1, 0, 1, 2, 3) + std::string(600 * 1024, '\0');
    else if (name == "too_wide") body = solidGif(513, 1, 1, 0, 1, 2, 3);
    else if (name == "too_many") body = solidGif(2, 2, 241, 5, 1, 2, 3);
    else return refuse(res, 404, "not_found", "There is no such emoji.");
    res.set_content(body, "image/gif");
  });
}

}  // namespace qm::peer
