// libFuzzer target: arbitrary text, after a first byte that picks the
// reader, as the data of the other rooms' answers: loyalty (economy), the
// tutorial's view, the places menu (play) and the empire's areas. Each
// either fails or gives a record. (The map's marker readers stay out: clang
// cannot build their record, an optional of a nested struct whose members
// have initializers, inside the struct that holds it.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/play/places.h"
#include "internal/desk/tutorial/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace desk = qm::desk;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: (void)desk::parseLoyalty(text); break;
    case 1: (void)desk::parseTutView(text); break;
    case 2: {
      desk::placesView v;
      (void)desk::readPlacesView(text, v);
      break;
    }
    default: {
      const nlohmann::json j = qm::jsontext::Parse(text);
      if (!j.is_discarded()) (void)desk::parseEmpAreas(j);
    }
  }
  return 0;
}
