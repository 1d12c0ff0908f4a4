#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/json/json.hpp"

namespace vesk::core::json::testing_types {

struct Named {
  std::string name;
};
VESK_JSON_RECORD(Named, .module("t").fields(VESK_FIELD(name)))

struct Review {
  std::string body;
  std::vector<std::string> comments;
};
VESK_JSON_RECORD(Review, .module("t").closed().fields(VESK_FIELD(body), VESK_FIELD(comments)))

struct Presence {
  std::optional<std::string> maybe;
  bool flag = false;
  std::vector<uint32_t> list;
  std::optional<uint32_t> hidden;
  uint32_t server_directory = 7;
};
VESK_JSON_RECORD(Presence, .module("t").fields(
    VESK_FIELD(maybe), VESK_FIELD(flag).defaulted().skip_if_false(),
    VESK_FIELD(list).defaulted().skip_if_empty(), VESK_FIELD(hidden).skip_if_none(),
    VESK_FIELD(server_directory).defaulted()))

struct Pair {
  uint32_t a = 0;
  uint32_t b = 0;
};
VESK_JSON_RECORD(Pair, .module("t").fields(VESK_FIELD(a), VESK_FIELD(b)))

struct Widths {
  uint8_t u8 = 0;
  uint32_t u32 = 0;
  int32_t i32 = 0;
  double f = 0;
  unsigned __int128 big = 0;
};
VESK_JSON_RECORD(Widths, .module("t").defaults().fields(
    VESK_FIELD(u8), VESK_FIELD(u32), VESK_FIELD(i32), VESK_FIELD(f), VESK_FIELD(big)))

enum class Theme { Dark, Light };
VESK_JSON_UNIT_ENUM(Theme, .module("t").rename(Rename::Lower)
    .variants(VESK_UNIT(Dark), VESK_UNIT(Light)))

// A unit-only enum written as an object internally tagged by `switch`.
enum class Power { Off, On };
VESK_JSON_UNIT_ENUM(Power, .module("t").rename(Rename::Lower).tag("switch")
    .variants(VESK_UNIT(Off), VESK_UNIT(On)))

struct Idle {};
struct Moved {
  int32_t x = 0;
  int32_t y = 0;
};
struct Wrapped {
  std::string label;
  bool on = false;
};
struct Shape : std::variant<Idle, Moved, Wrapped, std::tuple<uint8_t, uint8_t>> {
  using variant::variant;
};
#define SHAPE_VARIANTS                                                                       \
  .variants(unit<Idle>("Idle"),                                                              \
            structv<Moved>("Moved", VESK_ALT_FIELD(Moved, x), VESK_ALT_FIELD(Moved, y)),     \
            newtype<Wrapped>("Wrapped"), tuple<std::tuple<uint8_t, uint8_t>>("Pair"))
VESK_JSON_RECORD(Wrapped, .module("t").fields(VESK_FIELD(label), VESK_FIELD(on)))
VESK_JSON_ENUM(Shape, .module("t").rename(Rename::Unchanged) SHAPE_VARIANTS)

struct Tagged : std::variant<Idle, Moved, Wrapped> {
  using variant::variant;
};
VESK_JSON_ENUM(Tagged, .module("t").rename(Rename::Unchanged).tag("kind").variants(
    unit<Idle>("Idle"), structv<Moved>("Moved", VESK_ALT_FIELD(Moved, x), VESK_ALT_FIELD(Moved, y)),
    newtype<Wrapped>("Wrapped")))

struct Adjacent : std::variant<Idle, Moved> {
  using variant::variant;
};
VESK_JSON_ENUM(Adjacent, .module("t").rename(Rename::Unchanged).tag("t").content("c").variants(
    unit<Idle>("Idle"), structv<Moved>("Moved", VESK_ALT_FIELD(Moved, x), VESK_ALT_FIELD(Moved, y))))

struct Loose : std::variant<uint32_t, std::string, Moved> {
  using variant::variant;
};
VESK_JSON_ENUM(Loose, .module("t").untagged().variants(
    newtype<uint32_t>("Num"), newtype<std::string>("Text"),
    structv<Moved>("Moved", VESK_ALT_FIELD(Moved, x), VESK_ALT_FIELD(Moved, y))))

}  // namespace vesk::core::json::testing_types

namespace vesk::core::json {
namespace {
using namespace testing_types;

template <class T>
std::string text_failure(std::string_view text) {
  try {
    from_str<T>(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no failure)";
}

template <class T>
std::string value_failure(std::string_view text) {
  Value v = parse(text);
  try {
    from_value<T>(v);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(JsonRecords, PresenceAndFailuresFromTextAndValue) {
  EXPECT_EQ(text_failure<Named>("{}"), "missing field `name` at line 1 column 2");
  EXPECT_EQ(value_failure<Named>("{}"), "missing field `name`");
  EXPECT_EQ(text_failure<Named>(R"({"name":"a","name":"b"})"), "duplicate field `name` at line 1 column 18");
  EXPECT_EQ(from_value<Named>(parse(R"({"name":"a","name":"b"})")).name, "b");
  EXPECT_EQ(text_failure<Named>(R"({"other":[1,],"name":"x"})"), "trailing comma at line 1 column 13");
  EXPECT_EQ(text_failure<Review>(R"({"other":1})"),
            "unknown field `other`, expected `body` or `comments` at line 1 column 8");
  EXPECT_EQ(value_failure<Review>(R"({"other":1})"), "unknown field `other`, expected `body` or `comments`");
  // Unknown keys are skipped whatever their value, as long as its syntax is valid.
  EXPECT_EQ(from_str<Named>(R"({"x":1e999999,"y":"\udc00","name":"n"})").name, "n");
  EXPECT_EQ(text_failure<Named>(R"({"name":5})"), "invalid type: integer `5`, expected a string at line 1 column 9");
}

TEST(JsonRecords, OptionalDefaultedAndLeftOut) {
  Presence p = from_str<Presence>(R"({"maybe":null})");
  EXPECT_FALSE(p.maybe);
  EXPECT_EQ(p.server_directory, 7u);
  EXPECT_FALSE(from_str<Presence>("{}").maybe);
  EXPECT_EQ(text_failure<Presence>(R"({"flag":null})"),
            "invalid type: null, expected a boolean at line 1 column 12");
  EXPECT_EQ(to_string(Presence{}), R"({"maybe":null,"serverDirectory":7})");
  Presence full{"m", true, {1}, 2, 3};
  EXPECT_EQ(to_string(full), R"({"maybe":"m","flag":true,"list":[1],"hidden":2,"serverDirectory":3})");
}

struct Nested {
  std::vector<std::string> items{"x", "y"};
  Pair pair{5, 6};
};
VESK_JSON_RECORD(Nested, .module("t").defaults().fields(VESK_FIELD(items), VESK_FIELD(pair)))

TEST(JsonRecords, ReadValuesReplaceDefaults) {
  Nested n = from_str<Nested>(R"({"items":["z"],"pair":{"a":1,"b":2}})");
  EXPECT_EQ(n.items, std::vector<std::string>{"z"});
  EXPECT_EQ(n.pair.a, 1u);
  Nested v = from_value<Nested>(parse(R"({"items":[]})"));
  EXPECT_TRUE(v.items.empty());
  EXPECT_EQ(v.pair.b, 6u);
}

TEST(JsonRecords, PositionalForm) {
  Pair p = from_str<Pair>("[1,2]");
  EXPECT_EQ(p.a, 1u);
  EXPECT_EQ(p.b, 2u);
  EXPECT_EQ(text_failure<Pair>("[1]"), "invalid length 1, expected struct Pair with 2 elements at line 1 column 3");
  EXPECT_EQ(text_failure<Pair>("[1,2,3]"), "trailing characters at line 1 column 6");
  EXPECT_EQ(value_failure<Pair>("[1,2,3]"), "invalid length 3, expected fewer elements in array");
}

TEST(JsonNumbers, WidthsAndForms) {
  struct Case {
    const char* text;
    const char* failure;
  };
  const Case cases[] = {
      {R"({"u8":256})", "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
      {R"({"u32":2e0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 10"},
      {R"({"u32":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 9"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"u32":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 27"},
      {R"({"u32":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 10"},
      {R"({"f":1e400})", "number out of range at line 1 column 10"},
      {R"({"f":01})", "invalid number at line 1 column 7"},
      {R"({"big":-1})", "invalid value: integer `-1`, expected u128 at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<Widths>(c.text), c.failure) << c.text;
  Widths w = from_str<Widths>(R"({"f":3,"big":340282366920938463463374607431768211455})");
  EXPECT_EQ(to_string(w), R"({"u8":0,"u32":0,"i32":0,"f":3.0,"big":340282366920938463463374607431768211455})");
  EXPECT_EQ(value_failure<Widths>(R"({"u8":256})"), "invalid value: integer `256`, expected u8");
}

TEST(JsonNumbers, FloatWriting) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {{2.0, "2.0"},   {0.1, "0.1"},       {1e30, "1e30"},   {1.5e-7, "1.5e-7"},
                        {-0.0, "-0.0"}, {123456.75, "123456.75"}, {1e16, "1e16"}, {0.001, "0.001"},
                        {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) EXPECT_EQ(to_string(c.v), c.text) << c.v;
}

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

// A tag may give its variant by index, from text as from a parsed value; an index past the last
// variant, and any number that is no index, are refused.
TEST(JsonEnums, TagGivenByIndex) {
  for (const char* t : {R"({"kind":1,"x":1,"y":2})", R"({"x":1,"y":2,"kind":1})", "[1,1,2]"}) {
    EXPECT_EQ(to_string(from_str<Tagged>(t)), R"({"kind":"Moved","x":1,"y":2})") << t;
    EXPECT_EQ(to_string(from_value<Tagged>(parse(t))), R"({"kind":"Moved","x":1,"y":2})") << t;
  }
  EXPECT_EQ(from_str<Power>(R"({"switch":1,"other":[1]})"), Power::On);
  EXPECT_EQ(from_value<Power>(parse("[0]")), Power::Off);
  EXPECT_EQ(to_string(from_str<Adjacent>(R"({"c":{"x":1,"y":2},"t":1})")), R"({"t":"Moved","c":{"x":1,"y":2}})");
  EXPECT_EQ(to_string(from_value<Adjacent>(parse(R"({"t":0})"))), R"({"t":"Idle"})");

  struct Refusal {
    std::string text;
    std::string failure;  // from a parsed value; from text with its place
    std::string place;
  };
  const std::vector<Refusal> tagged = {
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
  for (const Refusal& r : tagged) {
    EXPECT_EQ(text_failure<Tagged>(r.text), r.failure + r.place) << r.text;
    EXPECT_EQ(value_failure<Tagged>(r.text), r.failure) << r.text;
  }
  EXPECT_EQ(text_failure<Power>(R"({"switch":2})"),
            "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 11");
  EXPECT_EQ(value_failure<Power>(R"(["on",1])"), "invalid length 1, expected 0 elements in sequence");
  EXPECT_EQ(text_failure<Adjacent>(R"({"t":2,"c":null})"),
            "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 6");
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

TEST(JsonSyntax, FailureTexts) {
  struct Case {
    const char* text;
    const char* failure;
  };
  const Case cases[] = {
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e", "invalid number at line 1 column 3"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<Value>(c.text), c.failure) << c.text;
}

// A value passed over unread (an unknown key's, or one an internally tagged record looks past
// for its tag) fails with the text and place the untyped reader gives for the same document.
TEST(JsonSyntax, SkippedValuesFailAsParsedOnes) {
  const char* broken[] = {
      "[1,]", "{\"a\":1,}", "[[1,2,],3]", "{\"a\":{\"b\":[],},\"c\":1}", "[1 2]",
      "{\"a\" 1}", "{\"a\":1 \"b\":2}", "{1:2}", "[,1]", "{,}", "[1,2", "{\"a\":tru}", "[1.x]",
      "[-]", "\"\\x\"",
  };
  using Reader = std::string (*)(std::string_view);
  struct Road {
    const char* name;
    const char* before;
    const char* after;
    Reader read;
  };
  const Road roads[] = {
      {"unknown key of a record", R"({"other":)", R"(,"name":"x"})", text_failure<Named>},
      {"internal tag not yet seen", R"({"other":)", R"(,"kind":"Idle"})", text_failure<Tagged>},
      {"internal, unit variant", R"({"kind":"Idle","other":)", "}", text_failure<Tagged>},
      {"internal, struct variant", R"({"kind":"Moved","other":)", R"(,"x":1,"y":2})",
       text_failure<Tagged>},
      {"adjacent tag", R"({"t":"Moved","other":)", R"(,"c":{"x":1,"y":2}})", text_failure<Adjacent>},
      {"untagged", R"({"x":1,"y":2,"other":)", "}", text_failure<Loose>},
  };
  for (const Road& road : roads) {
    for (const char* value : broken) {
      std::string doc = std::string(road.before) + value + road.after;
      EXPECT_EQ(road.read(doc), text_failure<Value>(doc)) << road.name << ": " << doc;
    }
  }
}

TEST(JsonSyntax, DepthLimit) {
  std::string ok(127, '['), deep(128, '[');
  ok += std::string(127, ']');
  deep += std::string(128, ']');
  EXPECT_NO_THROW(parse(ok));
  EXPECT_EQ(text_failure<Value>(deep), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonValues, KeyOrderEscapesAndLayout) {
  EXPECT_EQ(to_string(parse(R"({"b":1,"a":2,"b":3})")), R"({"b":3,"a":2})");
  // Past the size where objects index their keys, order and last-wins still hold.
  std::string many = "{", expect = "{";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += "\"k3\":99}";
  for (int i = 0; i < 40; ++i) expect += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":") + (i == 3 ? "99" : std::to_string(i));
  expect += "}";
  Value big = parse(many);
  EXPECT_EQ(to_string(big), expect);
  EXPECT_TRUE(big.as_object().erase("k0"));
  EXPECT_EQ(big.get("k39")->as_u64(), 39u);
  EXPECT_EQ(big.get("k0"), nullptr);
  EXPECT_EQ(to_string(parse(R"("\u00e9\ud83d\ude00\/\u001f")")), "\"é😀/\\u001f\"");
  EXPECT_EQ(to_string(std::string("q\"\\\b\f\n\r\t\x01")), R"("q\"\\\b\f\n\r\t\u0001")");
  EXPECT_EQ(to_string_pretty(parse(R"({"a":[],"b":{"c":1}})")),
            "{\n  \"a\": [],\n  \"b\": {\n    \"c\": 1\n  }\n}");
  EXPECT_EQ(to_string_pretty(parse("[1,{}]")), "[\n  1,\n  {}\n]");
  Value n = parse("[18446744073709551615,-9223372036854775808,1.5,-1]");
  EXPECT_EQ(n.as_array()[0].kind(), Value::Kind::U64);
  EXPECT_EQ(n.as_array()[1].kind(), Value::Kind::I64);
  EXPECT_EQ(to_string(n), "[18446744073709551615,-9223372036854775808,1.5,-1]");
}

TEST(JsonValues, SwapRemoveMovesTheLastMemberIntoTheGap) {
  struct Case {
    const char* text;
    const char* key;
    bool removed;
    const char* expect;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2,"c":3,"d":4})", "b", true, R"({"a":1,"d":4,"c":3})"},
      {R"({"a":1,"b":2})", "b", true, R"({"a":1})"},
      {R"({"a":1})", "a", true, "{}"},
      {R"({"a":1})", "z", false, R"({"a":1})"},
  };
  for (const auto& c : cases) {
    Value v = parse(c.text);
    EXPECT_EQ(v.as_object().swap_remove(c.key), c.removed) << c.text;
    EXPECT_EQ(to_string(v), c.expect) << c.text;
  }
  // Past the size where objects index their keys, lookups still find the moved member.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  Value big = parse(many + "}");
  EXPECT_TRUE(big.as_object().swap_remove("k2"));
  EXPECT_EQ(big.as_object().begin()[2].first, "k39");
  EXPECT_EQ(big.get("k39")->as_u64(), 39u);
  EXPECT_EQ(big.get("k38")->as_u64(), 38u);
  EXPECT_EQ(big.get("k2"), nullptr);
}

TEST(JsonContainers, MapsTuplesArraysPaths) {
  using M = std::map<uint32_t, std::string>;
  using A3 = std::array<int32_t, 3>;
  using T2 = std::tuple<int32_t, bool>;
  EXPECT_EQ(to_string(M{{2, "b"}, {10, "a"}}), R"({"2":"b","10":"a"})");
  EXPECT_EQ(from_str<M>(R"({"1":"x","1":"y"})").at(1), "y");
  EXPECT_EQ(text_failure<M>(R"({"a":"x"})"), "invalid value: expected key to be a number in quotes at line 1 column 2");
  std::map<Theme, int> by_theme{{Theme::Light, 1}, {Theme::Dark, 2}};
  EXPECT_EQ(to_string(by_theme), R"({"dark":2,"light":1})");
  EXPECT_EQ(text_failure<A3>("[1,2]"), "invalid length 2, expected an array of length 3 at line 1 column 5");
  EXPECT_EQ(text_failure<T2>("[1]"), "invalid length 1, expected a tuple of size 2 at line 1 column 3");
  EXPECT_THROW(to_string(std::filesystem::path("bad\xff")), Error);
  Uuid u = from_str<Uuid>(R"("67E55044-10B1-426F-9247-BB680E5FE0C8")");
  EXPECT_EQ(to_string(u), R"("67e55044-10b1-426f-9247-bb680e5fe0c8")");
  EXPECT_EQ(text_failure<Uuid>("5"), "invalid type: integer `5`, expected a formatted UUID string at line 1 column 1");
}

}  // namespace
}  // namespace vesk::core::json
