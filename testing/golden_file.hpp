// Golden files: the text a test expects, kept beside the tests. With VESK_REGENERATE_GOLDENS=1 in
// the environment the test writes the actual text there instead, to be reviewed with `git diff`.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "testing/temp_dir.hpp"

namespace vesk::testing {

inline void expect_golden_file(const std::filesystem::path& path, const std::string& actual) {
  if (const char* regenerate = std::getenv("VESK_REGENERATE_GOLDENS");
      regenerate != nullptr && std::string_view(regenerate) == "1") {
    write_file(path, actual);
    return;
  }
  EXPECT_EQ(actual, read_file(path)) << "golden " << path;
}

}  // namespace vesk::testing
