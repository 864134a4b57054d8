// Translations: every visible text is looked up by key in the tables
// compiled into the program, with English as the fallback and then the key
// itself; plural forms by each language's plural categories; a reverse
// lookup for English sentences sent by servers; and the phone wording.
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/lang/printf.h"

namespace qm::lang {

// One language on offer.
struct Info {
  std::string Code;  // the table's code, "en", "de", ...
  std::string Name;  // the table's "_name", the language's own name
};

// The text of a key in the current language, else in English, else the key
// itself. On the phone a key with ".phone" appended is tried first, and an
// ordinary text gets the phone wording (mouseToFinger).
std::string Text(std::string_view key);
// Text of key used as a printf format; with no arguments the text unchanged
// (T is the same with the arguments given directly).
std::string Tv(std::string_view key, Args args);
template <class... A>
std::string T(std::string_view key, const A&... a) {
  if constexpr (sizeof...(A) == 0) {
    return Text(key);
  } else {
    const Arg arr[] = {Arg(a)...};
    return Tv(key, Args(arr, sizeof...(A)));
  }
}
// The plural text of key for the count n, formatted with the arguments (none:
// unchanged). With no plural form anywhere, the Text of the key formatted; a key
// without any text comes back bare and unformatted. N takes the arguments directly.
std::string Nv(std::string_view key, int64_t n, Args args);
template <class... A>
std::string N(std::string_view key, int64_t n, const A&... a) {
  if constexpr (sizeof...(A) == 0) {
    return Nv(key, n, {});
  } else {
    const Arg arr[] = {Arg(a)...};
    return Nv(key, n, Args(arr, sizeof...(A)));
  }
}
// An English sentence from a server in the current language (itself when the
// English table has no such text).
std::string Of(std::string_view english);
// Of used as a printf format with the arguments (none: unchanged); OfF takes
// the arguments directly.
std::string OfFv(std::string_view english, Args args);
template <class... A>
std::string OfF(std::string_view english, const A&... a) {
  if constexpr (sizeof...(A) == 0) {
    return Of(english);
  } else {
    const Arg arr[] = {Arg(a)...};
    return OfFv(english, Args(arr, sizeof...(A)));
  }
}

// (text, found) of key: found only when the current language is not "en" and
// its table has a non-empty text for it.
std::pair<std::string, bool> Translated(std::string_view key);
// The Translated text when found, else the fallback.
std::string Pick(std::string_view key, std::string_view fallback);

// Keys of game data: "obj.<id>.name", "obj.<id>.desc", "item.<id>.name", "item.<id>.text".
std::string ObjNameKey(int64_t id);
std::string ObjDescKey(int64_t id);
std::string ItemNameKey(std::string_view id);
std::string ItemTextKey(std::string_view id);
// Pick of the game data's key with the caller's English text as the fallback:
// under English always the caller's text. RaceName uses "race.<id>".
std::string ObjName(int64_t id, std::string_view english);
std::string ObjDesc(int64_t id, std::string_view english);
std::string ItemName(std::string_view id, std::string_view english);
std::string ItemText(std::string_view id, std::string_view english);
std::string RaceName(int64_t id, std::string_view english);

// "a, b and c" with the language's "list.and".
std::string JoinAnd(const std::vector<std::string>& parts);

// The languages on offer: "en" first, the rest by code in byte order.
std::vector<Info> Languages();
// Makes a language current ("en" when it has no table); returns the code in force.
std::string Set(std::string_view code);
// The current language's code.
std::string Current();
// Starts decoding the tables on a thread of its own, so that a start can do
// other work meanwhile; the first lookup waits for them. Call at most once,
// early; later calls do nothing.
void Preload();
// Turns the phone wording on or off (any thread).
void Mobile(bool on);
// Whether the phone wording is on.
bool IsMobile();

// The plural category of n in the language code: "zero", "one", "two", "few",
// "many" or "other". A region after '-' or '_' is ignored ("pt-BR" counts as "pt").
std::string_view Category(std::string_view code, int64_t n);
// The plural form of key for n: the current language's form for its category,
// then its "other" form, then the English ones; (text, found), empty texts skipped.
std::pair<std::string, bool> pluralText(std::string_view key, int64_t n);
// The phone wording's word replacement (mouse words to finger words), one left
// to right pass in which replaced text is not scanned again.
std::string mouseToFinger(std::string_view s);

// Loads tables (code → JSON text) in place of the embedded ones and forgets the
// reverse map; for tests. Returns an error text, and changes nothing, on a table
// that is not an object of strings or when "en" is missing; else "". The current
// language stays when it still has a table, else it becomes "en".
std::string loadTablesForTest(const std::vector<std::pair<std::string, std::string>>& tables);

}  // namespace qm::lang
