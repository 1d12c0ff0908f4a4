// The one JSON reader and writer of the system.
//
//   auto rec = json::from_str<Record>(text);      // from JSON text; failures carry their place
//   auto rec = json::from_checked_utf8<Record>(text);  // the same, text known to be UTF-8
//   auto rec = json::from_value<Record>(value);   // from an already parsed value; no place
//   auto rec = json::from_text_value<Record>(value);  // the same, a key given twice refused
//   std::string s = json::to_string(rec);         // compact
//   std::string p = json::to_string_pretty(rec);  // indented, two blanks per level
//
// Every failure is a `json::Error` whose `what()` is the system's failure text.
// Types are declared with the macros of describe.hpp.
#pragma once

#include <string>
#include <string_view>

#include "core/json/codec.hpp"
#include "core/json/describe.hpp"
#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace vesk::core::json {

namespace detail {

template <class T>
T read_whole_text(TextReader& r) {
  T out{};
  try {
    Codec<T>::read(r, out);
  } catch (const Error& e) {
    // A failure raised where no container placed it is placed where reading stopped.
    if (e.has_place()) throw;
    throw r.place(e);
  }
  r.finish();
  return out;
}

}  // namespace detail

template <class T>
T from_str(std::string_view text) {
  TextReader r(text);
  return detail::read_whole_text<T>(r);
}

// As `from_str`, for text its caller has already checked as well-formed UTF-8 (a line reader
// that passes over other lines): its strings are not checked a second time.
template <class T>
T from_checked_utf8(std::string_view text) {
  TextReader r(text, TextReader::CheckedUtf8{});
  return detail::read_whole_text<T>(r);
}

template <class T>
T from_value(const Value& v) {
  T out{};
  Codec<T>::read(v, out);
  return out;
}

// A type that is always read from an already parsed value, whatever text the value came from: a
// key that text gave twice holds its last value and is never refused (a document read whole, such
// as a settings file and what a caller sends in its place). Specialise it beside the type.
template <class T>
inline constexpr bool kReadAsParsedValue = false;

// As `from_value`, for a value parsed from JSON text, read under the text's rules: a record's
// field (or a tag or content key) that the text gave twice fails with "duplicate field `K`",
// unless T is read as a parsed value.
template <class T>
T from_text_value(const Value& v) {
  if constexpr (kReadAsParsedValue<T>) {
    return from_value<T>(v);
  } else {
    detail::RepeatsRefused refused;
    return from_value<T>(v);
  }
}

inline Value parse(std::string_view text) { return from_str<Value>(text); }

template <class T>
std::string to_string(const T& v) {
  Writer w(false);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
std::string to_string_pretty(const T& v) {
  Writer w(true);
  Codec<T>::write(w, v);
  return w.take();
}

// The untyped value that `to_string(v)` would read back as, built without the text.
template <class T>
Value to_value(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else {
    Writer w = Writer::building_value();
    Codec<T>::write(w, v);
    return w.take_value();
  }
}

}  // namespace vesk::core::json
