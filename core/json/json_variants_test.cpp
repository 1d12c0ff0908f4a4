#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "core/json/testing_json_types.hpp"

namespace vesk::core::json {
namespace {
using namespace testing_types;

TEST(JsonEnums, ExternalUnitEnum) {
  EXPECT_EQ(from_str<Theme>(R"("dark")"), Theme::Dark);
  EXPECT_EQ(from_str<Theme>(R"({"dark":null})"), Theme::Dark);
  EXPECT_EQ(text_failure<Theme>(R"("dim")"), "unknown variant `dim`, expected `dark` or `light` at line 1 column 5");
  EXPECT_EQ(value_failure<Theme>("5"), "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(value_failure<Theme>("{}"), "invalid value: map, expected map with a single key");
  // A parsed value holds a unit's content as null or as an empty object; text takes null alone.
  EXPECT_EQ(from_value<Theme>(parse(R"({"light":{}})")), Theme::Light);
  EXPECT_EQ(value_failure<Theme>(R"({"light":{"a":1}})"), "invalid type: map, expected unit");
  EXPECT_EQ(text_failure<Theme>(R"({"light":{}})"), "invalid type: map, expected unit at line 1 column 9");
  EXPECT_EQ(to_string(from_value<Shape>(parse(R"({"Idle":{}})"))), R"("Idle")");
  EXPECT_EQ(text_failure<Theme>("5"), "expected value at line 1 column 1");
}

TEST(JsonEnums, ExternalDataEnum) {
  EXPECT_EQ(to_string(Shape{Idle{}}), R"("Idle")");
  EXPECT_EQ(to_string(Shape{Moved{1, 2}}), R"({"Moved":{"x":1,"y":2}})");
  EXPECT_EQ(to_string(Shape{Wrapped{"w", true}}), R"({"Wrapped":{"label":"w","on":true}})");
  EXPECT_EQ(to_string(Shape{std::tuple<uint8_t, uint8_t>{1, 2}}), R"({"Pair":[1,2]})");
  for (const char* t : {R"("Idle")", R"({"Moved":{"x":1,"y":2}})", R"({"Pair":[1,2]})",
                        R"({"Wrapped":{"label":"w","on":true}})"}) {
    EXPECT_EQ(to_string(from_str<Shape>(t)), t);
    EXPECT_EQ(to_string(from_value<Shape>(parse(t))), t);
  }
  EXPECT_EQ(text_failure<Shape>(R"("Moved")"), "invalid type: unit variant, expected struct variant at line 1 column 7");
  EXPECT_EQ(text_failure<Shape>(R"({"Moved":5})"),
            "invalid type: integer `5`, expected struct variant Shape::Moved at line 1 column 10");
  EXPECT_EQ(value_failure<Shape>(R"({"Moved":5})"), "invalid type: integer `5`, expected struct variant");
  EXPECT_EQ(text_failure<Shape>(R"({"Moved":{"x":1}})"), "missing field `y` at line 1 column 16");
  EXPECT_EQ(text_failure<Shape>(R"({"Pair":[1]})"),
            "invalid length 1, expected tuple variant Shape::Pair with 2 elements at line 1 column 11");
  EXPECT_EQ(text_failure<Shape>(R"({"Idle":null,"Moved":null})"), "expected value at line 1 column 12");
}

TEST(JsonEnums, InternallyTagged) {
  Tagged a = from_str<Tagged>(R"({"x":1,"y":2,"kind":"Moved"})");
  EXPECT_EQ(to_string(a), R"({"kind":"Moved","x":1,"y":2})");
  EXPECT_EQ(to_string(from_str<Tagged>(R"({"kind":"Wrapped","on":true,"label":"l"})")),
            R"({"kind":"Wrapped","label":"l","on":true})");
  EXPECT_EQ(to_string(from_str<Tagged>(R"(["Moved",3,4])")), R"({"kind":"Moved","x":3,"y":4})");
  EXPECT_EQ(text_failure<Tagged>(R"({"x":1})"), "missing field `kind` at line 1 column 7");
  EXPECT_EQ(text_failure<Tagged>(R"({"kind":"Idle","kind":"Idle"})"), "duplicate field `kind` at line 1 column 21");
  EXPECT_EQ(text_failure<Tagged>(R"({"kind":"Moved","x":"s","y":1})"),
            "invalid type: string \"s\", expected i32 at line 1 column 23");
  EXPECT_EQ(text_failure<Tagged>(R"({"kind":"Moved","x":1})"), "missing field `y` at line 1 column 22");
  EXPECT_EQ(text_failure<Tagged>(R"({"kind":"Nope"})"),
            "unknown variant `Nope`, expected one of `Idle`, `Moved`, `Wrapped` at line 1 column 14");
  EXPECT_EQ(text_failure<Tagged>("3"), "invalid type: integer `3`, expected internally tagged enum Tagged at line 1 column 1");
  EXPECT_EQ(text_failure<Tagged>("[]"), "missing field `kind` at line 1 column 2");
  EXPECT_EQ(text_failure<Tagged>(R"(["Moved",1])"),
            "invalid length 1, expected struct variant Tagged::Moved with 2 elements at line 1 column 11");
  EXPECT_EQ(value_failure<Tagged>(R"(["Moved",1,2,3])"), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(value_failure<Tagged>(R"({"kind":"Moved","x":1})"), "missing field `y`");
}

TEST(JsonEnums, ClosedStructVariantRefusesOtherKeysButNotItsTag) {
  EXPECT_EQ(to_string(from_str<Strict>(R"({"x":1,"kind":"Moved","y":2})")),
            R"({"kind":"Moved","x":1,"y":2})");
  EXPECT_EQ(text_failure<Strict>(R"({"kind":"Moved","x":1,"y":2,"z":3})"),
            "unknown field `z`, expected `x` or `y` at line 1 column 31");
  EXPECT_EQ(value_failure<Strict>(R"({"kind":"Moved","z":3,"x":1,"y":2})"),
            "unknown field `z`, expected `x` or `y`");
  // Without `.closed()` the same key is passed over.
  EXPECT_EQ(to_string(from_str<Tagged>(R"({"kind":"Moved","x":1,"y":2,"z":3})")),
            R"({"kind":"Moved","x":1,"y":2})");
}

TEST(JsonEnums, InternallyTaggedObjectsOnly) {
  EXPECT_EQ(to_string(from_str<TaggedObject>(R"({"y":2,"x":1,"kind":"Moved"})")), R"({"kind":"Moved","x":1,"y":2})");
  EXPECT_EQ(to_string(from_value<TaggedObject>(parse(R"({"kind":"Idle","extra":1})"))), R"({"kind":"Idle"})");
  EXPECT_TRUE(text_failure<TaggedObject>(R"(["Moved",3,4])")
                  .starts_with("invalid type: sequence, expected internally tagged enum TaggedObject at "));
  EXPECT_EQ(value_failure<TaggedObject>(R"(["Idle"])"),
            "invalid type: sequence, expected internally tagged enum TaggedObject");
}

}  // namespace
}  // namespace vesk::core::json
