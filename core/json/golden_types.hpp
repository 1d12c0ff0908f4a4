// The records and enums that the golden cases (testdata/cases.txt) read and write, shared by the
// golden test and the fuzz target. Names and JSON forms match the types the cases were made with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::core::json::golden {

namespace json = vesk::core::json;

struct Named {
  std::string name;
};
VESK_JSON_RECORD(Named, .module("golden").fields(VESK_FIELD(name)))

struct Person {
  std::string name;
  std::optional<std::string> old_path;
  std::optional<std::string> nick;
  uint32_t age = 0;
  bool admin = false;
  std::vector<std::string> notes;
};
VESK_JSON_RECORD(Person, .module("golden").fields(
    VESK_FIELD(name), VESK_FIELD(old_path), VESK_FIELD(nick).skip_if_none(),
    VESK_FIELD(age).defaulted(), VESK_FIELD(admin).defaulted().skip_if_false(),
    VESK_FIELD(notes).defaulted().skip_if_empty().rename("extraNotes")))

struct Closed {
  std::string body;
  uint32_t comments = 0;
};
VESK_JSON_RECORD(Closed, .module("golden").closed().fields(VESK_FIELD(body), VESK_FIELD(comments)))

struct ClosedEmpty {};
VESK_JSON_RECORD(ClosedEmpty, .module("golden").closed().fields())

struct Triple {
  uint8_t first = 0;
  uint8_t second = 0;
  uint8_t third = 0;
};
VESK_JSON_RECORD(Triple, .module("golden").closed().fields(
    VESK_FIELD(first), VESK_FIELD(second), VESK_FIELD(third)))

struct Pair {
  int32_t a = 0;
  int32_t b = 0;
};
VESK_JSON_RECORD(Pair, .module("golden").fields(VESK_FIELD(a), VESK_FIELD(b)))

struct PairDefault {
  int32_t a = 0;
  int32_t b = 0;
};
VESK_JSON_RECORD(PairDefault, .module("golden").fields(VESK_FIELD(a), VESK_FIELD(b).defaulted()))

enum class Theme { Dark, Light };
VESK_JSON_UNIT_ENUM(Theme, .module("golden").rename(Rename::Lower)
    .variants(VESK_UNIT(Dark), VESK_UNIT(Light)))

enum class Status { Idle, NeedsYou, TurnEnded };
VESK_JSON_UNIT_ENUM(Status, .module("golden")
    .variants(VESK_UNIT(Idle), VESK_UNIT(NeedsYou), VESK_UNIT(TurnEnded)))

struct Settings {
  Theme theme = Theme::Light;
  uint16_t font_size = 14;
  bool tabs = true;
  std::vector<std::string> recent;
};
VESK_JSON_RECORD(Settings, .module("golden").defaults().fields(
    VESK_FIELD(theme), VESK_FIELD(font_size), VESK_FIELD(tabs), VESK_FIELD(recent)))

struct SnakeRec {
  uint64_t earliest_refresh_at = 0;
  std::vector<uint8_t> ui_observations;
};
VESK_JSON_RECORD(SnakeRec, .module("golden").rename(Rename::Snake).fields(
    VESK_FIELD(earliest_refresh_at), VESK_FIELD(ui_observations)))

struct Widths {
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  uint64_t d = 0;
  usize e = 0;  // platform-size
  int8_t f = 0;
  int16_t g = 0;
  int32_t h = 0;
  int64_t i = 0;
  unsigned __int128 j = 0;
  __int128 k = 0;
  double l = 0;
};
VESK_JSON_RECORD(Widths, .module("golden").fields(
    VESK_FIELD(a), VESK_FIELD(b), VESK_FIELD(c), VESK_FIELD(d), VESK_FIELD(e), VESK_FIELD(f),
    VESK_FIELD(g), VESK_FIELD(h), VESK_FIELD(i), VESK_FIELD(j), VESK_FIELD(k), VESK_FIELD(l)))

struct Envelope {
  uint64_t id = 0;
  Value payload;
};
VESK_JSON_RECORD(Envelope, .module("golden").fields(VESK_FIELD(id), VESK_FIELD(payload)))

struct Outer {
  Person inner;
  std::vector<Pair> items;
  Theme theme = Theme::Dark;
};
VESK_JSON_RECORD(Outer, .module("golden").fields(
    VESK_FIELD(inner), VESK_FIELD(items), VESK_FIELD(theme)))

struct FileRef {
  std::filesystem::path path;
  Uuid id;
};
VESK_JSON_RECORD(FileRef, .module("golden").fields(VESK_FIELD(path), VESK_FIELD(id)))

// Variant contents shared by the shape enums.
struct Empty {};
struct Rect {
  uint32_t w = 0;
  uint32_t h = 0;
};
struct Note {
  uint32_t line_count = 0;
  std::string text;
};
using IntPair = std::tuple<int32_t, int32_t>;

#define VESK_GOLDEN_RECT json::structv<Rect>("Rect", VESK_ALT_FIELD(Rect, w), VESK_ALT_FIELD(Rect, h))
#define VESK_GOLDEN_NOTE                                           \
  json::structv<Note>("Note", VESK_ALT_FIELD(Note, line_count), \
                      VESK_ALT_FIELD(Note, text).defaulted())

struct ShapeExt : std::variant<Empty, double, IntPair, Rect, Note> {
  using variant::variant;
};
VESK_JSON_ENUM(ShapeExt, .module("golden").variants(
    json::unit<Empty>("Empty"), json::newtype<double>("Circle"), json::tuple<IntPair>("Pair"),
    VESK_GOLDEN_RECT, VESK_GOLDEN_NOTE))

struct ShapeTag : std::variant<Empty, Rect, Note, Named, Closed> {
  using variant::variant;
};
VESK_JSON_ENUM(ShapeTag, .module("golden").tag("kind").variants(
    json::unit<Empty>("Empty"), VESK_GOLDEN_RECT, VESK_GOLDEN_NOTE, json::newtype<Named>("Named"),
    json::newtype<Closed>("Closed")))

struct ShapeAdj : std::variant<Empty, double, IntPair, Rect> {
  using variant::variant;
};
VESK_JSON_ENUM(ShapeAdj, .module("golden").tag("type").content("data").variants(
    json::unit<Empty>("Empty"), json::newtype<double>("Circle"), json::tuple<IntPair>("Pair"),
    VESK_GOLDEN_RECT))

struct ShapeUn : std::variant<Empty, double, IntPair, Rect> {
  using variant::variant;
};
VESK_JSON_ENUM(ShapeUn, .module("golden").untagged().variants(
    json::unit<Empty>("Empty"), json::newtype<double>("Circle"), json::tuple<IntPair>("Pair"),
    VESK_GOLDEN_RECT))

#undef VESK_GOLDEN_RECT
#undef VESK_GOLDEN_NOTE

struct Holder {
  std::optional<ShapeExt> ext;
  std::optional<ShapeTag> tag;
  std::optional<ShapeAdj> adj;
  std::optional<ShapeUn> un;
};
VESK_JSON_RECORD(Holder, .module("golden").fields(
    VESK_FIELD(ext).skip_if_none(), VESK_FIELD(tag).skip_if_none(),
    VESK_FIELD(adj).skip_if_none(), VESK_FIELD(un).skip_if_none()))

// A success-or-failure result travels with the declared names "Ok" and "Err".
struct Verdict : std::variant<uint32_t, std::string> {
  using variant::variant;
};
VESK_JSON_ENUM(Verdict, .module("golden").rename(Rename::Unchanged).variants(
    json::newtype<uint32_t>("Ok"), json::newtype<std::string>("Err")))

// Every golden type's codec is compiled once, in golden_records.cpp and golden_enums.cpp, and
// shared by the golden test, the fuzz target and their sanitized builds: the golden cases cover
// the extern-codec road.
VESK_JSON_EXTERN_CODEC(Named);
VESK_JSON_EXTERN_CODEC(Person);
VESK_JSON_EXTERN_CODEC(Closed);
VESK_JSON_EXTERN_CODEC(ClosedEmpty);
VESK_JSON_EXTERN_CODEC(Triple);
VESK_JSON_EXTERN_CODEC(Pair);
VESK_JSON_EXTERN_CODEC(PairDefault);
VESK_JSON_EXTERN_CODEC(Settings);
VESK_JSON_EXTERN_CODEC(SnakeRec);
VESK_JSON_EXTERN_CODEC(Widths);
VESK_JSON_EXTERN_CODEC(Envelope);
VESK_JSON_EXTERN_CODEC(Outer);
VESK_JSON_EXTERN_CODEC(FileRef);
VESK_JSON_EXTERN_CODEC(Holder);
VESK_JSON_EXTERN_CODEC(Theme);
VESK_JSON_EXTERN_CODEC(Status);
VESK_JSON_EXTERN_CODEC(ShapeExt);
VESK_JSON_EXTERN_CODEC(ShapeTag);
VESK_JSON_EXTERN_CODEC(ShapeAdj);
VESK_JSON_EXTERN_CODEC(ShapeUn);
VESK_JSON_EXTERN_CODEC(Verdict);

}  // namespace vesk::core::json::golden
