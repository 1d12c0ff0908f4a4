// Golden files of the agents library: the text a test expects is kept in testdata/. With
// VESK_REGENERATE_GOLDENS=1 in the environment the test writes the actual text there instead, to
// be reviewed with `git diff`.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "testing/temp_dir.hpp"

namespace vesk::core::agents::testing {

inline std::filesystem::path golden_path(std::string_view name) {
  return std::filesystem::path(VESK_AGENTS_TESTDATA) / name;
}

inline void expect_golden(std::string_view name, const std::string& actual) {
  const auto path = golden_path(name);
  if (const char* regenerate = std::getenv("VESK_REGENERATE_GOLDENS");
      regenerate != nullptr && std::string_view(regenerate) == "1") {
    vesk::testing::write_file(path, actual);
    return;
  }
  EXPECT_EQ(actual, vesk::testing::read_file(path)) << "golden " << path;
}

}  // namespace vesk::core::agents::testing
