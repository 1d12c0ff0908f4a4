// Reading and writing every supported type, from JSON text and from parsed values.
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
concept Described = requires { vesk_json_describe(static_cast<const T*>(nullptr)); };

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

// Runs `body` inside an object whose '{' is next; places failures that have no place yet.
template <class F>
void in_object(TextReader& r, F&& body) {
  r.enter();
  r.eat();
  try {
    body();
  } catch (const Error& e) {
    r.leave();
    if (e.has_place()) throw;
    r.settle_object();
    throw r.place(e);
  }
  r.leave();
}

template <class F>
void in_array(TextReader& r, F&& body) {
  r.enter();
  r.eat();
  try {
    body();
  } catch (const Error& e) {
    r.leave();
    if (e.has_place()) throw;
    r.settle_array();
    throw r.place(e);
  }
  r.leave();
}

inline std::string with_elements(std::string_view expecting, size_t m) {
  std::string s(expecting);
  s += " with " + std::to_string(m) + (m == 1 ? " element" : " elements");
  return s;
}

inline std::string elements_in_sequence(size_t k) {
  return std::to_string(k) + (k == 1 ? " element in sequence" : " elements in sequence");
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ----- field sets: the named fields of a record or of a struct variant -----------------------

template <class Obj, class Fields>
struct FieldSet {
  const Fields& fields;
  std::span<const std::string> names;
  std::span<const std::string_view> read_names;
  std::string_view expecting;
  bool closed;
  bool defaults;
};

template <class Obj, class Fields, size_t I>
void read_field_text(TextReader& r, Obj& obj, const Fields& fields) {
  const auto& f = std::get<I>(fields);
  using M = typename std::decay_t<decltype(f)>::member_type;
  Codec<M>::read(r, obj.*(f.member));
}

template <class Obj, class Fields, size_t I>
void read_field_value(const Value& v, Obj& obj, const Fields& fields) {
  const auto& f = std::get<I>(fields);
  using M = typename std::decay_t<decltype(f)>::member_type;
  Codec<M>::read(v, obj.*(f.member));
}

template <class Obj, class Fields, size_t... Is>
constexpr auto text_field_table(std::index_sequence<Is...>) {
  using Fn = void (*)(TextReader&, Obj&, const Fields&);
  return std::array<Fn, sizeof...(Is)>{&read_field_text<Obj, Fields, Is>...};
}

template <class Obj, class Fields, size_t... Is>
constexpr auto value_field_table(std::index_sequence<Is...>) {
  using Fn = void (*)(const Value&, Obj&, const Fields&);
  return std::array<Fn, sizeof...(Is)>{&read_field_value<Obj, Fields, Is>...};
}

template <class Fields>
constexpr size_t field_count = std::tuple_size_v<Fields>;

template <class Obj, class Fields>
int find_field(const FieldSet<Obj, Fields>& fs, std::string_view key) {
  int result = -1;
  size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        ((result < 0 && !f.is_never_read && fs.names[k].size() == key.size() &&
                  fs.names[k] == key
              ? (result = static_cast<int>(k))
              : 0,
          ++k),
         ...);
      },
      fs.fields);
  return result;
}

// After an object ends: settles every field that was not present, in declaration order.
template <class Obj, class Fields>
void settle_missing(Obj& obj, const FieldSet<Obj, Fields>& fs, const bool* seen) {
  size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          size_t i = k++;
          if (seen[i] || fd.is_never_read) return;
          using M = typename std::decay_t<decltype(fd)>::member_type;
          if (fd.is_defaulted || fs.defaults) return;
          if constexpr (is_optional<M>::value) {
            (obj.*(fd.member)).reset();
          } else {
            fail(text::missing_field(fs.names[i]));
          }
        };
        (void)one;
        (one(f), ...);
      },
      fs.fields);
}

// Reads the fields of an object whose '{' is next. `skip_key` (a tag) is passed over.
template <class Obj, class Fields>
void read_fields_text(TextReader& r, Obj& obj, const FieldSet<Obj, Fields>& fs,
                      std::string_view skip_key = {}) {
  constexpr size_t N = field_count<Fields>;
  static constexpr auto table = text_field_table<Obj, Fields>(std::make_index_sequence<N>{});
  std::array<bool, N + 1> seen{};
  in_object(r, [&] {
    bool first = true;
    std::string scratch;
    std::string_view key;
    while (r.next_key(first, key, scratch)) {
      if (!skip_key.empty() && key == skip_key) {
        r.colon();
        r.skip_value();
        continue;
      }
      int i = find_field(fs, key);
      if (i < 0) {
        if (fs.closed) fail(text::unknown_field(key, fs.read_names));
        r.colon();
        r.skip_value();
        continue;
      }
      if (seen[i]) fail(text::duplicate_field(fs.names[static_cast<size_t>(i)]));
      seen[i] = true;
      r.colon();
      table[static_cast<size_t>(i)](r, obj, fs.fields);
    }
    settle_missing(obj, fs, seen.data());
    r.end_object();
  });
}

// Reads the fields, in declaration order, from the elements of an array. With `started`, the
// array is already open and `first` tells whether an element was taken; otherwise '[' is next.
template <class Obj, class Fields>
size_t read_positional_elements(TextReader& r, Obj& obj, const FieldSet<Obj, Fields>& fs,
                                bool& first) {
  constexpr size_t N = field_count<Fields>;
  static constexpr auto table = text_field_table<Obj, Fields>(std::make_index_sequence<N>{});
  size_t taken = 0;
  size_t index = 0;
  size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          size_t i = k++;
          if (fd.is_never_read) return;
          if (r.next_element(first)) {
            table[i](r, obj, fs.fields);
            ++taken;
          } else if (!(fd.is_defaulted || fs.defaults)) {
            fail(text::invalid_length(index, with_elements(fs.expecting, fs.read_names.size())));
          }
          ++index;
        };
        (void)one;
        (one(f), ...);
      },
      fs.fields);
  return taken;
}

template <class Obj, class Fields>
void read_positional_text(TextReader& r, Obj& obj, const FieldSet<Obj, Fields>& fs) {
  in_array(r, [&] {
    bool first = true;
    read_positional_elements(r, obj, fs, first);
    r.end_array();
  });
}

// A record or struct variant from text: an object, or an array in declaration order.
template <class Obj, class Fields>
void read_struct_text(TextReader& r, Obj& obj, const FieldSet<Obj, Fields>& fs,
                      std::string_view skip_key = {}) {
  int c = r.peek_ws();
  if (c == '{') return read_fields_text(r, obj, fs, skip_key);
  if (c == '[') return read_positional_text(r, obj, fs);
  throw r.invalid_type(fs.expecting);
}

template <class Obj, class Fields>
void read_fields_value(const Object& o, Obj& obj, const FieldSet<Obj, Fields>& fs,
                       std::string_view skip_key = {}) {
  constexpr size_t N = field_count<Fields>;
  static constexpr auto table = value_field_table<Obj, Fields>(std::make_index_sequence<N>{});
  std::array<bool, N + 1> seen{};
  for (const auto& [key, v] : o) {
    if (!skip_key.empty() && key == skip_key) continue;
    int i = find_field(fs, key);
    if (i < 0) {
      if (fs.closed) fail(text::unknown_field(key, fs.read_names));
      continue;
    }
    seen[i] = true;
    table[static_cast<size_t>(i)](v, obj, fs.fields);
  }
  settle_missing(obj, fs, seen.data());
}

// Fields from the elements of a parsed array, starting at `from`; returns the elements taken.
template <class Obj, class Fields>
size_t read_positional_value(const Array& a, size_t from, Obj& obj,
                             const FieldSet<Obj, Fields>& fs) {
  constexpr size_t N = field_count<Fields>;
  static constexpr auto table = value_field_table<Obj, Fields>(std::make_index_sequence<N>{});
  size_t pos = from;
  size_t index = 0;
  size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          size_t i = k++;
          if (fd.is_never_read) return;
          if (pos < a.size()) {
            table[i](a[pos++], obj, fs.fields);
          } else if (!(fd.is_defaulted || fs.defaults)) {
            fail(text::invalid_length(index, with_elements(fs.expecting, fs.read_names.size())));
          }
          ++index;
        };
        (void)one;
        (one(f), ...);
      },
      fs.fields);
  return pos - from;
}

template <class Obj, class Fields>
void read_struct_value(const Value& v, Obj& obj, const FieldSet<Obj, Fields>& fs,
                       std::string_view skip_key = {}) {
  if (v.is_object()) return read_fields_value(v.as_object(), obj, fs, skip_key);
  if (v.is_array()) {
    const Array& a = v.as_array();
    size_t taken = read_positional_value(a, 0, obj, fs);
    if (taken < a.size()) fail(text::invalid_length(a.size(), "fewer elements in array"));
    return;
  }
  fail(text::invalid_type(unexpected_of(v), fs.expecting));
}

template <class Obj, class Fields>
void write_fields(Writer& w, const Obj& obj, const Fields& fields,
                  std::span<const std::string> names) {
  size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          size_t i = k++;
          if (fd.is_never_written) return;
          const auto& m = obj.*(fd.member);
          if (fd.skip_when && fd.skip_when(m)) return;
          using M = typename std::decay_t<decltype(fd)>::member_type;
          w.key(names[i]);
          Codec<M>::write(w, m);
        };
        (void)one;
        (one(f), ...);
      },
      fields);
}

template <class T, class Desc>
FieldSet<T, std::decay_t<decltype(std::declval<const Desc&>().fields)>> record_fields(
    const Desc& d) {
  return {d.fields, d.names, d.read_names, d.expecting, d.options.closed, d.options.defaults};
}

// Reads a variant name (the string at the reader) and returns its index.
template <class Desc>
int read_variant_name_text(TextReader& r, const Desc& d) {
  if (r.peek_ws() != '"') throw r.invalid_type("variant identifier");
  std::string scratch;
  std::string_view name = r.parse_string(scratch);
  int i = d.find(name);
  if (i < 0) throw r.error(text::unknown_variant(name, d.name_views));
  return i;
}

template <class Desc>
int read_variant_name_value(const Value& v, const Desc& d) {
  if (!v.is_string()) fail(text::invalid_type(unexpected_of(v), "variant identifier"));
  int i = d.find(v.as_string());
  if (i < 0) fail(text::unknown_variant(v.as_string(), d.name_views));
  return i;
}

inline void read_unit_text(TextReader& r) {
  if (r.peek_ws() == 'n') {
    r.parse_ident("null");
    return;
  }
  throw r.invalid_type("unit");
}

inline void read_unit_value(const Value& v) {
  if (!v.is_null()) fail(text::invalid_type(unexpected_of(v), "unit"));
}

// The internally tagged object at the reader: finds the variant named by the tag, checking the
// object's syntax, and leaves the reader where it was.
template <class Desc>
int scan_internal_tag(TextReader& r, const Desc& d, std::string_view tag) {
  const char* start = r.pos();
  int index = -1;
  in_object(r, [&] {
    bool first = true;
    std::string scratch;
    std::string_view key;
    while (r.next_key(first, key, scratch)) {
      if (key == tag) {
        if (index >= 0) fail(text::duplicate_field(tag));
        r.colon();
        index = read_variant_name_text(r, d);
      } else {
        r.colon();
        r.skip_value();
      }
    }
    if (index < 0) fail(text::missing_field(tag));
    r.end_object();
  });
  r.rewind(start);
  return index;
}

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
  if (a.size() > sizeof...(Is)) fail(text::invalid_length(a.size(), "fewer elements in array"));
}

template <class Tuple>
void write_tuple(Writer& w, const Tuple& t) {
  w.begin_array();
  std::apply([&](const auto&... e) { (Codec<std::decay_t<decltype(e)>>::write(w, e), ...); }, t);
  w.end_array();
}

}  // namespace detail

// ===== primitives ================================================================================

template <>
struct Codec<bool> {
  static std::string expecting() { return "a boolean"; }
  static void read(TextReader& r, bool& out) {
    int c = r.peek_ws();
    if (c == 't') {
      r.parse_ident("true");
      out = true;
    } else if (c == 'f') {
      r.parse_ident("false");
      out = false;
    } else {
      throw r.invalid_type("a boolean");
    }
  }
  static void read(const Value& v, bool& out) {
    if (!v.is_bool()) detail::fail(text::invalid_type(unexpected_of(v), "a boolean"));
    out = v.as_bool();
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

namespace detail {
template <class T>
constexpr const char* width_word() {
  if constexpr (std::is_same_v<T, usize>) return "usize";
  else if constexpr (std::is_same_v<T, isize>) return "isize";
  else if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, int64_t>) return "i64";
  else return "integer";
}

// Converts a number token to the integer type T, or gives the failure text.
template <class T>
bool integer_from_number(const Number& n, T& out, std::string& failure) {
  const char* w = width_word<T>();
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(n.u);
        return true;
      }
      failure = text::invalid_value(text::unexpected_unsigned(n.u), w);
      return false;
    case Number::Kind::I64:
      if constexpr (std::is_signed_v<T>) {
        if (n.i >= static_cast<int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(n.i);
          return true;
        }
      }
      failure = text::invalid_value(text::unexpected_signed(n.i), w);
      return false;
    case Number::Kind::F64:
      failure = text::invalid_type(text::unexpected_float(n.f), w);
      return false;
  }
  return false;
}

inline Number number_of(const Value& v) {
  Number n;
  switch (v.kind()) {
    case Value::Kind::U64: n.kind = Number::Kind::U64; n.u = v.as_u64(); break;
    case Value::Kind::I64: n.kind = Number::Kind::I64; n.i = v.as_i64(); break;
    default: n.kind = Number::Kind::F64; n.f = v.as_f64(); break;
  }
  return n;
}
}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                 (sizeof(T) <= 8)>> {
  static std::string expecting() { return detail::width_word<T>(); }
  static void read(TextReader& r, T& out) {
    int c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9')) throw r.invalid_type(detail::width_word<T>());
    Number n = r.parse_number();
    std::string failure;
    if (!detail::integer_from_number(n, out, failure)) throw r.error(std::move(failure));
  }
  static void read(const Value& v, T& out) {
    if (!v.is_number()) detail::fail(text::invalid_type(unexpected_of(v), detail::width_word<T>()));
    std::string failure;
    if (!detail::integer_from_number(detail::number_of(v), out, failure)) detail::fail(failure);
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.i64(v); else w.u64(v);
  }
};

// 128-bit integers: plain decimal digits both ways.
template <class T>
struct Codec<T, std::enable_if_t<std::is_same_v<T, unsigned __int128> || std::is_same_v<T, __int128>>> {
  static constexpr bool is_signed = std::is_same_v<T, __int128>;
  static std::string expecting() { return is_signed ? "i128" : "u128"; }
  static void read(TextReader& r, T& out) {
    std::string digits = r.scan_integer128(is_signed);
    bool negative = !digits.empty() && digits[0] == '-';
    unsigned __int128 mag = 0;
    const unsigned __int128 limit =
        is_signed ? (negative ? (static_cast<unsigned __int128>(1) << 127)
                              : (static_cast<unsigned __int128>(1) << 127) - 1)
                  : ~static_cast<unsigned __int128>(0);
    for (size_t i = negative ? 1 : 0; i < digits.size(); ++i) {
      unsigned d = static_cast<unsigned>(digits[i] - '0');
      if (mag > (limit - d) / 10) throw r.error("number out of range");
      mag = mag * 10 + d;
    }
    out = negative ? static_cast<T>(static_cast<unsigned __int128>(0) - mag) : static_cast<T>(mag);
  }
  static void read(const Value& v, T& out) {
    switch (v.kind()) {
      case Value::Kind::U64: out = static_cast<T>(v.as_u64()); return;
      case Value::Kind::I64:
        if constexpr (is_signed) {
          out = static_cast<T>(v.as_i64());
          return;
        } else {
          detail::fail(text::invalid_value(text::unexpected_signed(v.as_i64()), "u128"));
        }
      default: detail::fail(text::invalid_type(unexpected_of(v), expecting()));
    }
  }
  static void write(Writer& w, T v) {
    if constexpr (is_signed) w.i128(v); else w.u128(v);
  }
};

template <>
struct Codec<double> {
  static std::string expecting() { return "f64"; }
  static void read(TextReader& r, double& out) {
    int c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9')) throw r.invalid_type("f64");
    Number n = r.parse_number();
    out = n.kind == Number::Kind::U64   ? static_cast<double>(n.u)
          : n.kind == Number::Kind::I64 ? static_cast<double>(n.i)
                                        : n.f;
  }
  static void read(const Value& v, double& out) {
    if (!v.is_number()) detail::fail(text::invalid_type(unexpected_of(v), "f64"));
    out = v.number_as_f64();
  }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<std::string> {
  static std::string expecting() { return "a string"; }
  static void read(TextReader& r, std::string& out) {
    if (r.peek_ws() != '"') throw r.invalid_type("a string");
    std::string scratch;
    std::string_view s = r.parse_string(scratch);
    if (s.data() == scratch.data()) out = std::move(scratch); else out.assign(s);
  }
  static void read(const Value& v, std::string& out) {
    if (!v.is_string()) detail::fail(text::invalid_type(unexpected_of(v), "a string"));
    out = v.as_string();
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<std::filesystem::path> {
  static std::string expecting() { return "path string"; }
  static void read(TextReader& r, std::filesystem::path& out) {
    if (r.peek_ws() != '"') throw r.invalid_type("path string");
    std::string scratch;
    out = std::filesystem::path(std::string(r.parse_string(scratch)));
  }
  static void read(const Value& v, std::filesystem::path& out) {
    if (!v.is_string()) detail::fail(text::invalid_type(unexpected_of(v), "path string"));
    out = std::filesystem::path(v.as_string());
  }
  static void write(Writer& w, const std::filesystem::path& p);
};

template <>
struct Codec<Uuid> {
  static std::string expecting() { return "a formatted UUID string"; }
  static void read(TextReader& r, Uuid& out) {
    if (r.peek_ws() != '"') throw r.invalid_type(expecting());
    std::string scratch;
    std::string_view s = r.parse_string(scratch);
    std::string failure;
    if (!Uuid::parse(s, out, failure)) throw r.error("UUID parsing failed: " + failure);
  }
  static void read(const Value& v, Uuid& out) {
    if (!v.is_string()) detail::fail(text::invalid_type(unexpected_of(v), expecting()));
    std::string failure;
    if (!Uuid::parse(v.as_string(), out, failure)) detail::fail("UUID parsing failed: " + failure);
  }
  static void write(Writer& w, const Uuid& u) { w.string(u.to_string()); }
};

template <>
struct Codec<Value> {
  static std::string expecting() { return "any valid JSON value"; }
  static void read(TextReader& r, Value& out) { out = r.parse_value(); }
  static void read(const Value& v, Value& out) { out = v; }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

// ===== containers ================================================================================

template <class T>
struct Codec<std::optional<T>> {
  static std::string expecting() { return "option"; }
  static void read(TextReader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      r.parse_ident("null");
      out.reset();
      return;
    }
    Codec<T>::read(r, out.emplace());
  }
  static void read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    Codec<T>::read(v, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v); else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string expecting() { return "a sequence"; }
  static void read(TextReader& r, std::vector<T>& out) {
    if (r.peek_ws() != '[') throw r.invalid_type("a sequence");
    out.clear();  // a record's default elements do not survive a read
    detail::in_array(r, [&] {
      bool first = true;
      while (r.next_element(first)) Codec<T>::read(r, out.emplace_back());
      r.end_array();
    });
  }
  static void read(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) detail::fail(text::invalid_type(unexpected_of(v), "a sequence"));
    out.clear();
    out.reserve(v.as_array().size());
    for (const Value& item : v.as_array()) Codec<T>::read(item, out.emplace_back());
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

template <class T, size_t N>
struct Codec<std::array<T, N>> {
  static std::string expecting() { return "an array of length " + std::to_string(N); }
  static void read(TextReader& r, std::array<T, N>& out) {
    auto t = as_refs(out, std::make_index_sequence<N>{});
    detail::read_tuple_text(r, t, expecting(), expecting(), std::make_index_sequence<N>{});
  }
  static void read(const Value& v, std::array<T, N>& out) {
    auto t = as_refs(out, std::make_index_sequence<N>{});
    detail::read_tuple_value(v, t, expecting(), expecting(), std::make_index_sequence<N>{});
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }

 private:
  template <size_t... Is>
  static auto as_refs(std::array<T, N>& a, std::index_sequence<Is...>) {
    return std::tie(a[Is]...);
  }
};

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  static std::string expecting() { return "a tuple of size " + std::to_string(sizeof...(Ts)); }
  static void read(TextReader& r, std::tuple<Ts...>& out) {
    detail::read_tuple_text(r, out, expecting(), expecting(), std::index_sequence_for<Ts...>{});
  }
  static void read(const Value& v, std::tuple<Ts...>& out) {
    detail::read_tuple_value(v, out, expecting(), expecting(), std::index_sequence_for<Ts...>{});
  }
  static void write(Writer& w, const std::tuple<Ts...>& v) { detail::write_tuple(w, v); }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static std::string expecting() { return "a tuple of size 2"; }
  static void read(TextReader& r, std::pair<A, B>& out) {
    auto t = std::tie(out.first, out.second);
    detail::read_tuple_text(r, t, expecting(), expecting(), std::make_index_sequence<2>{});
  }
  static void read(const Value& v, std::pair<A, B>& out) {
    auto t = std::tie(out.first, out.second);
    detail::read_tuple_value(v, t, expecting(), expecting(), std::make_index_sequence<2>{});
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    detail::write_tuple(w, std::tie(v.first, v.second));
  }
};

// Map keys: strings, integers (as quoted decimal text) and unit-only enums (as variant names).
template <class K, class Enable = void>
struct KeyCodec;

template <>
struct KeyCodec<std::string> {
  static bool from_text(std::string_view s, std::string& out, std::string&) {
    out.assign(s);
    return true;
  }
  static std::string to_text(const std::string& k) { return k; }
};

template <class K>
struct KeyCodec<K, std::enable_if_t<std::is_integral_v<K> && !std::is_same_v<K, bool>>> {
  static bool from_text(std::string_view s, K& out, std::string& failure) {
    TextReader r(s);
    int c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) {
      failure = "invalid value: expected key to be a number in quotes";
      return false;
    }
    Number n = r.parse_number();
    if (r.pos() != s.data() + s.size()) {
      failure = "invalid value: expected key to be a number in quotes";
      return false;
    }
    return detail::integer_from_number(n, out, failure);
  }
  static std::string to_text(K k) { return std::to_string(k); }
};

template <class K>
struct KeyCodec<K, std::enable_if_t<std::is_enum_v<K> && Described<K>>> {
  static bool from_text(std::string_view s, K& out, std::string& failure) {
    const auto& d = describe<K>();
    int i = d.find(s);
    if (i < 0) {
      failure = text::unknown_variant(s, d.name_views);
      return false;
    }
    out = d.variants[static_cast<size_t>(i)].value;
    return true;
  }
  static std::string to_text(K k) {
    const auto& d = describe<K>();
    return d.names[static_cast<size_t>(d.index_of(k))];
  }
};

template <class Map>
struct MapCodec {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  static std::string expecting() { return "a map"; }
  static void read(TextReader& r, Map& out) {
    if (r.peek_ws() != '{') throw r.invalid_type("a map");
    out.clear();  // a record's default entries do not survive a read
    detail::in_object(r, [&] {
      bool first = true;
      std::string scratch;
      std::string_view key;
      while (r.next_key(first, key, scratch)) {
        K k{};
        std::string failure;
        if (!KeyCodec<K>::from_text(key, k, failure)) throw r.error(std::move(failure));
        r.colon();
        V v{};
        Codec<V>::read(r, v);
        out.insert_or_assign(std::move(k), std::move(v));
      }
      r.end_object();
    });
  }
  static void read(const Value& v, Map& out) {
    if (!v.is_object()) detail::fail(text::invalid_type(unexpected_of(v), "a map"));
    out.clear();
    for (const auto& [key, item] : v.as_object()) {
      K k{};
      std::string failure;
      if (!KeyCodec<K>::from_text(key, k, failure)) detail::fail(failure);
      V value{};
      Codec<V>::read(item, value);
      out.insert_or_assign(std::move(k), std::move(value));
    }
  }
  static void write(Writer& w, const Map& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(KeyCodec<K>::to_text(k));
      Codec<V>::write(w, v);
    }
    w.end_object();
  }
};

// Sorted maps keyed by an enum order their keys by declaration order (the enum's own order).
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> : MapCodec<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> : MapCodec<std::unordered_map<K, V, H, E, A>> {};

// ===== described types ===========================================================================

namespace detail {

template <class T, class... Fs>
void read_described(TextReader& r, T& out, const RecordDesc<T, Fs...>& d) {
  if (d.options.transparent) {
    static_assert(sizeof...(Fs) == 1 || true);
    const auto& f = std::get<0>(d.fields);
    using M = typename std::decay_t<decltype(f)>::member_type;
    Codec<M>::read(r, out.*(f.member));
    return;
  }
  read_struct_text(r, out, record_fields<T>(d));
}

template <class T, class... Fs>
void read_described(const Value& v, T& out, const RecordDesc<T, Fs...>& d) {
  if (d.options.transparent) {
    const auto& f = std::get<0>(d.fields);
    using M = typename std::decay_t<decltype(f)>::member_type;
    Codec<M>::read(v, out.*(f.member));
    return;
  }
  read_struct_value(v, out, record_fields<T>(d));
}

template <class T, class... Fs>
void write_described(Writer& w, const T& v, const RecordDesc<T, Fs...>& d) {
  if (d.options.transparent) {
    const auto& f = std::get<0>(d.fields);
    using M = typename std::decay_t<decltype(f)>::member_type;
    Codec<M>::write(w, v.*(f.member));
    return;
  }
  w.begin_object();
  write_fields(w, v, d.fields, d.names);
  w.end_object();
}

template <class T, class... Fs>
std::string expecting_of(const RecordDesc<T, Fs...>& d) {
  return d.expecting;
}

// --- unit-only enums -------------------------------------------------------------------------

template <class E>
void read_described(TextReader& r, E& out, const UnitEnumDesc<E>& d) {
  int index = -1;
  if (!d.options.tag.empty()) {
    int c = r.peek_ws();
    if (c == '{') {
      index = scan_internal_tag(r, d, d.options.tag);
      if (r.peek_ws() == '{') r.skip_value();
    } else if (c == '[') {
      in_array(r, [&] {
        bool first = true;
        if (!r.next_element(first)) fail(text::missing_field(d.options.tag));
        index = read_variant_name_text(r, d);
        size_t extra = 0;
        while (r.next_element(first)) {
          r.skip_value();
          ++extra;
        }
        if (extra) fail(text::invalid_length(extra, elements_in_sequence(0)));
        r.end_array();
      });
    } else {
      throw r.invalid_type("internally tagged enum " + std::string(d.info.name));
    }
    out = d.variants[static_cast<size_t>(index)].value;
    return;
  }
  int c = r.peek_ws();
  if (c == '"') {
    index = read_variant_name_text(r, d);
  } else if (c == '{') {
    r.enter();
    r.eat();
    try {
      index = read_variant_name_text(r, d);
      r.colon();
      read_unit_text(r);
    } catch (...) {
      r.leave();
      throw;
    }
    r.leave();
    int e = r.peek_ws();
    if (e == '}') r.eat();
    else if (e == -1) throw r.error("EOF while parsing an object");
    else throw r.error("expected value");
  } else {
    throw r.expected_value_error();
  }
  out = d.variants[static_cast<size_t>(index)].value;
}

template <class E>
void read_described(const Value& v, E& out, const UnitEnumDesc<E>& d) {
  int index;
  if (!d.options.tag.empty()) {
    if (v.is_object()) {
      const Value* t = v.get(d.options.tag);
      if (!t) fail(text::missing_field(d.options.tag));
      index = read_variant_name_value(*t, d);
    } else if (v.is_array()) {
      const Array& a = v.as_array();
      if (a.empty()) fail(text::missing_field(d.options.tag));
      index = read_variant_name_value(a[0], d);
      if (a.size() > 1) fail(text::invalid_length(a.size() - 1, elements_in_sequence(0)));
    } else {
      fail(text::invalid_type(unexpected_of(v), "internally tagged enum " + std::string(d.info.name)));
    }
  } else if (v.is_string()) {
    index = read_variant_name_value(v, d);
  } else if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.size() != 1) fail(text::invalid_value("map", "map with a single key"));
    index = d.find(o.begin()->first);
    if (index < 0) fail(text::unknown_variant(o.begin()->first, d.name_views));
    read_unit_value(o.begin()->second);
  } else {
    fail(text::invalid_type(unexpected_of(v), "string or map"));
  }
  out = d.variants[static_cast<size_t>(index)].value;
}

template <class E>
void write_described(Writer& w, const E& v, const UnitEnumDesc<E>& d) {
  int i = d.index_of(v);
  const std::string& name = d.names[static_cast<size_t>(i < 0 ? 0 : i)];
  if (!d.options.tag.empty()) {
    w.begin_object();
    w.key(d.options.tag);
    w.string(name);
    w.end_object();
  } else {
    w.string(name);
  }
}

template <class E>
std::string expecting_of(const UnitEnumDesc<E>& d) {
  return d.expecting;
}

// --- enums with data -------------------------------------------------------------------------

template <class Alt, class... Fs>
FieldSet<Alt, std::tuple<Fs...>> alt_fields(const AltDesc<Alt, Fs...>& a, const AltNames& n) {
  return {a.fields, n.field_names, n.read_names, n.expecting, false, false};
}

template <class V, class Desc, size_t I>
auto& emplace_alt(V& out) {
  return static_cast<variant_base_t<V>&>(out).template emplace<I>();
}

// The content of variant I (external and adjacent forms), from text.
template <class V, class Desc, size_t I>
void read_alt_content_text(TextReader& r, V& out, const Desc& d) {
  const auto& alt = std::get<I>(d.alts);
  const AltNames& names = d.alt_names[I];
  using Alt = typename std::decay_t<decltype(alt)>::alt_type;
  auto& slot = emplace_alt<V, Desc, I>(out);
  switch (alt.kind) {
    case VariantKind::Unit: read_unit_text(r); break;
    case VariantKind::Newtype:
      if constexpr (HasCodec<Alt>) Codec<Alt>::read(r, slot);
      break;
    case VariantKind::Tuple:
      if constexpr (requires { std::tuple_size<Alt>::value; }) {
        read_tuple_text(r, slot, names.expecting,
                        with_elements(names.expecting, std::tuple_size_v<Alt>),
                        std::make_index_sequence<std::tuple_size_v<Alt>>{});
      }
      break;
    case VariantKind::Struct: read_struct_text(r, slot, alt_fields(alt, names)); break;
  }
}

template <class V, class Desc, size_t I>
void read_alt_content_value(const Value& v, V& out, const Desc& d) {
  const auto& alt = std::get<I>(d.alts);
  const AltNames& names = d.alt_names[I];
  using Alt = typename std::decay_t<decltype(alt)>::alt_type;
  auto& slot = emplace_alt<V, Desc, I>(out);
  switch (alt.kind) {
    case VariantKind::Unit: read_unit_value(v); break;
    case VariantKind::Newtype:
      if constexpr (HasCodec<Alt>) Codec<Alt>::read(v, slot);
      break;
    case VariantKind::Tuple:
      if constexpr (requires { std::tuple_size<Alt>::value; }) {
        if (!v.is_array()) fail(text::invalid_type(unexpected_of(v), "tuple variant"));
        read_tuple_value(v, slot, names.expecting,
                         with_elements(names.expecting, std::tuple_size_v<Alt>),
                         std::make_index_sequence<std::tuple_size_v<Alt>>{});
      }
      break;
    case VariantKind::Struct:
      if (!v.is_object()) fail(text::invalid_type(unexpected_of(v), "struct variant"));
      read_fields_value(v.as_object(), slot, alt_fields(alt, names));
      break;
  }
}

// Variant I of an internally tagged enum, from the object at the reader (its tag passed over)
// or, with `positional`, from the elements of an array that follow the tag.
template <class V, class Desc, size_t I>
void read_alt_internal_text(TextReader& r, V& out, const Desc& d, bool positional, bool& first) {
  const auto& alt = std::get<I>(d.alts);
  using Alt = typename std::decay_t<decltype(alt)>::alt_type;
  auto& slot = emplace_alt<V, Desc, I>(out);
  std::string_view tag = d.options.tag;
  if (alt.kind == VariantKind::Unit) {
    if (!positional) r.skip_value();
    return;
  }
  if constexpr (requires { vesk_json_describe(static_cast<const Alt*>(nullptr)); }) {
    if (alt.kind == VariantKind::Newtype) {
      const auto& rd = describe<Alt>();
      if constexpr (requires { rd.fields; }) {
        auto fs = record_fields<Alt>(rd);
        if (positional) {
          size_t taken = read_positional_elements(r, slot, fs, first);
          size_t extra = 0;
          while (r.next_element(first)) {
            r.skip_value();
            ++extra;
          }
          if (extra) fail(text::invalid_length(taken + extra, elements_in_sequence(taken)));
        } else {
          read_fields_text(r, slot, fs, tag);
        }
        return;
      }
    }
  }
  if (alt.kind == VariantKind::Struct) {
    auto fs = alt_fields(alt, d.alt_names[I]);
    if constexpr (std::tuple_size_v<std::decay_t<decltype(alt.fields)>> > 0) {
      if (positional) {
        size_t taken = read_positional_elements(r, slot, fs, first);
        size_t extra = 0;
        while (r.next_element(first)) {
          r.skip_value();
          ++extra;
        }
        if (extra) fail(text::invalid_length(taken + extra, elements_in_sequence(taken)));
      } else {
        read_fields_text(r, slot, fs, tag);
      }
    } else {
      if (!positional) r.skip_value();
    }
    return;
  }
  fail("value is missing");
}

template <class V, class Desc, size_t I>
void read_alt_internal_value(const Value& v, size_t from, V& out, const Desc& d) {
  const auto& alt = std::get<I>(d.alts);
  using Alt = typename std::decay_t<decltype(alt)>::alt_type;
  auto& slot = emplace_alt<V, Desc, I>(out);
  std::string_view tag = d.options.tag;
  if (alt.kind == VariantKind::Unit) return;
  auto run = [&](const auto& fs) {
    if (v.is_object()) {
      read_fields_value(v.as_object(), slot, fs, tag);
    } else {
      const Array& a = v.as_array();
      size_t taken = read_positional_value(a, from, slot, fs);
      if (from + taken < a.size())
        fail(text::invalid_length(a.size() - from, elements_in_sequence(taken)));
    }
  };
  if constexpr (requires { vesk_json_describe(static_cast<const Alt*>(nullptr)); }) {
    if (alt.kind == VariantKind::Newtype) {
      const auto& rd = describe<Alt>();
      if constexpr (requires { rd.fields; }) {
        run(record_fields<Alt>(rd));
        return;
      }
    }
  }
  if (alt.kind == VariantKind::Struct) {
    run(alt_fields(alt, d.alt_names[I]));
    return;
  }
  fail("value is missing");
}

// Variant I of an untagged enum: the whole value read as that variant.
template <class V, class Desc, size_t I>
void read_alt_untagged_text(TextReader& r, V& out, const Desc& d) {
  const auto& alt = std::get<I>(d.alts);
  if (alt.kind == VariantKind::Struct) {
    using Alt = typename std::decay_t<decltype(alt)>::alt_type;
    auto& slot = emplace_alt<V, Desc, I>(out);
    (void)sizeof(Alt);
    read_struct_text(r, slot, alt_fields(alt, d.alt_names[I]));
    return;
  }
  read_alt_content_text<V, Desc, I>(r, out, d);
}

template <class V, class Desc, size_t I>
void read_alt_untagged_value(const Value& v, V& out, const Desc& d) {
  const auto& alt = std::get<I>(d.alts);
  if (alt.kind == VariantKind::Struct) {
    auto& slot = emplace_alt<V, Desc, I>(out);
    read_struct_value(v, slot, alt_fields(alt, d.alt_names[I]));
    return;
  }
  read_alt_content_value<V, Desc, I>(v, out, d);
}

template <class V, class Desc, size_t... Is>
constexpr auto alt_tables(std::index_sequence<Is...>) {
  struct Tables {
    std::array<void (*)(TextReader&, V&, const Desc&), sizeof...(Is)> content_text;
    std::array<void (*)(const Value&, V&, const Desc&), sizeof...(Is)> content_value;
    std::array<void (*)(TextReader&, V&, const Desc&, bool, bool&), sizeof...(Is)> internal_text;
    std::array<void (*)(const Value&, size_t, V&, const Desc&), sizeof...(Is)> internal_value;
    std::array<void (*)(TextReader&, V&, const Desc&), sizeof...(Is)> untagged_text;
    std::array<void (*)(const Value&, V&, const Desc&), sizeof...(Is)> untagged_value;
  };
  return Tables{{&read_alt_content_text<V, Desc, Is>...},
                {&read_alt_content_value<V, Desc, Is>...},
                {&read_alt_internal_text<V, Desc, Is>...},
                {&read_alt_internal_value<V, Desc, Is>...},
                {&read_alt_untagged_text<V, Desc, Is>...},
                {&read_alt_untagged_value<V, Desc, Is>...}};
}

template <class V, class... Alts>
const auto& tables_for(const VariantEnumDesc<V, Alts...>&) {
  using Desc = VariantEnumDesc<V, Alts...>;
  static constexpr auto t = alt_tables<V, Desc>(std::index_sequence_for<Alts...>{});
  return t;
}

template <class V, class... Alts>
VariantKind kind_of(const VariantEnumDesc<V, Alts...>& d, size_t index) {
  VariantKind kind = VariantKind::Unit;
  size_t k = 0;
  std::apply([&](const auto&... a) { ((k++ == index ? (kind = a.kind) : kind), ...); }, d.alts);
  return kind;
}

template <class V, class... Alts>
void emplace_unit(V& out, const VariantEnumDesc<V, Alts...>& d, size_t index) {
  const auto& t = tables_for(d);
  // A unit variant's content is null.
  t.content_value[index](Value(), out, d);
}

template <class V, class... Alts>
void read_described(TextReader& r, V& out, const VariantEnumDesc<V, Alts...>& d) {
  const auto& t = tables_for(d);
  const std::string enum_name(d.info.name);
  if (d.options.untagged) {
    r.peek_ws();
    const char* start = r.pos();
    r.skip_value();
    const char* end = r.pos();
    for (size_t i = 0; i < sizeof...(Alts); ++i) {
      r.rewind(start);
      try {
        t.untagged_text[i](r, out, d);
        return;
      } catch (const Error&) {
      }
    }
    r.rewind(end);
    fail("data did not match any variant of untagged enum " + enum_name);
  }
  if (!d.options.tag.empty() && d.options.content.empty()) {
    int c = r.peek_ws();
    if (c == '{') {
      int index = scan_internal_tag(r, d, d.options.tag);
      bool first = true;
      t.internal_text[static_cast<size_t>(index)](r, out, d, false, first);
    } else if (c == '[') {
      in_array(r, [&] {
        bool first = true;
        if (!r.next_element(first)) fail(text::missing_field(d.options.tag));
        int index = read_variant_name_text(r, d);
        t.internal_text[static_cast<size_t>(index)](r, out, d, true, first);
        r.end_array();
      });
    } else {
      throw r.invalid_type("internally tagged enum " + enum_name);
    }
    return;
  }
  if (!d.options.tag.empty()) {
    // Adjacent: find the tag first, then read the content where it stands.
    std::string_view tag = d.options.tag;
    std::string_view content = d.options.content;
    int c = r.peek_ws();
    if (c == '{') {
      const char* start = r.pos();
      int index = -1;
      in_object(r, [&] {
        bool first = true;
        bool seen_content = false;
        std::string scratch;
        std::string_view key;
        while (r.next_key(first, key, scratch)) {
          if (key == tag) {
            if (index >= 0) fail(text::duplicate_field(tag));
            r.colon();
            index = read_variant_name_text(r, d);
          } else if (key == content) {
            if (seen_content) fail(text::duplicate_field(content));
            seen_content = true;
            r.colon();
            r.skip_value();
          } else {
            r.colon();
            r.skip_value();
          }
        }
        if (index < 0) fail(text::missing_field(tag));
        if (!seen_content) {
          VariantKind kind = VariantKind::Unit;
          size_t k = 0;
          std::apply([&](const auto&... a) { ((k++ == static_cast<size_t>(index) ? (kind = a.kind) : kind), ...); }, d.alts);
          if (kind != VariantKind::Unit) fail(text::missing_field(content));
          emplace_unit(out, d, static_cast<size_t>(index));
        }
        r.end_object();
      });
      const char* end = r.pos();
      r.rewind(start);
      bool has_content = false;
      in_object(r, [&] {
        bool first = true;
        std::string scratch;
        std::string_view key;
        while (r.next_key(first, key, scratch)) {
          r.colon();
          if (key == content) {
            t.content_text[static_cast<size_t>(index)](r, out, d);
            has_content = true;
          } else {
            r.skip_value();
          }
        }
        r.end_object();
      });
      (void)has_content;
      r.rewind(end);
    } else if (c == '[') {
      in_array(r, [&] {
        bool first = true;
        if (!r.next_element(first))
          fail(text::invalid_length(0, "adjacently tagged enum " + enum_name));
        int index = read_variant_name_text(r, d);
        if (!r.next_element(first))
          fail(text::invalid_length(1, "adjacently tagged enum " + enum_name));
        t.content_text[static_cast<size_t>(index)](r, out, d);
        r.end_array();
      });
    } else {
      throw r.invalid_type("adjacently tagged enum " + enum_name);
    }
    return;
  }
  // External.
  int c = r.peek_ws();
  if (c == '"') {
    int index = read_variant_name_text(r, d);
    VariantKind kind = kind_of(d, static_cast<size_t>(index));
    if (kind == VariantKind::Newtype) fail("invalid type: unit variant, expected newtype variant");
    if (kind == VariantKind::Tuple) fail("invalid type: unit variant, expected tuple variant");
    if (kind == VariantKind::Struct) fail("invalid type: unit variant, expected struct variant");
    emplace_unit(out, d, static_cast<size_t>(index));
    return;
  }
  if (c == '{') {
    r.enter();
    r.eat();
    try {
      int index = read_variant_name_text(r, d);
      r.colon();
      t.content_text[static_cast<size_t>(index)](r, out, d);
    } catch (...) {
      r.leave();
      throw;
    }
    r.leave();
    int e = r.peek_ws();
    if (e == '}') r.eat();
    else if (e == -1) throw r.error("EOF while parsing an object");
    else throw r.error("expected value");
    return;
  }
  throw r.expected_value_error();
}

template <class V, class... Alts>
void read_described(const Value& v, V& out, const VariantEnumDesc<V, Alts...>& d) {
  const auto& t = tables_for(d);
  const std::string enum_name(d.info.name);
  if (d.options.untagged) {
    for (size_t i = 0; i < sizeof...(Alts); ++i) {
      try {
        t.untagged_value[i](v, out, d);
        return;
      } catch (const Error&) {
      }
    }
    fail("data did not match any variant of untagged enum " + enum_name);
  }
  if (!d.options.tag.empty() && d.options.content.empty()) {
    int index;
    size_t from = 0;
    if (v.is_object()) {
      const Value* tag = v.get(d.options.tag);
      if (!tag) fail(text::missing_field(d.options.tag));
      index = read_variant_name_value(*tag, d);
    } else if (v.is_array()) {
      const Array& a = v.as_array();
      if (a.empty()) fail(text::missing_field(d.options.tag));
      index = read_variant_name_value(a[0], d);
      from = 1;
    } else {
      fail(text::invalid_type(unexpected_of(v), "internally tagged enum " + enum_name));
    }
    t.internal_value[static_cast<size_t>(index)](v, from, out, d);
    return;
  }
  if (!d.options.tag.empty()) {
    std::string_view tag = d.options.tag;
    std::string_view content = d.options.content;
    if (v.is_object()) {
      const Value* tv = v.get(tag);
      if (!tv) fail(text::missing_field(tag));
      int index = read_variant_name_value(*tv, d);
      const Value* cv = v.get(content);
      if (!cv) {
        if (kind_of(d, static_cast<size_t>(index)) != VariantKind::Unit) fail(text::missing_field(content));
        emplace_unit(out, d, static_cast<size_t>(index));
        return;
      }
      t.content_value[static_cast<size_t>(index)](*cv, out, d);
    } else if (v.is_array()) {
      const Array& a = v.as_array();
      if (a.empty()) fail(text::invalid_length(0, "adjacently tagged enum " + enum_name));
      int index = read_variant_name_value(a[0], d);
      if (a.size() < 2) fail(text::invalid_length(1, "adjacently tagged enum " + enum_name));
      t.content_value[static_cast<size_t>(index)](a[1], out, d);
      if (a.size() > 2) fail(text::invalid_length(a.size(), "fewer elements in array"));
    } else {
      fail(text::invalid_type(unexpected_of(v), "adjacently tagged enum " + enum_name));
    }
    return;
  }
  if (v.is_string()) {
    int index = read_variant_name_value(v, d);
    VariantKind kind = kind_of(d, static_cast<size_t>(index));
    if (kind == VariantKind::Newtype) fail("invalid type: unit variant, expected newtype variant");
    if (kind == VariantKind::Tuple) fail("invalid type: unit variant, expected tuple variant");
    if (kind == VariantKind::Struct) fail("invalid type: unit variant, expected struct variant");
    emplace_unit(out, d, static_cast<size_t>(index));
    return;
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.size() != 1) fail(text::invalid_value("map", "map with a single key"));
    int index = d.find(o.begin()->first);
    if (index < 0) fail(text::unknown_variant(o.begin()->first, d.name_views));
    t.content_value[static_cast<size_t>(index)](o.begin()->second, out, d);
    return;
  }
  fail(text::invalid_type(unexpected_of(v), "string or map"));
}

template <class V, class Desc, size_t I>
void write_alt(Writer& w, const V& v, const Desc& d) {
  const auto& alt = std::get<I>(d.alts);
  const AltNames& names = d.alt_names[I];
  using Alt = typename std::decay_t<decltype(alt)>::alt_type;
  const Alt& value = std::get<I>(static_cast<const variant_base_t<V>&>(v));
  auto content = [&] {
    switch (alt.kind) {
      case VariantKind::Unit: w.null(); break;
      case VariantKind::Newtype:
        if constexpr (HasCodec<Alt>) Codec<Alt>::write(w, value);
        break;
      case VariantKind::Tuple:
        if constexpr (requires { std::tuple_size<Alt>::value; }) write_tuple(w, value);
        break;
      case VariantKind::Struct:
        w.begin_object();
        write_fields(w, value, alt.fields, names.field_names);
        w.end_object();
        break;
    }
  };
  if (d.options.untagged) {
    content();
  } else if (!d.options.tag.empty() && d.options.content.empty()) {
    w.begin_object();
    w.key(d.options.tag);
    w.string(names.name);
    if (alt.kind == VariantKind::Struct) {
      write_fields(w, value, alt.fields, names.field_names);
    } else if (alt.kind == VariantKind::Newtype) {
      if constexpr (requires { vesk_json_describe(static_cast<const Alt*>(nullptr)); }) {
        const auto& rd = describe<Alt>();
        if constexpr (requires { rd.fields; }) write_fields(w, value, rd.fields, rd.names);
      }
    }
    w.end_object();
  } else if (!d.options.tag.empty()) {
    w.begin_object();
    w.key(d.options.tag);
    w.string(names.name);
    if (alt.kind != VariantKind::Unit) {
      w.key(d.options.content);
      content();
    }
    w.end_object();
  } else if (alt.kind == VariantKind::Unit) {
    w.string(names.name);
  } else {
    w.begin_object();
    w.key(names.name);
    content();
    w.end_object();
  }
}

template <class V, class Desc, size_t... Is>
void write_variant(Writer& w, const V& v, const Desc& d, std::index_sequence<Is...>) {
  using Fn = void (*)(Writer&, const V&, const Desc&);
  static constexpr Fn table[] = {&write_alt<V, Desc, Is>...};
  table[static_cast<const variant_base_t<V>&>(v).index()](w, v, d);
}

template <class V, class... Alts>
void write_described(Writer& w, const V& v, const VariantEnumDesc<V, Alts...>& d) {
  write_variant(w, v, d, std::index_sequence_for<Alts...>{});
}

template <class V, class... Alts>
std::string expecting_of(const VariantEnumDesc<V, Alts...>& d) {
  return d.expecting;
}

}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<Described<T>>> {
  static std::string expecting() { return detail::expecting_of(describe<T>()); }
  static void read(TextReader& r, T& out) { detail::read_described(r, out, describe<T>()); }
  static void read(const Value& v, T& out) { detail::read_described(v, out, describe<T>()); }
  static void write(Writer& w, const T& v) { detail::write_described(w, v, describe<T>()); }
};

}  // namespace vesk::core::json
