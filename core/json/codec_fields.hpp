// The named fields of a record or of a struct variant: reading them from an object or an array,
// settling the missing ones, writing them.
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

#include "core/json/codec_base.hpp"

namespace vesk::core::json {

namespace detail {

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
  // A value read replaces the field whole: what the record's defaults held does not survive.
  M& slot = obj.*(f.member);
  slot = M{};
  Codec<M>::read(r, slot);
}

template <class Obj, class Fields, size_t I>
void read_field_value(const Value& v, Obj& obj, const Fields& fields) {
  const auto& f = std::get<I>(fields);
  using M = typename std::decay_t<decltype(f)>::member_type;
  M& slot = obj.*(f.member);
  slot = M{};
  Codec<M>::read(v, slot);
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
// Walks the read fields in declaration order for the positional form: `take(i)` reads field i
// from the next element and says whether there was one. A missing element leaves a defaulted
// field at its default and fails for any other.
template <class Obj, class Fields, class Take>
void for_positional_fields(const FieldSet<Obj, Fields>& fs, Take&& take) {
  size_t index = 0;
  size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          size_t i = k++;
          if (fd.is_never_read) return;
          if (!take(i) && !(fd.is_defaulted || fs.defaults)) {
            fail(text::invalid_length(index, with_elements(fs.expecting, fs.read_names.size())));
          }
          ++index;
        };
        (void)one;
        (one(f), ...);
      },
      fs.fields);
}

// Reads the fields from the elements of an open array (`first`: whether none was taken yet);
// returns the elements taken.
template <class Obj, class Fields>
size_t read_positional_elements(TextReader& r, Obj& obj, const FieldSet<Obj, Fields>& fs,
                                bool& first) {
  constexpr size_t N = field_count<Fields>;
  static constexpr auto table = text_field_table<Obj, Fields>(std::make_index_sequence<N>{});
  size_t taken = 0;
  for_positional_fields(fs, [&](size_t i) {
    if (!r.next_element(first)) return false;
    table[i](r, obj, fs.fields);
    ++taken;
    return true;
  });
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
  for_positional_fields(fs, [&](size_t i) {
    if (pos >= a.size()) return false;
    table[i](a[pos++], obj, fs.fields);
    return true;
  });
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

// What an out-of-range variant index is refused against: "variant index 0 <= i < 5".
inline std::string variant_index_expecting(size_t count) {
  return "variant index 0 <= i < " + std::to_string(count);
}

// Reads the tag of a tagged enum (internal, or adjacent in object form): a variant name, or the
// variant's index as a non-negative integer. Returns the variant's index.
template <class Desc>
int read_variant_tag_text(TextReader& r, const Desc& d) {
  int c = r.peek_ws();
  if (c == '"') return read_variant_name_text(r, d);
  if (c >= '0' && c <= '9') {
    const char* start = r.pos();
    Number n = r.parse_number();
    if (n.kind == Number::Kind::U64) {
      if (n.u < d.name_views.size()) return static_cast<int>(n.u);
      throw r.error(text::invalid_value(text::unexpected_unsigned(n.u),
                                        variant_index_expecting(d.name_views.size())));
    }
    // A float token: described by the invalid-type failure below.
    r.rewind(start);
  }
  throw r.invalid_type("variant identifier");
}

template <class Desc>
int read_variant_tag_value(const Value& v, const Desc& d) {
  if (v.kind() == Value::Kind::U64) {
    if (v.as_u64() < d.name_views.size()) return static_cast<int>(v.as_u64());
    fail(text::invalid_value(text::unexpected_unsigned(v.as_u64()),
                             variant_index_expecting(d.name_views.size())));
  }
  return read_variant_name_value(v, d);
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

// The content of a unit variant named by the key of a parsed object ({"squash":null}): null, or
// an empty object, which a parsed value holds alike for a unit.
inline void read_unit_variant_value(const Value& v) {
  if (v.is_object() && v.as_object().empty()) return;
  read_unit_value(v);
}

// The internally tagged object at the reader: finds the variant that the tag names (or gives by
// index), checking the object's syntax, and leaves the reader where it was.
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
        index = read_variant_tag_text(r, d);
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

}  // namespace detail

}  // namespace vesk::core::json
