// Arithmetic on numbers a server sent. A server may send any 64-bit value,
// and a sum or product of such values must not overflow (undefined for
// signed integers): these helpers stop at the type's limit instead, which for
// a time or a wait means "as far as it can go".
#pragma once

#include <concepts>
#include <limits>

namespace qm::netretry {

template <std::integral T>
constexpr T addSat(T a, T b) {
  T r{};
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

template <std::integral T>
constexpr T subSat(T a, T b) {
  T r{};
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  if constexpr (std::is_signed_v<T>) return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  return std::numeric_limits<T>::min();
}

template <std::integral T>
constexpr T mulSat(T a, T b) {
  T r{};
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

}  // namespace qm::netretry
