// libFuzzer target: arbitrary text, after a first byte that picks the
// reader, as the data of the orders room's answers: the demolition quote,
// the keeper's ritual, the transport and terrain answers and the relocation
// check. Each either fails or gives a record; the ritual's texts carry no
// picture marks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "internal/desk/orders/demolishquote.h"
#include "internal/desk/orders/keeperrules.h"
#include "internal/desk/orders/relocate.h"
#include "internal/desk/orders/terrain.h"
#include "internal/desk/orders/transport.h"

namespace {

using qm::fuzz::check;

bool clean(const std::string& t) {
  return t.find("\xEE\x80\x80") == std::string::npos && t.find("\xEE\x80\x81") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace desk = qm::desk;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: (void)desk::parseDemolishQuote(text); break;
    case 1:
      if (auto r = desk::parseRitual(text))
        for (const auto& n : r->requirements) check(clean(n.label) && clean(n.unitName));
      break;
    case 2: (void)desk::parseTransportInfo(text); break;
    case 3: (void)desk::parseTerrainInfo(text); break;
    default: {
      desk::relocationCheck c;
      (void)desk::parseRelocationCheck(std::string(text), c);
    }
  }
  return 0;
}
