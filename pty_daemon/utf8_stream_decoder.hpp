// Decodes UTF-8 that arrives in arbitrary pieces (pseudo-terminal reads) into text.
//
// A sequence cut at the end of a piece is held back (at most 3 bytes) and completed by the next
// piece; malformed bytes become U+FFFD, one per maximal subpart of an ill-formed sequence (the
// Unicode practice). There is no flush: bytes still pending when the decoder is dropped are lost.
// Feeding the same bytes in any split gives the same text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::pty_daemon {

struct Utf8StreamDecoder {
  char pending[4] = {};
  size_t pending_len = 0;
};

// Appends to `out` the text that `bytes` complete (possibly nothing).
void decode_utf8_stream(Utf8StreamDecoder& decoder, std::string_view bytes, std::string& out);

// The same, returning the text.
std::string decode_utf8_stream(Utf8StreamDecoder& decoder, std::string_view bytes);

// Validates `bytes` from the start. Returns the length of the valid prefix; `error_len` is set
// to the length (1 to 3) of the malformed sequence that follows it, or 0 when the rest is a
// correct but truncated sequence (or when everything is valid).
size_t utf8_valid_prefix(std::string_view bytes, size_t& error_len);

}  // namespace vesk::pty_daemon
