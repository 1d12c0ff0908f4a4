// Reading JSON text: the token level under the record readers.
//
// Places follow one rule: a failure carries the line (from 1) and the number of bytes of that line
// read so far. `error` places a failure at what has been consumed; `peek_error` also counts the
// byte that was looked at and refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace vesk::core::json {

// A number token as read: exact integers while they fit 64 bits, otherwise a float.
struct Number {
  enum class Kind : uint8_t { U64, I64, F64 } kind = Kind::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

class TextReader {
 public:
  explicit TextReader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}
  // Text its caller has checked as well-formed UTF-8: the strings read are not checked again.
  struct CheckedUtf8 {};
  TextReader(std::string_view text, CheckedUtf8) : TextReader(text) { checked_utf8_ = true; }

  // --- places -------------------------------------------------------------------------------
  Error error(std::string text) const { return error_at(p_, std::move(text)); }
  Error peek_error(std::string text) const {
    return error_at(p_ < end_ ? p_ + 1 : end_, std::move(text));
  }
  Error error_at(const char* at, std::string text) const;
  // Gives a failure without a place the place that reading has reached.
  Error place(const Error& e) const { return e.has_place() ? e : error(e.text()); }

  const char* pos() const { return p_; }
  void rewind(const char* to) { p_ = to; }

  // --- bytes --------------------------------------------------------------------------------
  // Skips whitespace and returns the next byte, or -1 at the end.
  int peek_ws() {
    while (p_ < end_) {
      char c = *p_;
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++p_;
      } else {
        return static_cast<unsigned char>(c);
      }
    }
    return -1;
  }
  int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
  void eat() { ++p_; }

  // After the top-level value only whitespace may follow.
  void finish();

  // --- nesting ------------------------------------------------------------------------------
  // Counts one more level before an opening bracket is eaten; the 128th fails.
  void enter() {
    if (--remaining_depth_ == 0) throw peek_error("recursion limit exceeded");
  }
  void leave() { ++remaining_depth_; }

  // --- objects and arrays (the opening bracket already eaten) ------------------------------
  // Reads the next key into `key` (a view into the text or `scratch`); false at the closing brace,
  // which is left for `end_object`. The colon is read by `colon`.
  bool next_key(bool& first, std::string_view& key, std::string& scratch);
  // As next_key, but stops at the key's opening quote without reading the key.
  bool next_key_start(bool& first);
  void colon();
  void end_object();
  bool next_element(bool& first);
  void end_array();
  // After a failure inside an object or array: consume what ending it would, so that the failure
  // is placed where reading stopped.
  void settle_object();
  void settle_array();

  // --- scalars ------------------------------------------------------------------------------
  // At '"': reads a string (eating both quotes); the view points into the text or `scratch`.
  std::string_view parse_string(std::string& scratch);
  // At '-' or a digit.
  Number parse_number();
  // At the first letter of true, false or null: eats and checks the rest.
  void parse_ident(const char* word);
  // At '-' or a digit: scans one number token and says whether it is an integer (no fraction
  // or exponent); a float token is checked as parse_number checks it.
  std::string_view scan_number_token(bool& integral);
  // Skips one value, checking only its syntax.
  void skip_value();
  // Reads any value as an untyped value.
  Value parse_value();

  // The invalid-type failure for the value that stands next (reading it to describe it).
  Error invalid_type(std::string_view expected);
  // The failure for a value that should start here but does not.
  Error expected_value_error() {
    return p_ < end_ ? peek_error("expected value") : peek_error("EOF while parsing a value");
  }

 private:
  int next_slot(bool& first, char close, const char* eof_text, const char* comma_text);
  void ignore_str();
  void ignore_integer();
  void ignore_escape();
  uint16_t decode_hex_escape();
  // After a backslash that no one-letter escape follows: a \u escape (a surrogate pair whole).
  uint32_t parse_unicode_escape();
  // Room in `scratch` (its size, `at` of it used) for at least 16 more bytes of the string being
  // read.
  void grow_string_room(std::string& scratch, size_t at) const;
  Number parse_integer(bool positive);
  Number parse_after_significand(bool positive, uint64_t significand, const char* start);
  Number parse_float_token(bool positive, const char* start);
  Value parse_value_inner();

  const char* begin_;
  const char* p_;
  const char* end_;
  int remaining_depth_ = 128;
  bool checked_utf8_ = false;
};

}  // namespace vesk::core::json
