// The castle-area grid: its letters and its decoding.
#include <nlohmann/json.hpp>

#include "core/game/areas.h"
#include "core/game/jsonread.h"
#include "core/jsontext/parse.h"

namespace qm::game {

using json = nlohmann::json;
using jsonread::fields;

char ZoneAreas::At(Area a) const {
  // The bounds are tested before the index is formed, because a column past the edge would land in
  // the next row: with a Size of 3, column 3 of row 0 gives index 3, the first letter of row 1.
  if (Size <= 0 || a.Col < 0 || a.Row < 0 || a.Col >= Size || a.Row >= Size) return AreaTaken;
  // Wide enough that a server's huge Size cannot overflow the index.
  const __int128 i = static_cast<__int128>(a.Row) * Size + a.Col;
  if (i >= static_cast<__int128>(Cells.size())) return AreaTaken;
  return Cells[static_cast<std::size_t>(i)];
}

std::expected<ZoneAreas, std::string> ParseZoneAreas(std::string_view raw) {
  json j = jsontext::Parse(raw);
  if (j.is_discarded()) return std::unexpected(std::string("the castle areas are not JSON"));
  return DecodeZoneAreas(j);
}

std::expected<ZoneAreas, std::string> DecodeZoneAreas(const json& j) {
  if (!j.is_object()) return std::unexpected(std::string("the castle areas are not an object"));
  ZoneAreas z;
  fields f(j, "areas");
  f.integer("zone", z.Zone);
  f.text("name", z.Name);
  f.integer("size", z.Size);
  f.text("cells", z.Cells);
  f.integer("free", z.Free);
  f.integer("total", z.Total);
  f.text("placement", z.Placement);
  // One check after all the reads is enough, since f keeps the failure. Missing keys leave the
  // defaults: "{}" decodes to a Size of 0, for which At answers taken everywhere.
  if (!f.ok()) return std::unexpected(std::move(f.err));
  return z;
}

}  // namespace qm::game
