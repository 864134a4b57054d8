// Parsing text from outside: the depth limit and the raw member reader.
#include <gtest/gtest.h>

#include <string>

#include "core/jsontext/parse.h"

namespace {

namespace jt = qm::jsontext;

// n arrays (or objects with key "k") around the number 1.
std::string nested(int n, bool objects) {
  std::string s;
  for (int i = 0; i < n; ++i) s += objects ? "{\"k\":" : "[";
  s += "1";
  for (int i = 0; i < n; ++i) s += objects ? "}" : "]";
  return s;
}

TEST(JsonText, ParseRefusesNestingPastTheLimit) {
  struct Case {
    std::string text;
    bool ok;
    const char* what;
  };
  std::string mixed;
  for (int i = 0; i < 32; ++i) mixed += "[{\"a\":";
  mixed += "null";
  for (int i = 0; i < 32; ++i) mixed += "}]";
  const Case cases[] = {
      {"1", true, "a plain value"},
      {"[]", true, "an empty array"},
      {nested(64, false), true, "64 arrays"},
      {nested(64, true), true, "64 objects"},
      {mixed, true, "64 of both, alternating"},
      {nested(65, false), false, "65 arrays"},
      {nested(65, true), false, "65 objects"},
      {"[" + mixed + "]", false, "65 of both"},
      {nested(1000, false), false, "1000 arrays"},
      // Siblings do not add up: depth is the deepest path, not the count.
      {"[" + nested(63, false) + "," + nested(63, true) + "]", true, "two branches of 64"},
      // Brackets inside strings are text, escaped quotes included.
      {"[\"" + std::string(200, '[') + "\\\"" + std::string(200, '{') + "\"]", true, "brackets in a string"},
      {"[\"\\\\\"," + nested(63, false) + "]", true, "an escaped backslash ends before the quote"},
      // Not JSON, whatever the depth.
      {"[[1]", false, "an unclosed array"},
      {"", false, "no text"},
  };
  for (const Case& c : cases) {
    const nlohmann::json j = jt::Parse(c.text);
    EXPECT_EQ(!j.is_discarded(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_FALSE(jt::TooDeep(c.text)) << c.what;
    }
  }
  EXPECT_TRUE(jt::TooDeep(nested(65, false)));
  EXPECT_FALSE(jt::TooDeep(nested(3, false), 3));
  EXPECT_TRUE(jt::TooDeep(nested(4, true), 3));
}

// A text of a hundred thousand brackets, which a plain parse accepts and whose
// value then overflows the stack when printed or copied, is refused without
// building anything: Parse stops reading at the 65th bracket.
TEST(JsonText, AHugeNestingIsRefusedWithoutACrash) {
  const std::string arrays = nested(100000, false), objects = nested(100000, true);
  for (const std::string* t : {&arrays, &objects}) {
    EXPECT_TRUE(jt::TooDeep(*t));
    const nlohmann::json j = jt::Parse(*t);
    EXPECT_TRUE(j.is_discarded());
  }
  // Unclosed, as a cut message would be.
  EXPECT_TRUE(jt::Parse(std::string(100000, '[')).is_discarded());
}

TEST(JsonText, MemberGivesTheBytesAsSent) {
  struct Case {
    const char* text;
    const char* key;
    const char* want;  // null: no such member
  };
  const Case cases[] = {
      {R"({"id":1,"data":{"b": 2, "a": [1, 2.50, "x"]}})", "data", R"({"b": 2, "a": [1, 2.50, "x"]})"},
      {R"( { "data" :  [ 1 ,2 ]  , "ok" : true } )", "data", "[ 1 ,2 ]"},
      {R"({"data":null})", "data", "null"},
      {R"({"data":-1.5e3})", "data", "-1.5e3"},
      {R"({"data":"a \"}\" b"})", "data", R"("a \"}\" b")"},
      {R"({"x":{"data":1},"data":2})", "data", "2"},
      {R"({"x":"\"data\":1","y":3})", "data", nullptr},
      {R"({"d\u0061ta":[3]})", "data", "[3]"},
      {R"({"data":1,"data":[2]})", "data", "[2]"},
      {R"({"dat":1})", "data", nullptr},
      {R"({})", "data", nullptr},
      {R"([{"data":1}])", "data", nullptr},
      {R"("data")", "data", nullptr},
      {R"({"data":)", "data", nullptr},
      {R"({"data":[1,{"a":"]"})", "data", R"([1,{"a":"]"})"},
      {"", "data", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = jt::Member(c.text, c.key);
    if (!c.want) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

}  // namespace
