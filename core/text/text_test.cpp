#include <gtest/gtest.h>

#include <string>

#include "core/text/output_tail.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::text {
namespace {

TEST(Utf8, ValidatesWellFormedText) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},    // U+10FFFF
      {"\xC3", false},               // cut short
      {"\xC0\xAF", false},           // overlong slash
      {"\xE0\x80\xAF", false},       // overlong
      {"\xED\xA0\x80", false},       // surrogate
      {"\xF4\x90\x80\x80", false},   // above U+10FFFF
      {"\xFF", false},
      {"ok\x80", false},             // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(OutputTail, KeepsTheLastThirtyNonBlankLines) {
  std::string output;
  for (int i = 1; i <= 100; ++i) {
    output += "line " + std::to_string(i) + "  \r\n";
    if (i % 10 == 0) output += "   \n\t\n";  // blank lines do not count toward the 30
  }
  const std::string tail = output_tail(output);
  EXPECT_EQ(tail.substr(0, 8), "line 71\n");
  EXPECT_EQ(tail.substr(tail.size() - 9), "\nline 100");
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 29);
}

TEST(OutputTail, CutsToTheLastFourThousandCharacters) {
  struct Case {
    std::string output;
    std::string tail;
  };
  const std::string e_acute = "\xC3\xA9";
  std::string long_wide;
  for (int i = 0; i < 5000; ++i) long_wide += e_acute;
  std::string last_wide;
  for (int i = 0; i < 4000; ++i) last_wide += e_acute;
  const Case cases[] = {
      {std::string(6000, 'a') + std::string(4000, 'b'), std::string(4000, 'b')},
      {long_wide + "\n", last_wide},  // characters, not bytes
      {"", ""},
      {" \n\n\t \r\n\xC2\xA0\n", ""},  // blank lines only (a no-break space is blank too)
      {"no line feed at the end", "no line feed at the end"},
      {"a\u3000\n  b", "a\n  b"},  // leading blanks stay
  };
  for (const auto& c : cases) EXPECT_EQ(output_tail(c.output), c.tail);
}

}  // namespace
}  // namespace vesk::core::text
