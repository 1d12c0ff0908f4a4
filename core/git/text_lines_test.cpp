#include "core/git/text_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::core::git {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(TextLines, LinesAndNulRecordsEndAtTheirTerminator) {
  using namespace std::string_view_literals;
  EXPECT_EQ(split_lines(""), Pieces{});
  EXPECT_EQ(split_lines("a\r\n\nb\r"), (Pieces{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\n"), Pieces{"a"});
  EXPECT_EQ(split_nul_records(""sv), Pieces{});
  EXPECT_EQ(split_nul_records("a\0\0b\r\0"sv), (Pieces{"a", "", "b\r"}));
  EXPECT_EQ(split_nul_records("a\0b"sv), (Pieces{"a", "b"}));
  EXPECT_EQ(split_nul_records("\0"sv), Pieces{""});
}

}  // namespace
}  // namespace vesk::core::git
