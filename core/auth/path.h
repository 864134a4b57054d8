// Building request paths and queries for the login server. Every id, name or
// code that goes into a path or a query passes through these helpers; nothing
// from a server or a person is pasted into a path as it stands.
//
//   auto seg = pathSeg(name);                       // "a b" -> "a%20b"
//   if (!seg) return std::unexpected(seg.error());
//   std::string path = "/api/boards/" + *seg + query({{"country", cc}, {"page", "2"}});
#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/auth/errors.h"

namespace qm::auth {

// The refusal of a segment that is empty or made only of dots ("." and ".."
// would change the path's meaning once the server resolves it). The text
// never holds the segment itself.
inline constexpr ErrId ErrPathSegment{"auth: a path segment may not be empty or made only of dots"};

// One path segment, percent-encoded: every byte except A-Z a-z 0-9 "-" "." "_"
// "~" becomes "%XX" (upper-case hex), so "/", "?", "#", "%" and blanks cannot
// leave the segment. Fails with ErrPathSegment for an empty segment or one made
// only of dots.
std::expected<std::string, Error> pathSeg(std::string_view text);

// One query key or value, percent-encoded with the same rule as pathSeg (a
// blank is "%20", never "+"). Any text is allowed, the empty one included.
std::string queryEsc(std::string_view text);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// A query string: "" for no pairs, else "?" followed by "key=value" pairs
// joined by "&", in the order given, keys and values escaped by queryEsc.
std::string query(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);
std::string query(const QueryPairs& pairs);

}  // namespace qm::auth
