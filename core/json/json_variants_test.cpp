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
