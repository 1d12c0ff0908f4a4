// Golden files of the agents library, kept in testdata/ (see testing/golden_file.hpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "testing/golden_file.hpp"

namespace vesk::core::agents::testing {

inline std::filesystem::path golden_path(std::string_view name) {
  return std::filesystem::path(VESK_AGENTS_TESTDATA) / name;
}

inline void expect_golden(std::string_view name, const std::string& actual) {
  vesk::testing::expect_golden_file(golden_path(name), actual);
}

}  // namespace vesk::core::agents::testing
