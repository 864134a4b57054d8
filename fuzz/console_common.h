// What the console rooms' fuzz targets share: arbitrary text, after a first
// byte that picks the reader, goes to one of a room's readers of text (what
// its boxes read) or, parsed as the console parses a reply, to one of its
// readers of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "fuzz/check.h"

namespace qm::fuzz {

using textReader = std::function<void(std::string_view text)>;
using recordReader = std::function<void(const nlohmann::json& reply)>;

// Picks: the text readers first, then the record readers.
inline int consoleOne(const uint8_t* data, std::size_t size, std::span<const textReader> texts,
                      std::span<const recordReader> records) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t pick = data[0] % (texts.size() + records.size());
  if (pick < texts.size()) {
    texts[pick](text);
    return 0;
  }
  const nlohmann::json j = jsontext::Parse(text);
  if (!j.is_discarded()) records[pick - texts.size()](j);
  return 0;
}

// A member of a record, or the record itself when it has none.
inline const nlohmann::json& memberOr(const nlohmann::json& j, const char* key) {
  if (j.is_object())
    if (auto it = j.find(key); it != j.end()) return *it;
  return j;
}

}  // namespace qm::fuzz
