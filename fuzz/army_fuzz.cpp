// libFuzzer target: arbitrary text as the army room's answers (the deaths
// list, the unit pool, a blow's breakdown, the stored troops' answer). Each
// decoder must either fail or give a record whose names carry no picture
// marks (U+E000, U+E001). Any crash, sanitizer report or broken invariant is
// a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/desk/army/records.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool clean(const std::string& t) {
  return t.find("\xEE\x80\x80") == std::string::npos && t.find("\xEE\x80\x81") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace desk = qm::desk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto d = desk::readDeaths(text))
    for (const auto& r : *d) check(clean(r.name) && clean(r.killer));
  if (auto p = desk::readPool(text))
    for (const auto& u : p->Units) {
      check(clean(u.Name));
      for (const auto& t : u.Trainers) check(clean(t.Name));
    }
  if (auto f = desk::readFight(text))
    check(clean(f->AttackerName) && clean(f->DefenderName) && clean(f->AttackerClass) && clean(f->DefenderClass));
  (void)desk::readSpawned(text);
  check(clean(desk::plainName(text)));
  return 0;
}
