// Translations: every visible text is looked up by key in the tables
// compiled into the program, with English as the fallback and then the key
// itself; plural forms by each language's plural categories; a reverse
// lookup for English sentences sent by servers; and the phone wording.
// Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/lang/printf.h"

namespace qm::lang {

struct Info {
  std::string Code;
  std::string Name;
};

// The text of a key; the key itself when no table has it.
std::string Text(std::string_view key);
// Text of key used as a printf format; with no arguments the text unchanged.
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
// The plural text of key for the count n, formatted with the arguments.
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
// An English sentence from a server in the current language (itself when unknown).
std::string Of(std::string_view english);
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

// Found only when the current language is not "en" and has a non-empty text.
std::pair<std::string, bool> Translated(std::string_view key);
std::string Pick(std::string_view key, std::string_view fallback);

std::string ObjNameKey(int64_t id);
std::string ObjDescKey(int64_t id);
std::string ItemNameKey(std::string_view id);
std::string ItemTextKey(std::string_view id);
std::string ObjName(int64_t id, std::string_view english);
std::string ObjDesc(int64_t id, std::string_view english);
std::string ItemName(std::string_view id, std::string_view english);
std::string ItemText(std::string_view id, std::string_view english);
std::string RaceName(int64_t id, std::string_view english);

// "a, b and c" with the language's "list.and".
std::string JoinAnd(const std::vector<std::string>& parts);

std::vector<Info> Languages();
// Makes a language current ("en" when it has no table); returns the code in force.
std::string Set(std::string_view code);
std::string Current();
// The phone wording switch.
void Mobile(bool on);
bool IsMobile();

// "zero", "one", "two", "few", "many" or "other".
std::string_view Category(std::string_view code, int64_t n);
std::pair<std::string, bool> pluralText(std::string_view key, int64_t n);
// The phone wording's word replacement (mouse words to finger words).
std::string mouseToFinger(std::string_view s);

// Loads extra tables (code → JSON text) in place of the embedded ones; for tests.
// Returns an error text on a table that is not an object of strings.
std::string loadTablesForTest(const std::vector<std::pair<std::string, std::string>>& tables);

}  // namespace qm::lang
