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

TEST(UnicodeText, LossyConversionReplacesEachBadSequence) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {"/home/ana/config.json", "/home/ana/config.json"},
      {"/a\xff/b", "/a\uFFFD/b"},
      {"\xe2\x82", "\uFFFD"},                  // a truncated three-byte sequence is one replacement
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // an overlong form is two
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is three
      {"\xf0\x9f\x98\x80!", "\U0001F600!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

}  // namespace
}  // namespace vesk::desktop::config
