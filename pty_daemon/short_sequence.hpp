#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::pty_daemon {

// Whether `text` holds `needle`, an escape sequence or another run of a few bytes. Sixteen places
// at a time, each tested for every byte of a needle of two to four bytes at once (a shorter needle
// tests its last byte again): coloured output has an ESC every twenty bytes or so, and a search
// that stops at each of them costs more than the rest of the work on the text.
inline bool holds_short_sequence(std::string_view text, std::string_view needle) {
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  if (needle.size() >= 2 && needle.size() <= 4) {
    const size_t o2 = std::min<size_t>(2, needle.size() - 1), o3 = needle.size() - 1;
    const __m128i b0 = _mm_set1_epi8(needle[0]), b1 = _mm_set1_epi8(needle[1]);
    const __m128i b2 = _mm_set1_epi8(needle[o2]), b3 = _mm_set1_epi8(needle[o3]);
    const auto at = [](const char* q) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    while (end - p >= 19) {
      const __m128i hits = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(at(p), b0), _mm_cmpeq_epi8(at(p + 1), b1)),
          _mm_and_si128(_mm_cmpeq_epi8(at(p + o2), b2), _mm_cmpeq_epi8(at(p + o3), b3)));
      if (_mm_movemask_epi8(hits) != 0) return true;
      p += 16;
    }
  }
#endif
  return std::string_view(p, static_cast<size_t>(end - p)).find(needle) != std::string_view::npos;
}

}  // namespace vesk::pty_daemon
