#include "pty_daemon/utf8_stream_decoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vesk::pty_daemon {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

std::string decode_pieces(const std::vector<std::string>& pieces) {
  Utf8StreamDecoder decoder;
  std::string out;
  for (const auto& piece : pieces) out += decode_utf8_stream(decoder, piece);
  return out;
}

TEST(Utf8StreamDecoder, DecodesPiecesAsTheUnicodePracticeSays) {
  struct Case {
    std::vector<std::string> pieces;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"\xE2", "\x82\xAC"}, "\xE2\x82\xAC"},           // euro split after its first byte
      {{"a\xFF" "b"}, "a" + R + "b"},                   // a byte that never starts UTF-8
      {{"\xE2\x82" "A"}, R + "A"},                      // truncated E2 82 is one maximal subpart
      {{"\xC3", "("}, R + "("},                         // a lead byte followed by ASCII later
      {{"\xF0\x9F", "\x98", "\x80!"}, "\xF0\x9F\x98\x80!"},  // emoji in three reads
      {{"\xED\xA0\x80"}, R + R + R},                    // a surrogate: each byte is replaced
      {{"\xF4\x90\x80\x80"}, R + R + R + R},            // above U+10FFFF
      {{"\xC0\xAF"}, R + R},                            // overlong
      {{"ok\xE2\x82"}, "ok"},                           // a cut sequence at the end is held
      {{"\xF0\x9F\x98"}, ""},
      {{"\xE0", "\x80"}, R + R},                        // E0 must be followed by A0..BF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_pieces(c.pieces), c.expected) << ::testing::PrintToString(c.pieces);
  }
}

// Inputs mixing ASCII, escape sequences, every width of character, and broken sequences.
std::string random_output(std::mt19937& rng, size_t atoms) {
  static const std::vector<std::string> pool = {
      "a", "Z", " ", "\n", "\x1b[31m", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xFF", "\xC3", "\xE2\x82", "\xF0\x9F", "\x80", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90"};
  std::string out;
  for (size_t i = 0; i < atoms; ++i) out += pool[rng() % pool.size()];
  return out;
}

TEST(Utf8StreamDecoder, RandomSplitsGiveTheSameTextAsOnePiece) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 2000; ++round) {
    const std::string input = random_output(rng, 1 + rng() % 60);
    const std::string whole = decode_pieces({input});
    size_t error_len = 0;
    ASSERT_EQ(utf8_valid_prefix(whole, error_len), whole.size()) << "output is not UTF-8";
    std::vector<std::string> pieces;
    for (size_t at = 0; at < input.size();) {
      const size_t len = 1 + rng() % 7;
      pieces.push_back(input.substr(at, len));
      at += len;
    }
    ASSERT_EQ(decode_pieces(pieces), whole) << ::testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace vesk::pty_daemon
