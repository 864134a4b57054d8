// Strict field readers for the world server's records: a missing key or a
// null leaves the zero value, a key of the wrong type is an error that names
// it. Integers are read exactly (never through a double). Internal to the
// package: include it only from .cpp files.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace qm::game::jsonread {

using json = nlohmann::json;

// Reads fields of one object; the first failure is kept in err.
class fields {
 public:
  // where names the record in error texts; an object that is not an object
  // (null aside) is an error at once.
  fields(const json& j, std::string where) : j_(j), where_(std::move(where)) {
    if (!j.is_object() && !j.is_null()) fail(fmt::format("{} is not an object", where_));
  }

  bool ok() const { return err.empty(); }
  std::string err;

  template <class T>
  void integer(const char* key, T& dst) {
    if (const json* v = find(key)) {
      if (!readInt(*v, dst)) fail(fmt::format("{}: \"{}\" is not a whole number in range", where_, key));
    }
  }
  void real(const char* key, double& dst) {
    if (const json* v = find(key)) {
      if (!v->is_number()) return fail(fmt::format("{}: \"{}\" is not a number", where_, key));
      dst = v->get<double>();
    }
  }
  void text(const char* key, std::string& dst) {
    if (const json* v = find(key)) {
      if (!v->is_string()) return fail(fmt::format("{}: \"{}\" is not a text", where_, key));
      dst = v->get<std::string>();
    }
  }
  void flag(const char* key, bool& dst) {
    if (const json* v = find(key)) {
      if (!v->is_boolean()) return fail(fmt::format("{}: \"{}\" is not a flag", where_, key));
      dst = v->get<bool>();
    }
  }
  // The member as raw JSON text; empty when absent.
  void raw(const char* key, std::string& dst) {
    auto it = j_.is_object() ? j_.find(key) : j_.end();
    if (j_.is_object() && it != j_.end()) dst = it->dump();
  }
  // A list whose items are read by each(item, out, where).
  template <class T, class F>
  void list(const char* key, std::vector<T>& dst, F each) {
    if (const json* v = find(key)) {
      if (!v->is_array()) return fail(fmt::format("{}: \"{}\" is not a list", where_, key));
      dst.clear();
      for (std::size_t i = 0; i < v->size(); ++i) {
        T item{};
        std::string e = each((*v)[i], item, fmt::format("{}.{}[{}]", where_, key, i));
        if (!e.empty()) return fail(std::move(e));
        dst.push_back(std::move(item));
      }
    }
  }
  template <class T>
  void ints(const char* key, std::vector<T>& dst) {
    list(key, dst, [](const json& v, T& out, const std::string& w) -> std::string {
      return readInt(v, out) ? std::string() : fmt::format("{} is not a whole number in range", w);
    });
  }
  // A fixed-size array of integers ("four integers").
  template <class T, std::size_t N>
  void fixed(const char* key, std::array<T, N>& dst) {
    if (const json* v = find(key)) {
      if (!v->is_array() || v->size() > N) return fail(fmt::format("{}: \"{}\" is not a list of {}", where_, key, N));
      for (std::size_t i = 0; i < v->size(); ++i)
        if (!readInt((*v)[i], dst[i])) return fail(fmt::format("{}: \"{}\" holds a bad number", where_, key));
    }
  }
  const json* find(const char* key) const {
    if (!j_.is_object()) return nullptr;
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  const std::string& where() const { return where_; }
  // Keeps e as the failure unless one came first.
  void fail(std::string e) {
    if (err.empty()) err = std::move(e);
  }

  template <class T>
  static bool readInt(const json& v, T& dst) {
    static_assert(std::is_integral_v<T>);
    if (v.is_null()) return true;
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
      dst = static_cast<T>(u);
      return true;
    }
    if (v.is_number_integer()) {
      auto s = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) {
        if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) return false;
      } else {
        if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max()) return false;
      }
      dst = static_cast<T>(s);
      return true;
    }
    return false;
  }

 private:
  const json& j_;
  std::string where_;
};

}  // namespace qm::game::jsonread
