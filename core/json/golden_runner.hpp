// The golden cases' runner: reads a case's input as a declared type and writes it back. The
// instantiations are spread over a few units (records, scalars, containers) to keep each compile
// small; golden_test.cpp joins their tables.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>

#include "core/json/golden_types.hpp"
#include "core/json/json.hpp"

namespace vesk::core::json::golden {

// The outcome of one case: the two writings, or the failure text.
struct Outcome {
  bool ok = false;
  std::string compact;
  std::string pretty;
  std::string error;
};

template <class T>
Outcome written(const T& v) {
  Outcome o;
  try {
    o.compact = to_string(v);
    o.pretty = to_string_pretty(v);
    o.ok = true;
  } catch (const Error& e) {
    o.error = e.what();
  }
  return o;
}

// Reads `input` as T and writes it back; a success is also checked to read back from its writing.
template <class T>
Outcome run(const std::string& mode, const std::string& input) {
  T v{};
  try {
    if (mode == "text") {
      v = from_str<T>(input);
    } else {
      Value parsed = parse(input);
      v = from_value<T>(parsed);
    }
  } catch (const Error& e) {
    if (mode == "text") {
      EXPECT_TRUE(e.has_place()) << "a failure read from text has no place";
    }
    Outcome o;
    o.error = e.what();
    return o;
  }
  Outcome o = written(v);
  if (o.ok) {
    EXPECT_EQ(to_string(from_str<T>(o.compact)), o.compact) << "compact writing does not read back";
    EXPECT_EQ(to_string(from_str<T>(o.pretty)), o.compact) << "indented writing does not read back";
    // An untyped value holds integers of 64 bits at most.
    constexpr bool wide = std::is_same_v<T, unsigned __int128> || std::is_same_v<T, __int128> ||
                          std::is_same_v<T, Widths>;
    if constexpr (!wide) {
      EXPECT_EQ(to_string(from_value<T>(to_value(v))), o.compact) << "differs through to_value";
    }
  }
  return o;
}

using Runner = Outcome (*)(const std::string&, const std::string&);

using Runners = std::map<std::string, Runner>;
void add_record_runners(Runners& table);
void add_scalar_runners(Runners& table);
void add_container_runners(Runners& table);

}  // namespace vesk::core::json::golden
