#include "desktop/config/unicode_text.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::config {
namespace {

TEST(UnicodeText, TrimAndCount) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
    size_t count;
  };
  const Case cases[] = {
      {"  zsh \t\n", "zsh", 3},
      {"\u3000\u00a0fish\u2029\u0085", "fish",
       4},  // ideographic, no-break, paragraph separator, next line
      {"   ", "", 0},
      {"é ü", "é ü", 3},
      {"\u200bx", "\u200bx", 2},  // a zero-width space is not white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.text;
    EXPECT_EQ(scalar_count(c.trimmed), c.count) << c.text;
  }
}

TEST(UnicodeText, ControlCharacters) {
  EXPECT_FALSE(has_control_character("plain text"));
  EXPECT_TRUE(has_control_character("a\tb"));
  EXPECT_TRUE(has_control_character("a\x7f"));
  EXPECT_TRUE(has_control_character("a\u0090b"));
  EXPECT_FALSE(has_control_character("a\u00a0b"));
  EXPECT_FALSE(has_control_character("one\ntwo", U"\n"));
  EXPECT_TRUE(has_control_character("one\r\ntwo", U"\n"));
}

}  // namespace
}  // namespace vesk::desktop::config
