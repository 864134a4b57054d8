// The loose readers of login-server replies, shared by the endpoint records
// of this package. Private to core/auth: included from its .cpp files only.
//
// Every reply member is optional: a missing member, or one of the wrong JSON
// type, leaves the zero value rather than failing the whole reply. Integers
// are read as integers, never through a double, and only when they fit the
// target type; a fraction or an out-of-range number leaves the zero value
// instead of being rounded or wrapped.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/auth/errors.h"
#include "core/auth/store.h"  // ErrReplyShape

namespace qm::auth {

struct Client;
struct Ctx;

namespace jsonread {

using json = nlohmann::json;

// out = j when j is an integer that fits T, else out is left unchanged.
template <class T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
void intOf(const json& j, T& out) {
  if (j.is_number_unsigned()) {
    std::uint64_t v = j.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) out = static_cast<T>(v);
  } else if (j.is_number_integer()) {
    std::int64_t v = j.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max()) out = static_cast<T>(v);
    } else {
      if (v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max()) out = static_cast<T>(v);
    }
  }
}

// ---- Value readers: rd(j, v) sets v from j when j has the right shape.

// The readers call one another for nested values: all are declared first,
// so a nested container finds the overload for its element type.
template <class T>
void rd(const json& j, std::vector<T>& v);
template <class T>
void rd(const json& j, std::map<std::string, T>& v);
template <class T>
void rd(const json& j, std::optional<T>& v);
template <class T>
  requires std::is_class_v<T>
void rd(const json& j, T& v);
inline void rd(const json& j, std::map<int, int>& v);

inline void rd(const json& j, std::string& v) {
  if (j.is_string()) v = j.get<std::string>();
}
inline void rd(const json& j, bool& v) {
  if (j.is_boolean()) v = j.get<bool>();
}
// Doubles take any number: only members that are fractional by nature use them.
inline void rd(const json& j, double& v) {
  if (j.is_number()) v = j.get<double>();
}
inline void rd(const json& j, int& v) { intOf(j, v); }
inline void rd(const json& j, std::int64_t& v) { intOf(j, v); }
inline void rd(const json& j, std::uint64_t& v) { intOf(j, v); }
// A fixed triple; missing trailing entries keep their values.
inline void rd(const json& j, std::array<int, 3>& v) {
  if (!j.is_array()) return;
  for (std::size_t i = 0; i < 3 && i < j.size(); ++i) rd(j[i], v[i]);
}
// A list replaces the whole value; an entry of the wrong type is kept as its
// zero value so the positions of the others stay as sent.
template <class T>
void rd(const json& j, std::vector<T>& v) {
  if (!j.is_array()) return;
  v.clear();
  for (const auto& e : j) {
    T x{};
    rd(e, x);
    v.push_back(std::move(x));
  }
}
template <class T>
void rd(const json& j, std::map<std::string, T>& v) {
  if (!j.is_object()) return;
  v.clear();
  for (const auto& [k, e] : j.items()) {
    T x{};
    rd(e, x);
    v.emplace(k, std::move(x));
  }
}
// A map keyed by numbers written as decimal text; a key that is not a whole
// number in range is skipped.
inline void rd(const json& j, std::map<int, int>& v) {
  if (!j.is_object()) return;
  v.clear();
  for (const auto& [k, e] : j.items()) {
    int key = 0;
    auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), key);
    if (ec != std::errc() || end != k.data() + k.size()) continue;
    int x = 0;
    rd(e, x);
    v[key] = x;
  }
}
// A record that may be absent: JSON null or a missing key is none.
template <class T>
void rd(const json& j, std::optional<T>& v) {
  if (!j.is_object()) return;
  T x{};
  from_json(j, x);
  v = std::move(x);
}
template <class T>
  requires std::is_class_v<T>
void rd(const json& j, T& v) {
  if (j.is_object()) from_json(j, v);
}

// v = the member key of j read with rd, when j has it.
template <class T>
void field(const json& j, const char* key, T& v) {
  auto it = j.find(key);
  if (it != j.end()) rd(*it, v);
}

// The success reply decoded into a record; null is the zero record.
template <class T>
std::expected<T, Error> decodeReply(const json& reply) {
  T out{};
  if (reply.is_null()) return out;
  if (!reply.is_object()) return std::unexpected(Error(ErrReplyShape));
  from_json(reply, out);
  return out;
}

// One reply member of a small answer ({"qmc": n}, {"url": ...}); null is the
// zero value.
template <class T>
std::expected<T, Error> replyMember(const json& reply, const char* key) {
  if (!reply.is_object() && !reply.is_null()) return std::unexpected(Error(ErrReplyShape));
  T out{};
  if (reply.is_object()) field(reply, key, out);
  return out;
}

}  // namespace jsonread

// ---- Member readers by key, for the records decoded by hand.
namespace wire {

using json = nlohmann::json;

// The member key of j when j is an object and has it (any type), else null.
inline const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
// The member key of j when it is an object, else null.
inline const json* object(const json& j, const char* key) {
  const json* m = member(j, key);
  return m && m->is_object() ? m : nullptr;
}

// out = the member key of j when it has the right type (integers: when they
// are integers that fit), else out is left unchanged.
inline void get(const json& j, const char* key, std::string& out) {
  if (const json* m = member(j, key); m && m->is_string()) out = m->get_ref<const std::string&>();
}
inline void get(const json& j, const char* key, bool& out) {
  if (const json* m = member(j, key); m && m->is_boolean()) out = m->get<bool>();
}
inline void get(const json& j, const char* key, int& out) {
  if (const json* m = member(j, key)) jsonread::intOf(*m, out);
}
inline void get(const json& j, const char* key, std::int64_t& out) {
  if (const json* m = member(j, key)) jsonread::intOf(*m, out);
}
inline void get(const json& j, const char* key, std::uint64_t& out) {
  if (const json* m = member(j, key)) jsonread::intOf(*m, out);
}
inline void get(const json& j, const char* key, std::uint32_t& out) {
  if (const json* m = member(j, key)) jsonread::intOf(*m, out);
}
// out = v when v is an integer that fits, else out is left unchanged.
inline void value(const json& v, int& out) { jsonread::intOf(v, out); }
inline void value(const json& v, std::int64_t& out) { jsonread::intOf(v, out); }

// Unlike rd, these lists append and skip the entries of another type.
// A list of texts.
inline void get(const json& j, const char* key, std::vector<std::string>& out) {
  const json* m = member(j, key);
  if (!m || !m->is_array()) return;
  for (const json& e : *m)
    if (e.is_string()) out.push_back(e.get<std::string>());
}
// A list of integers; an integer beyond int is kept as 0.
inline void get(const json& j, const char* key, std::vector<int>& out) {
  const json* m = member(j, key);
  if (!m || !m->is_array()) return;
  for (const json& e : *m) {
    if (!e.is_number_integer()) continue;
    int v = 0;
    jsonread::intOf(e, v);
    out.push_back(v);
  }
}

// One call through the frame that decodes the reply as any JSON.
std::expected<json, Error> call(const Client& c, const Ctx& ctx, std::string_view method, std::string_view path,
                                const json* body, std::string_view token);

// A reply decoded into T; a reply that is no object gives T's zero value.
template <class T>
std::expected<T, Error> fetch(const Client& c, const Ctx& ctx, std::string_view method, std::string_view path,
                              const json* body, std::string_view token) {
  auto r = call(c, ctx, method, path, body, token);
  if (!r) return std::unexpected(r.error());
  T v;
  from_json(*r, v);
  return v;
}

// The member key of j when it is a text, else "".
inline std::string text(const json& j, const char* key) {
  const json* m = member(j, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

}  // namespace wire
}  // namespace qm::auth
