// Reading JSON text that comes from outside the program: a server's reply, a
// message on the world link, a file on disk. nlohmann's parser is iterative
// and takes any nesting, but copying, printing or comparing a parsed value
// recurses once per level, so a reply of a few hundred kilobytes of brackets
// would overflow the stack of whichever thread touched the value next. Every
// such text is parsed here, and one that nests deeper than any record of the
// game does is refused as though it were no JSON at all.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::jsontext {

// The deepest nesting of arrays and objects accepted ("[[1]]" nests 2 deep).
// No record a server or a file of ours holds comes near it.
inline constexpr int MaxDepth = 64;

// Whether the text nests arrays and objects deeper than maxDepth. Reads the
// bytes only (skipping strings) and stops at the first level too many, so a
// text of a million brackets is refused as fast as one of a hundred. For a
// text that is no JSON the answer says nothing more (Parse refuses it anyway).
bool TooDeep(std::string_view text, int maxDepth = MaxDepth);

// The value of the JSON text; a discarded value (is_discarded()) when the text
// is no JSON or nests deeper than MaxDepth. Never throws.
nlohmann::json Parse(std::string_view text);

// The bytes of member key of a JSON object text as they stand in it, without
// the blanks around them ("data" of {"data": [1, 2]} is "[1, 2]"); nullopt
// when the object has no such member or the text is no object. A key given
// twice gives the last, as Parse keeps it. Meant for a text Parse accepted:
// for any other the answer means nothing, though it never reads outside it.
std::optional<std::string_view> Member(std::string_view object, std::string_view key);

}  // namespace qm::jsontext
