// Numbers a server may send where a whole number is read, and the whole
// number each must read as: past the 64-bit range held at its limit, a
// fraction cut toward zero, an integer exact. The rooms' tests feed them
// through their readers. Included by tests only.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk::testing {

struct serverNumber {
  nlohmann::json v;
  std::int64_t whole;
};

inline std::vector<serverNumber> serverNumbers() {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
  return {
      {nlohmann::json(1e300), most},
      {nlohmann::json(-1e300), least},
      {nlohmann::json::parse("9223372036854775808"), most},  // 2^63, an unsigned integer
      {nlohmann::json(9223372036854775808.0), most},         // 2^63, a real number
      {nlohmann::json(18446744073709551615ULL), most},
      {nlohmann::json(-9.3e18), least},
      {nlohmann::json(2.75), 2},
      {nlohmann::json(-2.75), -2},
      {nlohmann::json(-5), -5},
      {nlohmann::json(9007199254740993ULL), 9007199254740993LL},  // past 2^53: exact
      {nlohmann::json(least), least},
  };
}

}  // namespace qm::desk::testing
