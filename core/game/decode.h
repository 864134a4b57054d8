// A world server's answer read as one record with the strict field readers:
// the text parsed, the record's members read by the caller, a failure named
// after the answer. Internal to the package: include it only from .cpp files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/game/errors.h"
#include "core/game/jsonread.h"
#include "core/jsontext/parse.h"

namespace qm::game::jsonread {

// Parses data and runs read over its record; a failure's text is prefix and
// what went wrong.
template <class Read>
std::expected<void, Failure> decode(std::string_view data, const char* prefix, Read read) {
  json j = jsontext::Parse(data);
  if (j.is_discarded()) return std::unexpected(Failure(ErrDecode, std::string(prefix) + "the data is not JSON"));
  fields f(j, "data");
  if (f.ok()) read(f);
  if (!f.ok()) return std::unexpected(Failure(ErrDecode, std::string(prefix) + f.err));
  return {};
}

}  // namespace qm::game::jsonread
