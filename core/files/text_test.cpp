#include "core/files/text.hpp"

#include <gtest/gtest.h>

namespace vesk::core::files {
namespace {

TEST(TextTest, UnicodeLowerCase) {
  EXPECT_EQ(unicode_lower("MAIN.rs"), "main.rs");
  EXPECT_EQ(unicode_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ: final sigma
}

TEST(TextTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\r\n a b \xE3\x80\x80"), "a b");  // U+3000 at the end
  EXPECT_EQ(trim_start("\xC2\xA0x "), "x ");
  EXPECT_EQ(trim_end(" x\xE2\x80\xA8"), " x");  // U+2028
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(trim("   "), "");
}

}  // namespace
}  // namespace vesk::core::files
