#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/json/json.hpp"
#include "core/json/testing_json_types.hpp"

namespace vesk::core::json {
namespace {
using namespace testing_types;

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

// A value parsed from text and read under the text's rules refuses what the text gave twice:
// a record's field, an internal tag, an adjacent tag or content key; maps and untyped values
// still take the last value, and keys that name no field pass.
TEST(JsonRecords, ParsedTextRefusesAKeyGivenTwice) {
  const auto refused = [](auto read, std::string_view text) {
    try {
      read(parse(text));
    } catch (const Error& e) {
      return e.message();
    }
    return std::string("read");
  };
  const auto named = [](const Value& v) { return from_text_value<Named>(v); };
  EXPECT_EQ(refused(named, R"({"name":"a","name":"b"})"), "duplicate field `name`");
  EXPECT_EQ(refused(named, R"({"name":"a","x":1,"x":2})"), "read");
  EXPECT_EQ(refused([](const Value& v) { return from_text_value<HoldsKeyed>(v); },
                    R"({"inner":{"name":"a","name":"b"}})"),
            "duplicate field `name`");
  EXPECT_EQ(refused([](const Value& v) { return from_text_value<Tagged>(v); },
                    R"({"kind":"Idle","kind":"Moved","x":1,"y":2})"),
            "duplicate field `kind`");
  EXPECT_EQ(refused([](const Value& v) { return from_text_value<Tagged>(v); },
                    R"({"kind":"Moved","x":1,"y":2,"y":3})"),
            "duplicate field `y`");
  EXPECT_EQ(refused([](const Value& v) { return from_text_value<Adjacent>(v); },
                    R"({"t":"Moved","c":{"x":1,"y":2},"c":{"x":3,"y":4}})"),
            "duplicate field `c`");
  EXPECT_EQ(refused([](const Value& v) { return from_text_value<Adjacent>(v); },
                    R"({"t":"Idle","t":"Moved","c":{"x":1,"y":2}})"),
            "duplicate field `t`");
  using Counts = std::map<std::string, uint32_t>;
  EXPECT_EQ(from_text_value<Counts>(parse(R"({"a":1,"a":2})")).at("a"), 2u);
  EXPECT_EQ(from_text_value<Value>(parse(R"({"a":1,"a":2})")), parse(R"({"a":2})"));
  // A value built in the program has nothing given twice.
  Object built;
  built.set("name", "a");
  built.set("name", "b");
  EXPECT_EQ(from_text_value<Named>(Value(built)).name, "b");
  // Among many keys, and in a copy or a value assigned from it, the repeat is still known.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) {
    const std::string key = "\"x" + std::to_string(i) + "\":";
    many += key + "1," + key + "2,";
  }
  const Value parsed = parse(many + R"("name":"a","name":"b"})");
  Value assigned;
  assigned = parsed;
  for (const Value& v : {Value(parsed), assigned}) {
    EXPECT_TRUE(v.as_object().repeated("x39") && v.as_object().repeated("name"));
    EXPECT_FALSE(v.as_object().repeated("x40"));
    EXPECT_THROW(from_text_value<Named>(v), Error);
  }
}

TEST(JsonRecords, ObjectOnlyRecordRefusesTheArrayForm) {
  EXPECT_EQ(from_str<HoldsKeyed>(R"({"inner":{"name":"a"}})").inner.name, "a");
  EXPECT_EQ(from_value<HoldsKeyed>(parse(R"({"inner":{"name":"a"}})")).inner.name, "a");
  EXPECT_EQ(text_failure<HoldsKeyed>(R"({"inner":["a"]})"),
            "invalid type: sequence, expected struct Keyed at line 1 column 9");
  EXPECT_EQ(value_failure<HoldsKeyed>(R"({"inner":["a"]})"),
            "invalid type: sequence, expected struct Keyed");
  EXPECT_EQ(text_failure<Keyed>(R"(["a"])"),
            "invalid type: sequence, expected struct Keyed at line 1 column 0");
  // The record holding it keeps its own array form.
  EXPECT_EQ(from_str<HoldsKeyed>(R"([{"name":"a"}])").inner.name, "a");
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

      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"u32":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 27"},
      {R"({"big":340282366920938463463374607431768211456})",
       "invalid value: integer `340282366920938463463374607431768211456`, expected u128 at line 1 "
       "column 46"},
      {R"({"u32":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 10"},
      {R"({"f":1e400})", "number out of range at line 1 column 10"},
      {R"({"f":01})", "invalid number at line 1 column 7"},
      {R"({"big":-1})", "invalid value: integer `-1`, expected u128 at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<Widths>(c.text), c.failure) << c.text;
  Widths w = from_str<Widths>(R"({"f":3,"big":340282366920938463463374607431768211455})");
  EXPECT_EQ(to_string(w), R"({"u8":0,"u32":0,"i32":0,"f":3.0,"big":340282366920938463463374607431768211455})");
  EXPECT_EQ(value_failure<Widths>(R"({"u8":256})"), "invalid value: integer `256`, expected u8");
  // -0 is an integer that fits every width.
  EXPECT_EQ(from_str<Widths>(R"({"u32":-0,"i32":-0})").u32, 0u);
  // A value holds 64-bit integers only: a wider one cannot be put in one.
  Widths wide;
  wide.big = static_cast<unsigned __int128>(1) << 64;
  try {
    (void)to_value(wide);
    ADD_FAILURE() << "a 65-bit integer went into a value";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "number out of range");
  }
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

// A 32-bit float keeps its own shortest digits and its own limits for the exponent form.
TEST(JsonNumbers, Float32WritingAndReading) {
  struct Case {
    float v;
    const char* text;
  };
  const Case cases[] = {{1.25f, "1.25"},    {1.1f, "1.1"},     {2.0f, "2.0"},
                        {1e13f, "1e13"},    {1e12f, "1000000000000.0"}, {0.00001f, "0.00001"},
                        {1e-6f, "0.000001"}, {1e-7f, "1e-7"},    {-0.0f, "-0.0"},   {std::numeric_limits<float>::infinity(), "null"}};
  for (const auto& c : cases) EXPECT_EQ(to_string(c.v), c.text) << c.v;
  EXPECT_EQ(from_str<float>("1.1"), 1.1f);
  EXPECT_EQ(from_str<float>("3"), 3.0f);
  EXPECT_EQ(from_value<float>(parse("-2")), -2.0f);
  EXPECT_THROW(from_str<float>("null"), Error);
  EXPECT_THROW(from_str<float>("\"1\""), Error);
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

TEST(JsonValues, ObjectsAreEqualWithTheirMembersInAnyOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"c":[1,2],"d":null}})", R"({"b":{"d":null,"c":[1,2]},"a":1})", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1,"c":3})", false},
      {R"({"a":1,"b":2})", R"({"b":2,"c":1})", false},
      {R"({"a":1,"b":2})", R"({"b":1,"a":2})", false},
      {R"({"a":[1,2]})", R"({"a":[2,1]})", false},
      {R"([{"a":1,"b":2}])", R"([{"b":2,"a":1}])", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.a) == parse(c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(parse(c.b) == parse(c.a), c.equal) << c.b << " " << c.a;
  }
  // Past the size where objects index their keys too.
  std::string forward = "{", backward = "{";
  for (int i = 0; i < 40; ++i) {
    forward += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    backward += (i ? ",\"k" : "\"k") + std::to_string(39 - i) + "\":" + std::to_string(39 - i);
  }
  EXPECT_EQ(parse(forward + "}"), parse(backward + "}"));
  EXPECT_NE(parse(forward + "}"), parse(backward + ",\"k40\":40}"));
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
