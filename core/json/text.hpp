// The small texts that failures and the writer are built from.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::core::json::text {

// Whether `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

// The bytes of an eight-byte little-endian word that a JSON string cannot hold as they are ('"',
// '\\' or a control character below 0x20): each one's high bit set. A borrow can only mark bytes
// after a true match, so the lowest mark is always the first match.
inline uint64_t unplain_bytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t quote = word ^ (kOnes * '"');
  const uint64_t backslash = word ^ (kOnes * '\\');
  return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word)) &
         kHigh;
}

inline bool is_unplain(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u == '"' || u == '\\' || u < 0x20;
}

#if defined(__SSE2__)
// The bytes of sixteen that a JSON string cannot hold as they are, one bit each (bit 0 the first).
inline unsigned unplain_mask(__m128i bytes) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  // A byte below 0x20 is its own unsigned minimum with 0x1F.
  const __m128i marks =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                   _mm_cmpeq_epi8(_mm_min_epu8(bytes, below_space), bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(marks));
}
#endif

// The first byte from `p` on that a JSON string cannot hold as it is, or `end`. Sixteen bytes at
// a time where the processor compares them at once, else eight: file contents and terminal output
// are long runs of plain text, and this scan is what reading and writing them costs.
inline const char* plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned mask = unplain_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (const uint64_t marks = unplain_bytes(word); marks != 0) return p + (std::countr_zero(marks) >> 3);
      p += 8;
    }
  }
  while (p < end && !is_unplain(*p)) ++p;
  return p;
}

// A float as JSON: the shortest digits that read back to the same value; a whole float keeps
// ".0"; an exponent only for very large or small magnitudes (1e30, 1.5e-7).
void append_float(std::string& out, double v);
// The same for a 32-bit float: its own shortest digits (1.1f is 1.1, not 1.100000023841858).
void append_float32(std::string& out, float v);
// A float as failure texts show it: plain decimal digits, never an exponent, ".0" when whole.
std::string display_float(double v);
// A string as failure texts show it: in double quotes, with `"`, `\`, line feed, carriage return,
// tab and NUL as backslash escapes and every other character that does not print (is_printable)
// as \u{hex}; bytes that are not UTF-8 stay as they are.
std::string debug_quoted(std::string_view s);
// A value quoted in a sentence: as it is, or debug_quoted when it holds a control character, so
// that a NUL cannot end the text early and a line break cannot fake another line.
std::string shown_value(std::string_view s);

// F, the value found.
std::string unexpected_unsigned(uint64_t v);
std::string unexpected_signed(int64_t v);
inline std::string unexpected_float(double v) { return "floating point `" + display_float(v) + "`"; }
inline std::string unexpected_str(std::string_view s) { return "string " + debug_quoted(s); }
inline std::string unexpected_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(size_t n, std::string_view expected);

// L, the accepted names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

}  // namespace vesk::core::json::text
