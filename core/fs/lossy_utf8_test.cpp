#include "core/fs/lossy_utf8.hpp"

#include <gtest/gtest.h>

namespace vesk::core::fs {
namespace {

TEST(LossyUtf8, IllFormedSequencesBecomeReplacementCharacters) {
  const std::string r = "\uFFFD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const Case& c : {
           Case{"plain", "plain"},
           Case{"/home/ana/config.json", "/home/ana/config.json"},
           Case{"/a\xff/b", "/a\uFFFD/b"},
           Case{"\xe2\x82", "\uFFFD"},        // a truncated three-byte sequence is one replacement
           Case{"\xc0\xaf", "\uFFFD\uFFFD"},  // an overlong form is two
           Case{"\xf0\x9f\x98\x80!", "\U0001F600!"},
           Case{"\u00e9\u4e2d\U0001F600", "\u00e9\u4e2d\U0001F600"},
           Case{"a\xff"
                "b",
                "a" + r + "b"},
           Case{"\xe0\x80", r + r},  // overlong lead: each byte on its own
           Case{"\xe1\x80"
                "A",
                r + "A"},                            // truncated sequence: one replacement
           Case{"\xed\xa0\x80", r + r + r},          // surrogate
           Case{"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
           Case{"end\xf0\x9f\x98", "end" + r},
       }) {
    EXPECT_EQ(to_lossy_utf8(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

}  // namespace
}  // namespace vesk::core::fs
