// One world as the login server lists it: what a world visit needs to know
// of it. The world list's other fields join this record with the list.
#pragma once

#include <string>

namespace qm::game {

struct World {
  std::string ID;    // "id": the world's identifier
  std::string Name;  // "name": its display name
  std::string URL;   // "url": the world server's base address (scheme, host, optional port)
};

}  // namespace qm::game
