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
  bool object_only;
};

template <class Fields>
constexpr size_t field_count = std::tuple_size_v<Fields>;

// The loops over a set's fields (matching keys, taking elements, settling the missing fields) are
// compiled once, in codec_fields.cpp, over this view; only reading one field's value and resetting
// an optional field are compiled per field.
using ReadTextFn = void (*)(TextReader&, void* obj, const void* fields);
using ReadValueFn = void (*)(const Value&, void* obj, const void* fields);
using ResetFn = void (*)(void* obj, const void* fields);

struct FieldRule {
  bool never_read = false;
  bool defaulted = false;
};

struct FieldLoop {
  std::span<const std::string> names;
  std::span<const std::string_view> read_names;
  std::string_view expecting;
  bool closed = false;
  bool defaults = false;
  bool object_only = false;  // the positional array form is refused
  const FieldRule* rules = nullptr;
  const ResetFn* reset = nullptr;  // per field: resets an optional field, null for any other
  const void* fields = nullptr;    // the set's tuple of field descriptions
};

namespace fields {

int find(const FieldLoop& loop, std::string_view key);
// After an object ends: settles every field that was not present, in declaration order.
void settle_missing(void* obj, const FieldLoop& loop, const bool* seen);
// The fields of an object whose '{' is next. `skip_key` (a tag) is passed over.
void read_object_text(TextReader& r, void* obj, const FieldLoop& loop, const ReadTextFn* read,
                      bool* seen, std::string_view skip_key);
// The fields from the elements of an open array (`first`: whether none was taken yet); returns
// the elements taken. A missing element leaves a defaulted field at its default and fails for
// any other.
size_t read_positional_elements(TextReader& r, void* obj, const FieldLoop& loop,
                                const ReadTextFn* read, bool& first);
// A record or struct variant from text: an object, or (unless object-only) an array in
// declaration order.
void read_struct_text(TextReader& r, void* obj, const FieldLoop& loop, const ReadTextFn* read,
                      bool* seen, std::string_view skip_key);
void read_object_value(const Object& o, void* obj, const FieldLoop& loop, const ReadValueFn* read,
                       bool* seen, std::string_view skip_key);
// Fields from the elements of a parsed array, starting at `from`; returns the elements taken.
size_t read_positional_value(const Array& a, size_t from, void* obj, const FieldLoop& loop,
                             const ReadValueFn* read);
void read_struct_value(const Value& v, void* obj, const FieldLoop& loop, const ReadValueFn* read,
                       bool* seen, std::string_view skip_key);

}  // namespace fields

template <class Obj, class Fields, size_t I>
void read_field_text(TextReader& r, void* obj, const void* fields) {
  const auto& f = std::get<I>(*static_cast<const Fields*>(fields));
  using M = typename std::decay_t<decltype(f)>::member_type;
  // A value read replaces the field whole: what the record's defaults held does not survive.
  M& slot = static_cast<Obj*>(obj)->*(f.member);
  slot = M{};
  Codec<M>::read(r, slot);
}

template <class Obj, class Fields, size_t I>
void read_field_value(const Value& v, void* obj, const void* fields) {
  const auto& f = std::get<I>(*static_cast<const Fields*>(fields));
  using M = typename std::decay_t<decltype(f)>::member_type;
  M& slot = static_cast<Obj*>(obj)->*(f.member);
  slot = M{};
  Codec<M>::read(v, slot);
}

template <class Obj, class Fields, size_t I>
void reset_field(void* obj, const void* fields) {
  const auto& f = std::get<I>(*static_cast<const Fields*>(fields));
  (static_cast<Obj*>(obj)->*(f.member)).reset();
}

template <class Obj, class Fields, size_t I>
constexpr ResetFn reset_of() {
  using M = typename std::tuple_element_t<I, Fields>::member_type;
  if constexpr (is_optional<M>::value) {
    return &reset_field<Obj, Fields, I>;
  } else {
    return nullptr;
  }
}

template <class Obj, class Fields, size_t... Is>
constexpr std::array<ReadTextFn, sizeof...(Is)> text_field_table(std::index_sequence<Is...>) {
  return {&read_field_text<Obj, Fields, Is>...};
}

template <class Obj, class Fields, size_t... Is>
constexpr std::array<ReadValueFn, sizeof...(Is)> value_field_table(std::index_sequence<Is...>) {
  return {&read_field_value<Obj, Fields, Is>...};
}

template <class Obj, class Fields, size_t... Is>
constexpr std::array<ResetFn, sizeof...(Is)> reset_field_table(std::index_sequence<Is...>) {
  return {reset_of<Obj, Fields, Is>()...};
}

template <class Obj, class Fields>
inline constexpr auto text_fields = text_field_table<Obj, Fields>(std::make_index_sequence<field_count<Fields>>{});
template <class Obj, class Fields>
inline constexpr auto value_fields = value_field_table<Obj, Fields>(std::make_index_sequence<field_count<Fields>>{});
template <class Obj, class Fields>
inline constexpr auto reset_fields = reset_field_table<Obj, Fields>(std::make_index_sequence<field_count<Fields>>{});

// A field set seen through FieldLoop, with the rules of its fields, and room to mark the fields
// an object held.
template <class Obj, class Fields>
struct FieldLoopOf {
  static constexpr size_t N = field_count<Fields>;
  std::array<FieldRule, N> rules;
  std::array<bool, N + 1> seen{};
  FieldLoop loop;

  explicit FieldLoopOf(const FieldSet<Obj, Fields>& fs) {
    size_t k = 0;
    std::apply([&](const auto&... f) { ((rules[k++] = FieldRule{f.is_never_read, f.is_defaulted}), ...); },
               fs.fields);
    loop.names = fs.names;
    loop.read_names = fs.read_names;
    loop.expecting = fs.expecting;
    loop.closed = fs.closed;
    loop.defaults = fs.defaults;
    loop.object_only = fs.object_only;
    loop.rules = rules.data();
    loop.reset = reset_fields<Obj, Fields>.data();
    loop.fields = &fs.fields;
  }
  FieldLoopOf(const FieldLoopOf&) = delete;
  FieldLoopOf& operator=(const FieldLoopOf&) = delete;
};

// Reads the fields of an object whose '{' is next. `skip_key` (a tag) is passed over.
template <class Obj, class Fields>
void read_fields_text(TextReader& r, Obj& obj, const FieldSet<Obj, Fields>& fs,
                      std::string_view skip_key = {}) {
  FieldLoopOf<Obj, Fields> l(fs);
  fields::read_object_text(r, &obj, l.loop, text_fields<Obj, Fields>.data(), l.seen.data(), skip_key);
}

// Reads the fields from the elements of an open array (`first`: whether none was taken yet);
// returns the elements taken.
template <class Obj, class Fields>
size_t read_positional_elements(TextReader& r, Obj& obj, const FieldSet<Obj, Fields>& fs,
                                bool& first) {
  FieldLoopOf<Obj, Fields> l(fs);
  return fields::read_positional_elements(r, &obj, l.loop, text_fields<Obj, Fields>.data(), first);
}

// A record or struct variant from text: an object, or an array in declaration order.
template <class Obj, class Fields>
void read_struct_text(TextReader& r, Obj& obj, const FieldSet<Obj, Fields>& fs,
                      std::string_view skip_key = {}) {
  FieldLoopOf<Obj, Fields> l(fs);
  fields::read_struct_text(r, &obj, l.loop, text_fields<Obj, Fields>.data(), l.seen.data(), skip_key);
}

template <class Obj, class Fields>
void read_fields_value(const Object& o, Obj& obj, const FieldSet<Obj, Fields>& fs,
                       std::string_view skip_key = {}) {
  FieldLoopOf<Obj, Fields> l(fs);
  fields::read_object_value(o, &obj, l.loop, value_fields<Obj, Fields>.data(), l.seen.data(), skip_key);
}

// Fields from the elements of a parsed array, starting at `from`; returns the elements taken.
template <class Obj, class Fields>
size_t read_positional_value(const Array& a, size_t from, Obj& obj,
                             const FieldSet<Obj, Fields>& fs) {
  FieldLoopOf<Obj, Fields> l(fs);
  return fields::read_positional_value(a, from, &obj, l.loop, value_fields<Obj, Fields>.data());
}

template <class Obj, class Fields>
void read_struct_value(const Value& v, Obj& obj, const FieldSet<Obj, Fields>& fs,
                       std::string_view skip_key = {}) {
  FieldLoopOf<Obj, Fields> l(fs);
  fields::read_struct_value(v, &obj, l.loop, value_fields<Obj, Fields>.data(), l.seen.data(), skip_key);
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
  return {d.fields,
          d.names,
          d.read_names,
          d.expecting,
          d.options.closed,
          d.options.defaults,
          d.options.object_only};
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

template <class Desc>
bool accepts_index_tag(const Desc& d) {
  return d.options.index_tags || BufferedScope::inside();
}

// Reads the tag of a tagged enum (internal, or adjacent in object form): a variant name, or,
// where `accepts_index_tag`, the variant's index as a non-negative integer. Returns the
// variant's index.
template <class Desc>
int read_variant_tag_text(TextReader& r, const Desc& d) {
  int c = r.peek_ws();
  if (c == '"') return read_variant_name_text(r, d);
  if (c >= '0' && c <= '9' && accepts_index_tag(d)) {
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
  if (v.kind() == Value::Kind::U64 && accepts_index_tag(d)) {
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

// The variant an object at the reader names with `tag` as its first key; -1 when its first key is
// another or anything fails. Leaves the reader anywhere: the caller rewinds.
template <class Desc>
int front_internal_tag(TextReader& r, const Desc& d, std::string_view tag) {
  try {
    r.eat();
    if (r.peek_ws() != '"') return -1;
    std::string scratch;
    if (r.parse_string(scratch) != tag) return -1;
    r.colon();
    return read_variant_tag_text(r, d);
  } catch (const Error&) {
    return -1;
  }
}

// The number of keys of the object at the reader, checking its syntax; leaves the reader where
// it was.
inline size_t object_key_count(TextReader& r) {
  const char* start = r.pos();
  size_t count = 0;
  in_object(r, [&] {
    bool first = true;
    std::string scratch;
    std::string_view key;
    while (r.next_key(first, key, scratch)) {
      r.colon();
      r.skip_value();
      ++count;
    }
    r.end_object();
  });
  r.rewind(start);
  return count;
}

}  // namespace detail

}  // namespace vesk::core::json
