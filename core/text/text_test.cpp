#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/text/base64.hpp"
#include "core/text/output_tail.hpp"
#include "core/text/percent.hpp"
#include "core/text/rfc3339.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::text {
namespace {

// Decodes the whole text; each ill-formed byte shows as kBad.
constexpr char32_t kBad = 0xFFFFFFFF;
std::u32string decode(std::string_view bytes) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) out += next_code_point(bytes, pos).value_or(kBad);
  return out;
}

TEST(Base64, EncodesPaddedAndDecodesUrlSafeUnpaddedStrictly) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64("\xfb\xff"), "+/8=");
  EXPECT_EQ(decode_base64url_unpadded("-_8"), "\xfb\xff");
  EXPECT_EQ(decode_base64url_unpadded("Zm9v"), "foo");
  EXPECT_EQ(decode_base64url_unpadded(""), "");
  for (const char* bad : {"Zg==", "+/8", "Z", "Zh", "Zm9v!", "Zm9"}) {
    EXPECT_EQ(decode_base64url_unpadded(bad), std::nullopt) << bad;
  }
}

TEST(Percent, DecodesEscapesAndKeepsBrokenOnesAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%20b%2Bc+d", "a b+c+d"}, {"%c3%A9", "\xC3\xA9"}, {"%00%ff", std::string("\0\xFF", 2)},
      {"%zz%4", "%zz%4"},         {"100%", "100%"},       {"%%41", "%A"},
      {"%4g%41", "%4gA"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percent_decoded(text), decoded) << text;
}

TEST(Utf8, DecodesCodePointsAndStepsOverBadBytes) {
  struct Case {
    std::string bytes;
    std::u32string points;
  };
  const Case cases[] = {
      {"", U""},
      {"a\x7F", U"a\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", U"caf\u00E9 \u20AC \U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\xC3", {kBad}},                                // cut short
      {"\xC0\xAF", {kBad, kBad}},                      // overlong slash
      {"\xED\xA0\x80", {kBad, kBad, kBad}},            // surrogate
      {"\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},  // above U+10FFFF
      {"ok\x80!", {U'o', U'k', kBad, U'!'}},           // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.points) << c.bytes;
}

TEST(Utf8, TrimsWhiteSpaceButNotBrokenBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\xC2\xA0 a b\t\xE3\x80\x80", "a b"},       // no-break space, U+3000
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},  // an overlong space is no space
      {"x \xA0", "x \xA0"},                        // a stray continuation byte stays
      {"\xE2\x80\xA8", ""},                        // U+2028 alone
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim(text), trimmed) << text;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtEitherEnd) {
  EXPECT_EQ(trim(" \t\r\n a b \xE3\x80\x80"), "a b");  // U+3000 at the end
  EXPECT_EQ(trim_start("\xC2\xA0x "), "x ");
  EXPECT_EQ(trim_end(" x\xE2\x80\xA8"), " x");  // U+2028
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(trim("   "), "");
}

TEST(Utf8, EncodesWhatItDecodes) {
  std::string bytes;
  for (char32_t c : U"a\x7F\u00E9\u07FF\u0800\u20AC\uFFFF\U00010000\U0001F600\U0010FFFF") {
    if (c != 0) append_utf8(bytes, c);
  }
  EXPECT_EQ(bytes,
            "a\x7F\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF\xF0\x90\x80\x80"
            "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(decode(bytes), U"a\x7F\u00E9\u07FF\u0800\u20AC\uFFFF\U00010000\U0001F600\U0010FFFF");
}

TEST(Utf8, CutsAtACharacterCountNotAByteCount) {
  EXPECT_EQ(cut_chars("", 3), "");
  EXPECT_EQ(cut_chars("abc", 3), "abc");
  EXPECT_EQ(cut_chars("abcd", 3), "abc\u2026");
  EXPECT_EQ(cut_chars("\u00E9\u00E9\u00E9", 3),
            "\u00E9\u00E9\u00E9");  // six bytes, three characters
  EXPECT_EQ(cut_chars("\u00E9\u00E9\u00E9\u00E9", 2), "\u00E9\u00E9\u2026");
}

// The whole Bidi_Control property, and nothing one past either end of each of its ranges; a name
// and an address refuse each of them. The marks are not embeddings or isolates.
TEST(Utf8, BidirectionalControlsAreTheWholeProperty) {
  const std::pair<char32_t, bool> cases[] = {
      {0x061B, false}, {0x061C, true}, {0x061D, false}, {0x200D, false},
      {0x200E, true},  {0x200F, true}, {0x2010, false}, {0x2029, false},
      {0x202A, true},  {0x202C, true}, {0x202E, true},  {0x202F, false},
      {0x2065, false}, {0x2066, true}, {0x2069, true},  {0x206A, false},
  };
  for (const auto& [c, bidi] : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    EXPECT_EQ(is_bidi_control(c), bidi);
    EXPECT_EQ(is_bidi_embedding_or_isolate(c), bidi && c >= 0x202A);
    std::string text = "a";
    append_utf8(text, c);
    text += "b";
    EXPECT_EQ(has_hidden_name_character(text), bidi || c == 0x2029);
    EXPECT_EQ(hidden_address_character(text) == HiddenCharacter::Bidirectional, bidi);
  }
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

TEST(Rfc3339, DateTimesAsUnixSeconds) {
  struct Case {
    const char* text;
    std::optional<int64_t> letter;
    std::optional<int64_t> letter_or_space;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2023-11-14T22:13:20Z", 1'700'000'000, 1'700'000'000},
      {"2023-11-14t23:13:20.123+01:00", 1'700'000'000, 1'700'000'000},
      {"1969-12-31T23:59:59Z", -1, -1},
      {"2016-12-31T23:59:60Z", 1'483'228'800, 1'483'228'800},
      {"2023-11-14 22:13:20Z", std::nullopt, 1'700'000'000},
      {"2023-11-14T22:13:20", std::nullopt, std::nullopt},
      {"2023-11-14T22:13:20.Z", std::nullopt, std::nullopt},
      {"2023-11-14T22:13:20+24:00", std::nullopt, std::nullopt},
      {"2023-02-30T00:00:00Z", std::nullopt, std::nullopt},
      {"2023-11-14T22:13:20Zx", std::nullopt, std::nullopt},
      {"soon", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_unix_seconds(c.text), c.letter) << c.text;
    EXPECT_EQ(rfc3339_unix_seconds(c.text, DateTimeSeparator::LetterOrSpace), c.letter_or_space)
        << c.text;
  }
}

}  // namespace
}  // namespace vesk::core::text
