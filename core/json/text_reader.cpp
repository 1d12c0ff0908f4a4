#include "core/json/text_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/json/text.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::json {
namespace {

// The byte each one-letter escape stands for, by its letter; 0 for the rest (\u and invalid ones).
struct ShortEscapes {
  char table[256] = {};
  constexpr ShortEscapes() {
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    table['b'] = '\b';
    table['f'] = '\f';
    table['n'] = '\n';
    table['r'] = '\r';
    table['t'] = '\t';
  }
};
constexpr ShortEscapes kShortEscapes;

// The value of each hex digit, by its character; -1 for the rest.
struct HexDigits {
  int8_t value[256] = {};
  constexpr HexDigits() {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<int8_t>(c - 'A' + 10);
  }
};
constexpr HexDigits kHexDigits;

int hex_val(unsigned char c) {
  return kHexDigits.value[c];
}

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

Error TextReader::error_at(const char* at, std::string text) const {
  size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  return Error(std::move(text), line, static_cast<size_t>(at - line_start));
}

void TextReader::finish() {
  if (peek_ws() != -1) throw peek_error("trailing characters");
}

bool TextReader::next_key(bool& first, std::string_view& key, std::string& scratch) {
  if (!next_key_start(first)) return false;
  key = parse_string(scratch);
  return true;
}

// Moves to the next slot of an object or array: past the comma between entries, or stops at the
// closing bracket (returned as -2, not eaten). Returns the byte the entry starts with.
int TextReader::next_slot(bool& first, char close, const char* eof_text, const char* comma_text) {
  int c = peek_ws();
  if (c == close) return -2;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c == -1) {
    throw peek_error(eof_text);
  } else if (first) {
    first = false;
  } else {
    throw peek_error(comma_text);
  }
  if (c == close) throw peek_error("trailing comma");
  if (c == -1) throw peek_error("EOF while parsing a value");
  return c;
}

bool TextReader::next_key_start(bool& first) {
  int c = next_slot(first, '}', "EOF while parsing an object", "expected `,` or `}`");
  if (c == -2) return false;
  if (c != '"') throw peek_error("key must be a string");
  return true;
}

void TextReader::colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return;
  }
  if (c == -1) throw peek_error("EOF while parsing an object");
  throw peek_error("expected `:`");
}

void TextReader::end_object() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return;
  }
  if (c == ',') throw peek_error("trailing comma");
  if (c == -1) throw peek_error("EOF while parsing an object");
  throw peek_error("trailing characters");
}

bool TextReader::next_element(bool& first) {
  return next_slot(first, ']', "EOF while parsing a list", "expected `,` or `]`") != -2;
}

void TextReader::end_array() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return;
  }
  if (c == ',') {
    eat();
    if (peek_ws() == ']') throw peek_error("trailing comma");
    throw peek_error("trailing characters");
  }
  if (c == -1) throw peek_error("EOF while parsing a list");
  throw peek_error("trailing characters");
}

void TextReader::settle_object() {
  if (peek_ws() == '}') eat();
}

void TextReader::settle_array() {
  int c = peek_ws();
  if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    peek_ws();
  }
}

// --- strings ----------------------------------------------------------------------------------

uint16_t TextReader::decode_hex_escape() {
  if (end_ - p_ < 4) {
    p_ = end_;
    throw error("EOF while parsing a string");
  }
  const auto* s = reinterpret_cast<const unsigned char*>(p_);
  const int d0 = hex_val(s[0]), d1 = hex_val(s[1]), d2 = hex_val(s[2]), d3 = hex_val(s[3]);
  if ((d0 | d1 | d2 | d3) < 0) {
    // The error stands just past the first character that is not a hex digit.
    const int digits[] = {d0, d1, d2, d3};
    int bad = 0;
    while (digits[bad] >= 0) ++bad;
    p_ += bad + 1;
    throw error("invalid escape");
  }
  p_ += 4;
  return static_cast<uint16_t>((d0 << 12) | (d1 << 8) | (d2 << 4) | d3);
}

uint32_t TextReader::parse_unicode_escape() {
  if (p_ == end_) throw error("EOF while parsing a string");
  if (*p_++ != 'u') throw error("invalid escape");
  uint16_t n1 = decode_hex_escape();
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) throw error("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) return n1;
  if (p_ == end_) throw error("EOF while parsing a string");
  if (*p_++ != '\\') throw error("unexpected end of hex escape");
  if (p_ == end_) throw error("EOF while parsing a string");
  if (*p_++ != 'u') throw error("unexpected end of hex escape");
  uint16_t n2 = decode_hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) throw error("lone leading surrogate in hex escape");
  return ((static_cast<uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
}

namespace {

// Writes the UTF-8 form of a code point (below U+110000, no surrogate) at `out`; its length.
size_t put_utf8(char* out, uint32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

std::string_view TextReader::parse_string(std::string& scratch) {
  eat();  // the opening quote
  const char* start = p_;
  p_ = text::plain_run_end(p_, end_);
  if (p_ == end_) throw error("EOF while parsing a string");
  if (*p_ == '"') {
    const std::string_view result(start, static_cast<size_t>(p_ - start));
    ++p_;
    if (!checked_utf8_ && !text::valid_utf8(result)) throw error("invalid unicode code point");
    return result;
  }
  if (*p_ != '\\') {
    ++p_;
    throw error("control character (\\u0000-\\u001F) found while parsing a string");
  }
  // An escape: the text is built in `scratch` (its size is the room, cut to the text at the end).
  // Long texts, file contents above all, escape every line: the plain runs between escapes are
  // found by the run scan and copied whole, and the text is checked as UTF-8 once at the end (what
  // the escapes add is well-formed by construction, so only a raw byte above ASCII can fail it).
  const size_t first_run = static_cast<size_t>(p_ - start);
  scratch.resize(std::max<size_t>(2 * first_run, 64));
  std::memcpy(scratch.data(), start, first_run);
  size_t at = first_run;
  // The room and the place read kept in locals: the bytes stored could otherwise be the string's
  // or this reader's own fields for all the compiler knows, and each would be loaded again after
  // every store. `p_` is brought up to date before anything that reads it.
  char* out = scratch.data();
  size_t room = scratch.size();
  const char* p = p_;
  const char* const end = end_;
  const auto grow = [&](size_t need) {
    p_ = p;
    while (scratch.size() - at < need) grow_string_room(scratch, at);
    out = scratch.data();
    room = scratch.size();
  };
  for (;;) {
    // At a backslash, a quote or a control character.
    if (p == end) {
      p_ = p;
      throw error("EOF while parsing a string");
    }
    const char c = *p;
    if (c == '"') {
      p_ = p + 1;
      scratch.resize(at);
      if (!checked_utf8_ && !text::valid_utf8(scratch)) throw error("invalid unicode code point");
      return scratch;
    }
    if (c != '\\') {
      p_ = p + 1;
      throw error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++p;
    if (room - at < 4) grow(4);
    int high = -1, low = -1;
    if (end - p >= 5 && p[0] == 'u' && p[1] == '0' && p[2] == '0' &&
        (high = hex_val(static_cast<unsigned char>(p[3]))) >= 0 && high < 8 &&
        (low = hex_val(static_cast<unsigned char>(p[4]))) >= 0) {
      // \u00XX below 0x80, what writers make of control characters (terminal output's ESC).
      out[at++] = static_cast<char>((high << 4) | low);
      p += 5;
    } else if (const char plain = p < end ? kShortEscapes.table[static_cast<unsigned char>(*p)] : 0;
               plain != 0) {
      out[at++] = plain;
      ++p;
    } else {
      // Written in place: cutting the room to the text and growing it again would fill the
      // rest of a long string's room anew at every escape.
      p_ = p;
      const uint32_t code = parse_unicode_escape();
      p = p_;
      at += put_utf8(out + at, code);
    }
#if defined(__SSE2__)
    // The plain run up to the next escape, sixteen bytes at a time, each block stored whole:
    // `at` moves past its plain start only, and the next escape overwrites the rest. Runs
    // between escapes are short in terminal output, too short for a copy call each.
    bool escape_next = false;
    while (end - p >= 16) {
      if (room - at < 16) grow(16);
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
      const unsigned mask = text::unplain_mask(bytes);
      if (mask != 0) {
        const int run = std::countr_zero(mask);
        p += run;
        at += static_cast<size_t>(run);
        escape_next = true;
        break;
      }
      p += 16;
      at += 16;
    }
    if (escape_next) continue;
#endif
    // The plain run up to the next escape or the end.
    const char* run_end = text::plain_run_end(p, end);
    const size_t run = static_cast<size_t>(run_end - p);
    if (room - at < run + 1) grow(run + 1);
    std::memcpy(out + at, p, run);
    at += run;
    p = run_end;
  }
}

void TextReader::grow_string_room(std::string& scratch, size_t at) const {
  // Doubling keeps the copies and the zero fill of a string linear in its length. The rest of the
  // input bounds what the string still adds, so the room never grows past it: a room sized to the
  // whole rest at once would fill that much for every long string of a document.
  const size_t bound = at + static_cast<size_t>(end_ - p_) + 16;
  scratch.resize(std::max(at + 16, std::min(2 * scratch.size(), bound)));
}

void TextReader::ignore_escape() {
  if (p_ == end_) throw error("EOF while parsing a string");
  char c = *p_++;
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return;
    case 'u': decode_hex_escape(); return;
    default: throw error("invalid escape");
  }
}

void TextReader::ignore_str() {
  eat();
  for (;;) {
    p_ = text::plain_run_end(p_, end_);
    if (p_ == end_) throw error("EOF while parsing a string");
    if (*p_ == '"') {
      ++p_;
      return;
    }
    if (*p_ == '\\') {
      ++p_;
      // The escapes of control characters, \u00XX, passed over whole.
      if (end_ - p_ >= 5 && p_[0] == 'u' && p_[1] == '0' && p_[2] == '0' &&
          (hex_val(static_cast<unsigned char>(p_[3])) |
           hex_val(static_cast<unsigned char>(p_[4]))) >= 0) {
        p_ += 5;
        continue;
      }
      ignore_escape();
      continue;
    }
    ++p_;
    throw error("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

void TextReader::parse_ident(const char* word) {
  eat();
  for (const char* w = word + 1; *w; ++w) {
    if (p_ == end_) throw error("EOF while parsing a value");
    if (*p_++ != *w) throw error("expected ident");
  }
}

// --- numbers ----------------------------------------------------------------------------------

Number TextReader::parse_number() {
  const char* start = p_;
  bool positive = true;
  if (*p_ == '-') {
    eat();
    positive = false;
  }
  (void)start;
  return parse_integer(positive);
}

Number TextReader::parse_integer(bool positive) {
  const char* start = positive ? p_ : p_ - 1;
  if (p_ == end_) throw error("EOF while parsing a value");
  char c = *p_++;
  if (c == '0') {
    if (is_digit(peek())) throw peek_error("invalid number");
    return parse_after_significand(positive, 0, start);
  }
  if (c < '1' || c > '9') throw error("invalid number");
  uint64_t significand = static_cast<uint64_t>(c - '0');
  for (;;) {
    int d = peek();
    if (!is_digit(d)) return parse_after_significand(positive, significand, start);
    uint64_t digit = static_cast<uint64_t>(d - '0');
    if (significand > (UINT64_MAX - digit) / 10) {
      // Beyond 64 bits: the token is read as a float.
      return parse_float_token(positive, start);
    }
    eat();
    significand = significand * 10 + digit;
  }
}

Number TextReader::parse_after_significand(bool positive, uint64_t significand,
                                           const char* start) {
  int c = peek();
  if (c == '.' || c == 'e' || c == 'E') return parse_float_token(positive, start);
  Number n;
  if (positive) {
    n.kind = Number::Kind::U64;
    n.u = significand;
  } else {
    int64_t neg = static_cast<int64_t>(0ULL - significand);
    if (neg >= 0) {
      // -0 and magnitudes beyond the signed range become floats.
      n.kind = Number::Kind::F64;
      n.f = -static_cast<double>(significand);
    } else {
      n.kind = Number::Kind::I64;
      n.i = neg;
    }
  }
  return n;
}

// Scans the rest of a number token (integer digits, fraction, exponent) and converts it.
Number TextReader::parse_float_token(bool positive, const char* start) {
  while (is_digit(peek())) eat();
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) {
      if (p_ == end_) throw peek_error("EOF while parsing a value");
      throw peek_error("invalid number");
    }
    while (is_digit(peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    if (p_ == end_) throw error("EOF while parsing a value");
    char c = *p_++;
    if (!is_digit(c)) throw error("invalid number");
    while (is_digit(peek())) eat();
  }
  std::string token(start, p_);
  errno = 0;
  double v = std::strtod(token.c_str(), nullptr);
  if (std::isinf(v)) throw error("number out of range");
  (void)positive;
  Number n;
  n.kind = Number::Kind::F64;
  n.f = v;
  return n;
}

std::string_view TextReader::scan_number_token(bool& integral) {
  const char* start = p_;
  if (peek() == '-') eat();
  if (p_ == end_) throw error("EOF while parsing a value");
  char c = *p_++;
  if (c == '0') {
    if (is_digit(peek())) throw peek_error("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    throw error("invalid number");
  }
  integral = !(peek() == '.' || peek() == 'e' || peek() == 'E');
  if (!integral) {
    rewind(start);
    parse_number();
  }
  return std::string_view(start, static_cast<size_t>(p_ - start));
}

void TextReader::ignore_integer() {
  char c = p_ < end_ ? *p_ : '\0';
  if (p_ < end_) ++p_;
  if (c == '0') {
    if (is_digit(peek())) throw peek_error("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    throw error("invalid number");
  }
  if (peek() == '.') {
    eat();
    bool digit = false;
    while (is_digit(peek())) {
      eat();
      digit = true;
    }
    if (!digit) throw peek_error("invalid number");
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    char e = p_ < end_ ? *p_ : '\0';
    if (p_ < end_) ++p_;
    if (!is_digit(e)) throw error("invalid number");
    while (is_digit(peek())) eat();
  }
}

// --- skipping ---------------------------------------------------------------------------------

// Walks the value with the same slot and key steps as the untyped reader, so a broken value fails
// with the same text and place whether it is read or passed over.
void TextReader::skip_value() {
  struct Frame {
    bool object;
    bool first;
  };
  std::vector<Frame> stack;  // enclosing containers, innermost last
  for (;;) {
    int c = peek_ws();
    switch (c) {
      case 'n': parse_ident("null"); break;
      case 't': parse_ident("true"); break;
      case 'f': parse_ident("false"); break;
      case '-': eat(); ignore_integer(); break;
      case '"': ignore_str(); break;
      case '[':
      case '{':
        eat();
        stack.push_back({c == '{', true});
        break;
      default:
        if (is_digit(c)) {
          ignore_integer();
          break;
        }
        throw expected_value_error();
    }
    // Find the next entry: close the containers that end, stop at the next slot.
    for (;;) {
      if (stack.empty()) return;
      Frame& frame = stack.back();
      if (frame.object) {
        if (next_key_start(frame.first)) {
          ignore_str();
          colon();
          break;
        }
        end_object();
      } else {
        if (next_element(frame.first)) break;
        end_array();
      }
      stack.pop_back();
    }
  }
}

// --- untyped values ---------------------------------------------------------------------------

Value TextReader::parse_value() { return parse_value_inner(); }

Value TextReader::parse_value_inner() {
  int c = peek_ws();
  switch (c) {
    case 'n': parse_ident("null"); return Value();
    case 't': parse_ident("true"); return Value(true);
    case 'f': parse_ident("false"); return Value(false);
    case '"': {
      std::string scratch;
      const std::string_view text = parse_string(scratch);
      // An escaped string was built in `scratch`: it becomes the value without another copy.
      if (text.data() == scratch.data()) return Value(std::move(scratch));
      return Value(std::string(text));
    }
    case '[': {
      enter();
      eat();
      Array items;
      bool first = true;
      try {
        while (next_element(first)) items.push_back(parse_value_inner());
      } catch (...) {
        leave();
        throw;
      }
      leave();
      end_array();
      return Value(std::move(items));
    }
    case '{': {
      enter();
      eat();
      Object obj;
      bool first = true;
      std::string scratch;
      std::string_view key;
      try {
        while (next_key(first, key, scratch)) {
          std::string k(key);
          colon();
          if (Value* existing = obj.find(k)) {
            *existing = parse_value_inner();
            obj.note_repeated(k);
          } else {
            obj.append_new(std::move(k), parse_value_inner());
          }
        }
      } catch (...) {
        leave();
        throw;
      }
      leave();
      end_object();
      return Value(std::move(obj));
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n = parse_number();
        switch (n.kind) {
          case Number::Kind::U64: return Value(n.u);
          case Number::Kind::I64: return Value(n.i);
          case Number::Kind::F64: return Value(n.f);
        }
      }
      throw expected_value_error();
  }
}

Error TextReader::invalid_type(std::string_view expected) {
  int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n': parse_ident("null"); found = "null"; break;
    case 't': parse_ident("true"); found = text::unexpected_bool(true); break;
    case 'f': parse_ident("false"); found = text::unexpected_bool(false); break;
    case '"': {
      std::string scratch;
      found = text::unexpected_str(parse_string(scratch));
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        Number n = parse_number();
        switch (n.kind) {
          case Number::Kind::U64: found = text::unexpected_unsigned(n.u); break;
          case Number::Kind::I64: found = text::unexpected_signed(n.i); break;
          case Number::Kind::F64: found = text::unexpected_float(n.f); break;
        }
        break;
      }
      return expected_value_error();
  }
  return error(text::invalid_type(found, expected));
}

}  // namespace vesk::core::json
