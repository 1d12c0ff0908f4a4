#include "core/files/text.hpp"

#include <gtest/gtest.h>

#include "core/text/trim.hpp"

namespace vesk::core::files {
namespace {

TEST(TextTest, UnicodeLowerCase) {
  EXPECT_EQ(unicode_lower("MAIN.rs"), "main.rs");
  EXPECT_EQ(unicode_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x91\xCE\xA3"),
            "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ: final sigma
}

TEST(TextTest, TrimAndCount) {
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
    EXPECT_EQ(core::text::trim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(scalar_count(c.trimmed), c.count) << c.text;
  }
  EXPECT_EQ(first_scalars("é ü", 2), "é ");
  EXPECT_EQ(first_scalars("é ü", 3), "é ü");
  EXPECT_EQ(first_scalars("é ü", 0), "");
}

TEST(TextTest, ControlCharacters) {
  EXPECT_FALSE(has_control_character("plain text"));
  EXPECT_TRUE(has_control_character("a\tb"));
  EXPECT_TRUE(has_control_character("a\x7f"));
  EXPECT_TRUE(has_control_character("a\u0090b"));
  EXPECT_FALSE(has_control_character("a\u00a0b"));
  EXPECT_FALSE(has_control_character("one\ntwo", U"\n"));
  EXPECT_TRUE(has_control_character("one\r\ntwo", U"\n"));
}

TEST(TextTest, HexOfBytes) {
  EXPECT_EQ(hex_of_bytes(""), "");
  EXPECT_EQ(hex_of_bytes(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
}

}  // namespace
}  // namespace vesk::core::files
