// libFuzzer target: arbitrary text as a whole "result" message, and as the
// data of the attack and move answers and their refusal details. Every
// decoder must either fail or give a record whose texts carry no picture
// marks (U+E000, U+E001); a result's raw members must be JSON again, and
// whatever the parser of outside text accepts must survive a copy and a
// print (no nesting that overflows the stack). Any crash, sanitizer report
// or broken invariant is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/game/attack.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"

namespace {

namespace game = qm::game;

void check(bool ok) {
  if (!ok) std::abort();
}

bool clean(const std::string& t) {
  return t.find("\xEE\x80\x80") == std::string::npos && t.find("\xEE\x80\x81") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const nlohmann::json j = qm::jsontext::Parse(text); !j.is_discarded()) {
    const nlohmann::json copy = j;
    check(copy == j && !copy.dump().empty());
  }
  game::Result r;
  if (game::ParseResult(text, r)) {
    for (const std::string* raw : {&r.Data, &r.RaiseTo, &r.Detail})
      if (!raw->empty()) check(!qm::jsontext::Parse(*raw).is_discarded());
  }
  if (auto c = game::ParseAttackCheck(text)) {
    if (c->Marked) check(clean(c->Marked->Handle) && clean(c->Marked->Mark));
    if (c->Kobold) check(clean(c->Kobold->Owner));
  }
  (void)game::ParseAttackReport(text);
  if (auto q = game::ParseMoveQuote(text)) {
    if (q->BunkerRisk) check(clean(q->BunkerRisk->Message));
    if (q->ExposureRisk) check(clean(q->ExposureRisk->Message));
  }
  (void)game::ParseMoveDone(text);
  if (auto d = game::ParseMarkedDetail(text)) check(clean(d->Handle) && clean(d->Mark) && clean(d->Empire));
  (void)game::ParseRiskDetail(text);
  (void)game::ParseRaiseTo(text);
  const std::string stripped = game::StripPicMarks(text);
  check(clean(stripped) && stripped.size() <= size);
  return 0;
}
