// Records, enums and their failure helpers shared by the JSON tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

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

struct Keyed {
  std::string name;
};
VESK_JSON_RECORD(Keyed, .module("t").object_only().fields(VESK_FIELD(name)))

struct HoldsKeyed {
  Keyed inner;
};
VESK_JSON_RECORD(HoldsKeyed, .module("t").fields(VESK_FIELD(inner)))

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

// Its struct variant refuses keys it does not have.
struct Strict : std::variant<Idle, Moved> {
  using variant::variant;
};
VESK_JSON_ENUM(Strict, .module("t").rename(Rename::Unchanged).tag("kind").variants(
    unit<Idle>("Idle"),
    structv<Moved>("Moved", VESK_ALT_FIELD(Moved, x), VESK_ALT_FIELD(Moved, y)).closed()))
// The same tagging, but only ever an object.
struct TaggedObject : std::variant<Idle, Moved> {
  using variant::variant;
};
VESK_JSON_ENUM(TaggedObject, .module("t").rename(Rename::Unchanged).tag("kind").object_contents()
    .variants(unit<Idle>("Idle"), structv<Moved>("Moved", VESK_ALT_FIELD(Moved, x), VESK_ALT_FIELD(Moved, y))))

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

// Tagged again, but its tag may give the variant by index wherever it is read.
struct Indexed : std::variant<Idle, Moved, Wrapped> {
  using variant::variant;
};
VESK_JSON_ENUM(Indexed, .module("t").rename(Rename::Unchanged).tag("kind").index_tags().variants(
    unit<Idle>("Idle"), structv<Moved>("Moved", VESK_ALT_FIELD(Moved, x), VESK_ALT_FIELD(Moved, y)),
    newtype<Wrapped>("Wrapped")))

// Enums that take a Tagged inside a value taken whole: the content of an adjacently tagged enum,
// and a field of an internally tagged one.
struct Carrier : std::variant<Tagged> {
  using variant::variant;
};
VESK_JSON_ENUM(Carrier, .module("t").rename(Rename::Unchanged).tag("t").content("c").variants(
    newtype<Tagged>("Held")))

struct Holding {
  Tagged inner;
};
struct Outer : std::variant<Holding> {
  using variant::variant;
};
VESK_JSON_ENUM(Outer, .module("t").rename(Rename::Unchanged).tag("o").variants(
    structv<Holding>("Holding", VESK_ALT_FIELD(Holding, inner))))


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

}  // namespace vesk::core::json::testing_types
