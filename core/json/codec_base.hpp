// The shared ground of every type's reading and writing rules.
//
// `Codec<T>` holds the rules for one type: `read(TextReader&, T&)`, `read(const Value&, T&)`,
// `write(Writer&, const T&)` and `expecting()` (the text that invalid-type failures name).
// Readers fill a default-constructed value. Failures from text carry their place; a failure raised
// where no place is known yet is placed by the innermost object or array that it leaves, at the
// point where reading that container stopped.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/describe.hpp"
#include "core/json/error.hpp"
#include "core/json/text.hpp"
#include "core/json/text_reader.hpp"
#include "core/json/uuid.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace vesk::core::json {

// A platform-size integer: `usize` and `isize` name themselves in failures ("usize").
using usize = unsigned long long;
using isize = long long;

template <class T, class Enable = void>
struct Codec;

template <class T>
concept Described = requires { vesk_json_described(static_cast<const T*>(nullptr)); };

// Whether T's codec is declared in its header and defined in one source file (codec_extern.hpp).
template <class T>
concept ExternCodec = requires { vesk_json_extern_codec(static_cast<const T*>(nullptr)); };

// Whether T has reading and writing rules (a complete Codec).
template <class T>
concept HasCodec = requires { Codec<T>::expecting(); };

template <class T>
const auto& describe() {
  return vesk_json_describe(static_cast<const T*>(nullptr));
}

// F, the found value, of an untyped value.
std::string unexpected_of(const Value& v);

namespace detail {

[[noreturn]] inline void fail(std::string text) { throw Error(std::move(text)); }

// Runs `body` inside the object or array whose opening bracket is next. A failure that has no
// place yet leaves the container as ending it would (`settle`), and is placed there.
template <class F>
void in_container(TextReader& r, void (TextReader::*settle)(), F&& body) {
  r.enter();
  r.eat();
  try {
    body();
  } catch (const Error& e) {
    r.leave();
    if (e.has_place()) throw;
    (r.*settle)();
    throw r.place(e);
  }
  r.leave();
}

template <class F>
void in_object(TextReader& r, F&& body) {
  in_container(r, &TextReader::settle_object, std::forward<F>(body));
}

template <class F>
void in_array(TextReader& r, F&& body) {
  in_container(r, &TextReader::settle_array, std::forward<F>(body));
}

// Marks the reading of a value that an enclosing enum took whole before it knew its variant (the
// internal and untagged forms, and adjacent content that comes before its tag). Inside it every
// tag may give its variant by index, as a reader of such a taken value accepts; read straight,
// only the enums described with `index_tags` accept one. Reading is per thread.
class BufferedScope {
 public:
  BufferedScope() { ++depth(); }
  ~BufferedScope() { --depth(); }
  BufferedScope(const BufferedScope&) = delete;
  BufferedScope& operator=(const BufferedScope&) = delete;
  static bool inside() { return depth() > 0; }

 private:
  static int& depth() {
    thread_local int value = 0;
    return value;
  }
};

// Marks the reading of a value parsed from text under that text's rules: a record's field, or a
// tag or content key, that the text gave twice fails as it does when read from the text itself.
// Maps and untyped values still take the last value. Reading is per thread.
class RepeatsRefused {
 public:
  RepeatsRefused() { ++depth(); }
  ~RepeatsRefused() { --depth(); }
  RepeatsRefused(const RepeatsRefused&) = delete;
  RepeatsRefused& operator=(const RepeatsRefused&) = delete;
  static bool inside() { return depth() > 0; }

 private:
  static int& depth() {
    thread_local int value = 0;
    return value;
  }
};

// Fails with the duplicate-field failure when `key` of `o` was given twice and repeats are
// refused.
inline void refuse_repeated(const Object& o, std::string_view key) {
  if (RepeatsRefused::inside() && o.repeated(key)) fail(text::duplicate_field(key));
}

// Counts, while it lives, how often an object's reader passes over its skipped key (per thread,
// the innermost count only): a reader that took an internally tagged enum's tag from the front of
// the object learns so whether the tag stood there alone.
class SkippedKeyCount {
 public:
  SkippedKeyCount() : outer_(current()) { current() = &count_; }
  ~SkippedKeyCount() { current() = outer_; }
  SkippedKeyCount(const SkippedKeyCount&) = delete;
  SkippedKeyCount& operator=(const SkippedKeyCount&) = delete;
  static void note() {
    if (current() != nullptr) ++*current();
  }
  size_t count() const { return count_; }

 private:
  static size_t*& current() {
    thread_local size_t* value = nullptr;
    return value;
  }
  size_t count_ = 0;
  size_t* outer_;
};

inline std::string with_elements(std::string_view expecting, size_t m) {
  std::string s(expecting);
  s += " with " + std::to_string(m) + (m == 1 ? " element" : " elements");
  return s;
}

inline std::string elements_in_sequence(size_t k) {
  return std::to_string(k) + (k == 1 ? " element in sequence" : " elements in sequence");
}

// More elements than an array form takes. A taken value refuses them against the count it
// read ("2 elements in sequence"); a parsed value read straight asks for fewer elements.
inline std::string surplus_elements(size_t total, size_t taken) {
  return text::invalid_length(total, BufferedScope::inside() ? elements_in_sequence(taken)
                                                             : "fewer elements in array");
}

// Inside a taken value, the elements left after the `taken` read ones are refused by count
// rather than as trailing characters.
inline void refuse_surplus_elements(TextReader& r, bool& first, size_t taken) {
  size_t extra = 0;
  while (r.next_element(first)) {
    r.skip_value();
    ++extra;
  }
  if (extra) fail(text::invalid_length(taken + extra, elements_in_sequence(taken)));
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ----- tuples --------------------------------------------------------------------------------

template <class Tuple, size_t... Is>
void read_tuple_text(TextReader& r, Tuple& t, std::string_view expecting,
                     std::string_view length_expecting, std::index_sequence<Is...>) {
  if (r.peek_ws() != '[') throw r.invalid_type(expecting);
  in_array(r, [&] {
    bool first = true;
    auto one = [&](auto& elem, size_t i) {
      if (!r.next_element(first)) fail(text::invalid_length(i, length_expecting));
      Codec<std::decay_t<decltype(elem)>>::read(r, elem);
    };
    (void)one;
    (one(std::get<Is>(t), Is), ...);
    if (BufferedScope::inside()) refuse_surplus_elements(r, first, sizeof...(Is));
    r.end_array();
  });
}

template <class Tuple, size_t... Is>
void read_tuple_value(const Value& v, Tuple& t, std::string_view expecting,
                      std::string_view length_expecting, std::index_sequence<Is...>) {
  if (!v.is_array()) fail(text::invalid_type(unexpected_of(v), expecting));
  const Array& a = v.as_array();
  auto one = [&](auto& elem, size_t i) {
    if (i >= a.size()) fail(text::invalid_length(i, length_expecting));
    Codec<std::decay_t<decltype(elem)>>::read(a[i], elem);
  };
  (void)one;
  (one(std::get<Is>(t), Is), ...);
  if (a.size() > sizeof...(Is)) fail(surplus_elements(a.size(), sizeof...(Is)));
}

template <class Tuple>
void write_tuple(Writer& w, const Tuple& t) {
  w.begin_array();
  std::apply([&](const auto&... e) { (Codec<std::decay_t<decltype(e)>>::write(w, e), ...); }, t);
  w.end_array();
}

}  // namespace detail

}  // namespace vesk::core::json
