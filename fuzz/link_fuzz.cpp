// libFuzzer target: arbitrary text, after a first byte that picks the
// reader, as a message that came over the world link, as the data of the
// world's own answers (welcome, settler zones, the settler sent, the minimap
// with its tile block), as a world record of the login server's list, as
// the who-am-I answer and as standard Base64. Every reader either fails or
// gives a record; a message's type comes only from a JSON object; a minimap
// block's bytes are exactly its width times its height, both within
// 1..4096; Base64 gives back what it encoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/game/conn.h"
#include "core/game/replies.h"
#include "core/game/request.h"
#include "core/jsontext/parse.h"
#include "fuzz/check.h"

namespace {

namespace game = qm::game;

using qm::fuzz::check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The first byte picks the reader, so that each run parses its text once
  // or twice, not once for every reader.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      const game::Message msg = game::MessageOf(std::string(text));
      check(msg.Raw == text);
      if (!msg.Type.empty()) check(qm::jsontext::Parse(text).is_object());
      break;
    }
    case 1: (void)game::ParseWelcome(text); break;
    case 2: {
      game::SettlerZones zones;
      (void)game::ParseSettlerZones(text, zones);
      break;
    }
    case 3: (void)game::ParseSettlerSent(text); break;
    case 4: {
      game::Minimap mm;
      if (game::ParseMinimap(text, mm) && mm.Tiles) {
        if (auto b = mm.Tiles->bytes()) {
          check(mm.Tiles->W >= 1 && mm.Tiles->W <= 4096 && mm.Tiles->H >= 1 && mm.Tiles->H <= 4096);
          check(b->size() == std::size_t(mm.Tiles->W) * std::size_t(mm.Tiles->H));
        }
      }
      break;
    }
    case 5:
    case 6: {
      const nlohmann::json j = qm::jsontext::Parse(text);
      if (j.is_discarded()) break;
      if (data[0] % 8 == 5)
        (void)game::ParseWorld(j);
      else
        (void)game::ParseMe(j);
      break;
    }
    default:
      if (auto d = game::DecodeBase64Std(text)) check(d->size() <= text.size() / 4 * 3);
      check(game::DecodeBase64Std(game::EncodeBase64Std(text)) == std::string(text));
  }
  return 0;
}
