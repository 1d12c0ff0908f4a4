// libFuzzer target: arbitrary bytes read as several declared types and as an untyped value.
//
// Whatever the input, reading must either succeed or fail with a json::Error that carries its place;
// a value read successfully must read back from its compact and its indented writing and write the
// same text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/json/golden_types.hpp"
#include "core/json/json.hpp"

namespace json = vesk::core::json;
namespace golden = vesk::core::json::golden;

namespace {

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

template <class T>
void check_round_trip(const std::string& compact, const std::string& written, const char* layout) {
  try {
    std::string again = json::to_string(json::from_str<T>(written));
    if (again != compact) broken(layout, written + "\n  wrote again: " + again);
  } catch (const json::Error& e) {
    broken(layout, written + "\n  does not read back: " + e.what());
  }
}

template <class T>
void fuzz_type(std::string_view input) {
  T v;
  try {
    v = json::from_str<T>(input);
  } catch (const json::Error& e) {
    if (!e.has_place()) broken("failure from text without a place", e.what());
    return;
  }
  std::string compact = json::to_string(v);
  check_round_trip<T>(compact, compact, "compact writing");
  check_round_trip<T>(compact, json::to_string_pretty(v), "indented writing");
}

// An untyped value also feeds the second read path.
void fuzz_value(std::string_view input) {
  json::Value v;
  try {
    v = json::parse(input);
  } catch (const json::Error& e) {
    if (!e.has_place()) broken("failure from text without a place", e.what());
    return;
  }
  std::string compact = json::to_string(v);
  if (!(json::parse(compact) == v)) broken("untyped value changes through its writing", compact);
  if (json::to_string(json::parse(json::to_string_pretty(v))) != compact) {
    broken("indented untyped value reads back differently", compact);
  }
  auto from_value = [&]<class T>() {
    try {
      (void)json::to_string(json::from_value<T>(v));
    } catch (const json::Error& e) {
      if (e.has_place()) broken("failure from a parsed value with a place", e.what());
    }
  };
  from_value.operator()<golden::Person>();
  from_value.operator()<golden::Outer>();
  from_value.operator()<golden::ShapeExt>();
  from_value.operator()<golden::ShapeTag>();
  from_value.operator()<golden::ShapeAdj>();
  from_value.operator()<golden::ShapeUn>();
  from_value.operator()<std::map<uint32_t, std::string>>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    fuzz_value(input);
    fuzz_type<golden::Person>(input);
    fuzz_type<golden::Outer>(input);
    fuzz_type<golden::Settings>(input);
    fuzz_type<golden::Widths>(input);
    fuzz_type<golden::Holder>(input);
    fuzz_type<golden::ShapeExt>(input);
    fuzz_type<golden::ShapeTag>(input);
    fuzz_type<golden::ShapeAdj>(input);
    fuzz_type<golden::ShapeUn>(input);
    fuzz_type<golden::Envelope>(input);
    fuzz_type<std::map<uint32_t, std::string>>(input);
    fuzz_type<std::tuple<uint8_t, std::string>>(input);
  } catch (const std::exception& e) {
    broken("unexpected exception", e.what());
  }
  return 0;
}
