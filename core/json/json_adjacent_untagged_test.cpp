// Adjacently tagged and untagged enums (apart from the other enum cases so that no unit is slow
// to compile, above all under the sanitizers).
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "core/json/testing_json_types.hpp"

namespace vesk::core::json {
namespace {
using namespace testing_types;

TEST(JsonEnums, AdjacentAndUntagged) {
  EXPECT_EQ(to_string(Adjacent{Moved{1, 2}}), R"({"t":"Moved","c":{"x":1,"y":2}})");
  EXPECT_EQ(to_string(Adjacent{Idle{}}), R"({"t":"Idle"})");
  EXPECT_EQ(to_string(from_str<Adjacent>(R"({"c":{"x":1,"y":2},"z":0,"t":"Moved"})")),
            R"({"t":"Moved","c":{"x":1,"y":2}})");
  EXPECT_EQ(text_failure<Adjacent>(R"({"t":"Moved"})"), "missing field `c` at line 1 column 13");
  EXPECT_EQ(text_failure<Adjacent>(R"({"c":1,"c":2,"t":"Moved"})"), "duplicate field `c` at line 1 column 10");
  EXPECT_EQ(value_failure<Adjacent>("1"), "invalid type: integer `1`, expected adjacently tagged enum Adjacent");

  EXPECT_EQ(to_string(from_str<Loose>("5")), "5");
  EXPECT_EQ(to_string(from_str<Loose>(R"("s")")), R"("s")");
  EXPECT_EQ(to_string(from_str<Loose>(R"({"x":1,"y":2})")), R"({"x":1,"y":2})");
  EXPECT_EQ(text_failure<Loose>("true"), "data did not match any variant of untagged enum Loose at line 1 column 4");
  EXPECT_EQ(value_failure<Loose>("[1]"), "data did not match any variant of untagged enum Loose");
  EXPECT_EQ(text_failure<Loose>("[1,]"), "trailing comma at line 1 column 4");
}

}  // namespace
}  // namespace vesk::core::json
