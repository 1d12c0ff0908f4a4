// Enum tags given by index (apart from the other enum cases so that no unit is slow to compile,
// above all under the sanitizers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/testing_json_types.hpp"

namespace vesk::core::json {
namespace {
using namespace testing_types;

// A tag gives its variant by index only where the enum asks for it, or inside a value that an
// enclosing enum took whole before it knew its variant; read straight, an index is no variant
// identifier. An index past the last variant, and any number that is no index, are refused.
TEST(JsonEnums, TagGivenByIndex) {
  for (const char* t : {R"({"kind":1,"x":1,"y":2})", R"({"x":1,"y":2,"kind":1})", "[1,1,2]"}) {
    EXPECT_EQ(to_string(from_str<Indexed>(t)), R"({"kind":"Moved","x":1,"y":2})") << t;
    EXPECT_EQ(to_string(from_value<Indexed>(parse(t))), R"({"kind":"Moved","x":1,"y":2})") << t;
  }
  // Taken whole: adjacent content before its tag, and the fields of an internally tagged enum.
  for (const char* t : {R"({"c":{"kind":1,"x":1,"y":2},"t":"Held"})", R"({"c":[1,1,2],"t":"Held"})"}) {
    EXPECT_EQ(to_string(from_str<Carrier>(t)), R"({"t":"Held","c":{"kind":"Moved","x":1,"y":2}})") << t;
    EXPECT_EQ(to_string(from_value<Carrier>(parse(t))), R"({"t":"Held","c":{"kind":"Moved","x":1,"y":2}})")
        << t;
  }
  EXPECT_EQ(to_string(from_str<Outer>(R"({"inner":{"kind":0},"o":"Holding"})")),
            R"({"o":"Holding","inner":{"kind":"Idle"}})");
  EXPECT_EQ(to_string(from_value<Outer>(parse(R"({"o":"Holding","inner":[0]})"))),
            R"({"o":"Holding","inner":{"kind":"Idle"}})");

  struct Refusal {
    std::string text;
    std::string failure;  // from a parsed value; from text with its place
    std::string place;
  };
  // Read straight, as the enum itself or as content that follows its tag.
  const std::vector<Refusal> straight = {
      {R"({"kind":1,"x":1,"y":2})", "invalid type: integer `1`, expected variant identifier", " at line 1 column 9"},
      {"[1,1,2]", "invalid type: integer `1`, expected variant identifier", " at line 1 column 2"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier", " at line 1 column 9"},
  };
  for (const Refusal& r : straight) {
    EXPECT_EQ(text_failure<Tagged>(r.text), r.failure + r.place) << r.text;
    EXPECT_EQ(value_failure<Tagged>(r.text), r.failure) << r.text;
  }
  EXPECT_EQ(text_failure<Carrier>(R"({"t":"Held","c":{"kind":1,"x":1,"y":2}})"),
            "invalid type: integer `1`, expected variant identifier at line 1 column 25");
  EXPECT_EQ(value_failure<Carrier>(R"({"t":"Held","c":{"kind":1,"x":1,"y":2}})"),
            "invalid type: integer `1`, expected variant identifier");
  EXPECT_EQ(text_failure<Power>(R"({"switch":1})"),
            "invalid type: integer `1`, expected variant identifier at line 1 column 11");
  EXPECT_EQ(text_failure<Adjacent>(R"({"t":1,"c":null})"),
            "invalid type: integer `1`, expected variant identifier at line 1 column 6");
  EXPECT_EQ(text_failure<Adjacent>(R"({"c":{"x":1,"y":2},"t":1})"),
            "invalid type: integer `1`, expected variant identifier at line 1 column 24");

  const std::vector<Refusal> indexed = {
      {R"({"kind":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3", " at line 1 column 9"},
      {R"({"kind":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected variant index 0 <= i < 3", " at line 1 column 28"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier", " at line 1 column 10"},
      {R"({"kind":1.0})", "invalid type: floating point `1.0`, expected variant identifier", " at line 1 column 11"},
      {R"({"kind":1e0})", "invalid type: floating point `1.0`, expected variant identifier", " at line 1 column 11"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier", " at line 1 column 12"},
      {R"({"kind":{}})", "invalid type: map, expected variant identifier", " at line 1 column 8"},
      {R"([3,1,2])", "invalid value: integer `3`, expected variant index 0 <= i < 3", " at line 1 column 2"},
  };
  for (const Refusal& r : indexed) {
    EXPECT_EQ(text_failure<Indexed>(r.text), r.failure + r.place) << r.text;
    EXPECT_EQ(value_failure<Indexed>(r.text), r.failure) << r.text;
  }
  EXPECT_EQ(text_failure<Carrier>(R"({"c":{"kind":3},"t":"Held"})"),
            "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column 14");
  // The array form of an adjacently tagged enum names its variant by name alone.
  EXPECT_EQ(value_failure<Adjacent>("[0,null]"), "invalid type: integer `0`, expected variant identifier");
}

}  // namespace
}  // namespace vesk::core::json
