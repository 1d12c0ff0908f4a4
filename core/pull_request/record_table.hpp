// Helpers shared by the JSON-form tables of the pull-request records.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request::testing {

namespace json = vesk::core::json;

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
std::function<void(std::string_view)> from_value() {
  return [](std::string_view text) { json::from_value<T>(json::parse(text)); };
}
// Reads from JSON text, whose failures carry the place.
template <class T>
std::function<void(std::string_view)> from_text() {
  return [](std::string_view text) { json::from_str<T>(text); };
}

inline void expect_refusals(const std::vector<Refusal>& table) {
  for (const auto& c : table) {
    EXPECT_EQ(vesk::testing::failure_text<json::Error>([&] { c.read(c.input); }), c.failure)
        << c.input;
  }
}

}  // namespace vesk::core::pull_request::testing
