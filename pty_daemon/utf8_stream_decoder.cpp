#include "pty_daemon/utf8_stream_decoder.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::pty_daemon {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// The place in an eight-byte word, loaded from memory as it lies, of its first byte whose mark
// bit is set in `marks`.
size_t first_marked_byte(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(marks)) / 8;
  }
}

}  // namespace

size_t utf8_valid_prefix(std::string_view bytes, size_t& error_len) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  error_len = 0;
  while (i < n) {
    // ASCII runs, sixteen bytes at a time (eight, or one, near the end); a block with a byte
    // above ASCII leads straight to it.
#if defined(__SSE2__)
    if (i + 16 <= n) {
      const unsigned high = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
      if (high == 0) {
        i += 16;
        continue;
      }
      i += static_cast<size_t>(std::countr_zero(high));
    } else
#endif
    {
      while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        const uint64_t high = word & 0x8080808080808080ULL;
        if (high != 0) {
          i += first_marked_byte(high);
          break;
        }
        i += 8;
      }
      if (i >= n) break;
      if (s[i] < 0x80) {
        ++i;
        continue;
      }
    }
    const uint8_t b = s[i];
    // The common whole characters of two and three bytes, checked at once.
    if (i + 3 <= n) {
      const uint8_t c1 = s[i + 1], c2 = s[i + 2];
      if (b >= 0xC2 && b <= 0xDF && is_cont(c1)) {
        i += 2;
        continue;
      }
      if (b >= 0xE1 && b <= 0xEF && b != 0xED && is_cont(c1) && is_cont(c2)) {
        i += 3;
        continue;
      }
    }
    // The allowed range of the second byte depends on the first; later bytes are 80..BF.
    size_t width;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      error_len = 1;
      return i;
    }
    for (size_t k = 1; k < width; ++k) {
      if (i + k >= n) return i;  // truncated but so far correct
      const uint8_t c = s[i + k];
      const bool ok = k == 1 ? (c >= lo && c <= hi) : is_cont(c);
      if (!ok) {
        error_len = k;
        return i;
      }
    }
    i += width;
  }
  return n;
}

void decode_utf8_stream(Utf8StreamDecoder& decoder, std::string_view bytes, std::string& out) {
  // Complete a held-back sequence first, using as few new bytes as it needs.
  while (decoder.pending_len > 0 && !bytes.empty()) {
    char joined[8];
    const size_t take = std::min<size_t>(bytes.size(), 4 - decoder.pending_len);
    std::memcpy(joined, decoder.pending, decoder.pending_len);
    std::memcpy(joined + decoder.pending_len, bytes.data(), take);
    const size_t len = decoder.pending_len + take;
    size_t error_len = 0;
    const size_t valid = utf8_valid_prefix(std::string_view(joined, len), error_len);
    if (valid > 0) {
      // The held bytes and part of the new ones form one whole character.
      out.append(joined, valid);
      const size_t used = valid - decoder.pending_len;
      decoder.pending_len = 0;
      bytes.remove_prefix(used);
      break;
    }
    if (error_len == 0) {
      // Still truncated: every new byte was consumed into the pending sequence.
      std::memcpy(decoder.pending, joined, len);
      decoder.pending_len = len;
      return;
    }
    out.append(kReplacement);
    // The malformed subpart may end inside the held bytes or reach into the new ones.
    if (error_len >= decoder.pending_len) {
      bytes.remove_prefix(error_len - decoder.pending_len);
      decoder.pending_len = 0;
    } else {
      std::memmove(decoder.pending, decoder.pending + error_len, decoder.pending_len - error_len);
      decoder.pending_len -= error_len;
    }
  }
  while (!bytes.empty()) {
    size_t error_len = 0;
    const size_t valid = utf8_valid_prefix(bytes, error_len);
    out.append(bytes.data(), valid);
    bytes.remove_prefix(valid);
    if (bytes.empty()) return;
    if (error_len == 0) {
      std::memcpy(decoder.pending, bytes.data(), bytes.size());
      decoder.pending_len = bytes.size();
      return;
    }
    out.append(kReplacement);
    bytes.remove_prefix(error_len);
  }
}

std::string decode_utf8_stream(Utf8StreamDecoder& decoder, std::string_view bytes) {
  std::string out;
  decode_utf8_stream(decoder, bytes, out);
  return out;
}

}  // namespace vesk::pty_daemon
