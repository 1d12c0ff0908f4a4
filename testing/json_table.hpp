// One table row per JSON form of a record: its canonical text (what the writer produces), the
// value it reads as, and a required key whose absence the reader refuses. Each row checks that
// the text reads as the value (from text and, unless turned off, from a parsed value), that the
// value writes back to the same text, and that the text without that key fails with
// "missing field `KEY`".
//
//   expect_json_rows<TurnFile>({
//       {"renamed", R"({"path":"a","originalPath":"b","kind":"added"})", {"a", "b", ...}, "path"},
//   });
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "testing/thrown.hpp"

namespace vesk::testing {

template <class T>
struct JsonRow {
  std::string name;
  std::string canonical;
  T value;
  std::string required_key;  // empty: the row checks no missing key
  bool reads_from_value = true;  // also read from a parsed value, not only from the text
};

template <class T>
void expect_json_rows(const std::vector<JsonRow<T>>& rows) {
  namespace json = core::json;
  for (const JsonRow<T>& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      EXPECT_EQ(json::from_str<T>(row.canonical), row.value);
      if (row.reads_from_value) {
        EXPECT_EQ(json::from_value<T>(json::parse(row.canonical)), row.value);
      }
    } catch (const json::Error& e) {
      ADD_FAILURE() << "the canonical text does not read: " << e.what();
    }
    EXPECT_EQ(json::to_string(row.value), row.canonical);
    if (row.required_key.empty()) continue;
    json::Value without = json::parse(row.canonical);
    ASSERT_TRUE(without.is_object()) << "a missing key needs an object form";
    ASSERT_TRUE(without.as_object().erase(row.required_key)) << "no key " << row.required_key;
    const std::string text = json::to_string(without);
    try {
      json::from_str<T>(text);
      ADD_FAILURE() << "read without `" << row.required_key << "`";
    } catch (const json::Error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("missing field `" + row.required_key + "`"))
          << e.what();
    }
  }
}

namespace json = core::json;

// `value` is written as `canonical`, and `canonical` reads back as `value` both from text and
// from a parsed value.
template <class T>
void expect_canonical(const T& value, std::string_view canonical) {
  SCOPED_TRACE(std::string(canonical));
  EXPECT_EQ(json::to_string(value), canonical);
  EXPECT_EQ(json::from_str<T>(canonical), value);
  EXPECT_EQ(json::from_value<T>(json::parse(canonical)), value);
}

// `text` reads as `value` from text and from a parsed value, and is written as `written`.
template <class T>
void expect_reads(std::string_view text, const T& value, std::string_view written) {
  SCOPED_TRACE(std::string(text));
  EXPECT_EQ(json::from_str<T>(text), value);
  EXPECT_EQ(json::from_value<T>(json::parse(text)), value);
  EXPECT_EQ(json::to_string(json::from_value<T>(json::parse(text))), written);
}

// One reading that must fail, and the failure's text.
struct Refusal {
  std::string input;
  std::function<void(std::string_view)> read;
  std::string failure;
};

// Reads from an already parsed value, as command arguments and remote replies are read.
template <class T>
std::function<void(std::string_view)> reads_from_value() {
  return [](std::string_view text) { json::from_value<T>(json::parse(text)); };
}
// Reads from JSON text, whose failures carry the place.
template <class T>
std::function<void(std::string_view)> reads_from_text() {
  return [](std::string_view text) { json::from_str<T>(text); };
}

inline void expect_refusals(const std::vector<Refusal>& table) {
  for (const auto& c : table) {
    EXPECT_EQ(failure_text<json::Error>([&] { c.read(c.input); }), c.failure)
        << c.input;
  }
}

}  // namespace vesk::testing
