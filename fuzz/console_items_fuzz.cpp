// libFuzzer target: arbitrary text, after a first byte that picks the
// reader, as the replies the console's items room reads (the emoji list's
// sizes, a daily sign-in setup, the items and purchases lists, the master
// chain's worlds and eligibility, a world's item limits) and as the texts
// its boxes read (a draw size, a price, a whole number).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "fuzz/check.h"
#include "internal/desk/console/items/daily.h"
#include "internal/desk/console/items/emoji.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/console/items/master.h"
#include "internal/desk/console/items/worlditems.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace desk = qm::desk;
  using qm::fuzz::check;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned pick = data[0] % 12;
  switch (pick) {
    case 0:
      if (auto c = desk::parseEmojiSize(text))
        check(c->mode != "box" || (c->w >= 8 && c->w <= 256 && c->h >= 8 && c->h <= 256));
      return 0;
    case 1:
      if (auto p = desk::typedPrice(text)) check(*p >= 0 || text.find('-') != std::string_view::npos);
      return 0;
    case 2: (void)desk::dlWhole(text); return 0;
    default: break;
  }
  const nlohmann::json j = qm::jsontext::Parse(text);
  if (j.is_discarded()) return 0;
  switch (pick) {
    case 3: (void)desk::emojiSizeTable(j); break;
    case 4: (void)desk::dlParse(j); break;
    case 5: (void)desk::dlCanon(j); break;
    case 6: {
      const auto rows = desk::itemRows(j, data[0] & 0x80 ? "held" : "name");
      for (const auto* r : rows) check(r != nullptr);
      break;
    }
    case 7: {
      const auto [slices, total] = desk::pieSlices(j, data[0] & 0x80 ? "qmc" : "units");
      check(slices.size() <= desk::piePaletteSize);
      break;
    }
    case 8: (void)desk::dlmWorlds(j); break;
    case 9: (void)desk::dlEligibleOf(j); break;
    case 10: {
      const nlohmann::json& w = j.is_object() && j.contains("world") ? j["world"] : j;
      (void)desk::dlLostPlayers(w, j.is_object() && j.contains("chain") ? j["chain"] : j, j);
      break;
    }
    default:
      (void)desk::premiumOf(j);
      (void)desk::itemDaysOf(j, 7);
      (void)desk::itemStandardLabels(j, 7);
      (void)desk::itemsWords(j);
  }
  return 0;
}
