// Reading and writing described types: records (object and positional forms) and enums in
// their four tagging forms (external, internal, adjacent, untagged).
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
#include "core/json/codec_fields.hpp"

namespace vesk::core::json {

// ===== described types ===========================================================================

namespace detail {

template <class T, class... Fs>
void read_described(TextReader& r, T& out, const RecordDesc<T, Fs...>& d) {
  if constexpr (sizeof...(Fs) == 1) if (d.options.transparent || d.options.unnamed) {
    const auto& f = std::get<0>(d.fields);
    using M = typename std::decay_t<decltype(f)>::member_type;
    Codec<M>::read(r, out.*(f.member));
    return;
  }
  read_struct_text(r, out, record_fields<T>(d));
}

template <class T, class... Fs>
void read_described(const Value& v, T& out, const RecordDesc<T, Fs...>& d) {
  if constexpr (sizeof...(Fs) == 1) if (d.options.transparent || d.options.unnamed) {
    const auto& f = std::get<0>(d.fields);
    using M = typename std::decay_t<decltype(f)>::member_type;
    Codec<M>::read(v, out.*(f.member));
    return;
  }
  read_struct_value(v, out, record_fields<T>(d));
}

template <class T, class... Fs>
void write_described(Writer& w, const T& v, const RecordDesc<T, Fs...>& d) {
  if constexpr (sizeof...(Fs) == 1) if (d.options.transparent || d.options.unnamed) {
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
void read_described(const Value& v, E& out, const UnitEnumDesc<E>& d);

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
        index = read_variant_tag_text(r, d);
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
  } else if (d.options.names_only) {
    throw r.invalid_type(d.expecting);
  } else if (BufferedScope::inside()) {
    // Inside a value taken whole, the value's own rules: a map with a single key, null or an
    // empty object under it; anything else is neither a string nor such a map.
    read_described(r.parse_value(), out, d);
    return;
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
      refuse_repeated(v.as_object(), d.options.tag);
      index = read_variant_tag_value(*t, d);
    } else if (v.is_array()) {
      const Array& a = v.as_array();
      if (a.empty()) fail(text::missing_field(d.options.tag));
      index = read_variant_tag_value(a[0], d);
      if (a.size() > 1) fail(text::invalid_length(a.size() - 1, elements_in_sequence(0)));
    } else {
      fail(text::invalid_type(unexpected_of(v), "internally tagged enum " + std::string(d.info.name)));
    }
  } else if (v.is_string()) {
    index = read_variant_name_value(v, d);
  } else if (d.options.names_only) {
    fail(text::invalid_type(unexpected_of(v), d.expecting));
  } else if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.size() != 1) fail(text::invalid_value("map", "map with a single key"));
    index = d.find(o.begin()->first);
    if (index < 0) fail(text::unknown_variant(o.begin()->first, d.name_views));
    read_unit_variant_value(o.begin()->second);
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
  return {a.fields, n.field_names, n.read_names, n.expecting, a.is_closed, false, false};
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
    case VariantKind::Unit:
      // Under a name key, a taken value holds an empty object alike for a unit.
      if (Desc::form == TagForm::External && BufferedScope::inside() && r.peek_ws() == '{') {
        read_unit_variant_value(r.parse_value());
      } else {
        read_unit_text(r);
      }
      break;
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
    case VariantKind::Struct:
      if (d.options.object_contents && r.peek_ws() != '{') throw r.invalid_type(names.expecting);
      read_struct_text(r, slot, alt_fields(alt, names));
      break;
  }
}

// The content of variant I, from a parsed value: a unit variant's content is null or an empty
// object.
template <class V, class Desc, size_t I>
void read_alt_content_value(const Value& v, V& out, const Desc& d) {
  const auto& alt = std::get<I>(d.alts);
  const AltNames& names = d.alt_names[I];
  using Alt = typename std::decay_t<decltype(alt)>::alt_type;
  auto& slot = emplace_alt<V, Desc, I>(out);
  switch (alt.kind) {
    case VariantKind::Unit: read_unit_variant_value(v); break;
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
      if (!v.is_object())
        fail(text::invalid_type(unexpected_of(v),
                                d.options.object_contents ? names.expecting : "struct variant"));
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
    if (!positional) {
      r.skip_value();
      return;
    }
    size_t extra = 0;
    while (r.next_element(first)) {
      r.skip_value();
      ++extra;
    }
    if (extra) fail(text::invalid_length(extra, elements_in_sequence(0)));
    return;
  }
  if constexpr (Described<Alt>) {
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
  if (alt.kind == VariantKind::Unit) {
    if (v.is_array() && v.as_array().size() > from)
      fail(text::invalid_length(v.as_array().size() - from, elements_in_sequence(0)));
    return;
  }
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
  if constexpr (Described<Alt>) {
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
  // Untagged, a unit variant is null alone, as from text: an empty object does not match it.
  if (alt.kind == VariantKind::Unit) read_unit_value(v);
  read_alt_content_value<V, Desc, I>(v, out, d);
}

// Per-alternative tables, one per reading path. Each is built only where the enum's form reads
// through it, so an enum compiles the readers of its own form alone.
template <class V, class Desc, size_t... Is>
const auto& content_text_table(std::index_sequence<Is...>) {
  static constexpr std::array<void (*)(TextReader&, V&, const Desc&), sizeof...(Is)> table{
      &read_alt_content_text<V, Desc, Is>...};
  return table;
}

template <class V, class Desc, size_t... Is>
const auto& content_value_table(std::index_sequence<Is...>) {
  static constexpr std::array<void (*)(const Value&, V&, const Desc&), sizeof...(Is)> table{
      &read_alt_content_value<V, Desc, Is>...};
  return table;
}

template <class V, class Desc, size_t... Is>
const auto& internal_text_table(std::index_sequence<Is...>) {
  static constexpr std::array<void (*)(TextReader&, V&, const Desc&, bool, bool&), sizeof...(Is)>
      table{&read_alt_internal_text<V, Desc, Is>...};
  return table;
}

template <class V, class Desc, size_t... Is>
const auto& internal_value_table(std::index_sequence<Is...>) {
  static constexpr std::array<void (*)(const Value&, size_t, V&, const Desc&), sizeof...(Is)>
      table{&read_alt_internal_value<V, Desc, Is>...};
  return table;
}

template <class V, class Desc, size_t... Is>
const auto& untagged_text_table(std::index_sequence<Is...>) {
  static constexpr std::array<void (*)(TextReader&, V&, const Desc&), sizeof...(Is)> table{
      &read_alt_untagged_text<V, Desc, Is>...};
  return table;
}

template <class V, class Desc, size_t... Is>
const auto& untagged_value_table(std::index_sequence<Is...>) {
  static constexpr std::array<void (*)(const Value&, V&, const Desc&), sizeof...(Is)> table{
      &read_alt_untagged_value<V, Desc, Is>...};
  return table;
}

template <class V, class Desc, size_t I>
void emplace_alt_default(V& out) {
  emplace_alt<V, Desc, I>(out);
}

template <class V, class Desc, size_t... Is>
const auto& emplace_table(std::index_sequence<Is...>) {
  static constexpr std::array<void (*)(V&), sizeof...(Is)> table{
      &emplace_alt_default<V, Desc, Is>...};
  return table;
}

template <class V, TagForm F, class... Alts>
VariantKind kind_of(const VariantEnumDesc<V, F, Alts...>& d, size_t index) {
  VariantKind kind = VariantKind::Unit;
  size_t k = 0;
  std::apply([&](const auto&... a) { ((k++ == index ? (kind = a.kind) : kind), ...); }, d.alts);
  return kind;
}

// A unit variant: its content is null, so it is the alternative default-constructed.
template <class V, TagForm F, class... Alts>
void emplace_unit(V& out, const VariantEnumDesc<V, F, Alts...>&, size_t index) {
  using Desc = VariantEnumDesc<V, F, Alts...>;
  emplace_table<V, Desc>(std::index_sequence_for<Alts...>{})[index](out);
}

// The content key of an adjacently tagged enum: a unit variant's content must be null.
template <class V, TagForm F, class... Alts>
void read_adjacent_content_text(TextReader& r, V& out, const VariantEnumDesc<V, F, Alts...>& d,
                                size_t index) {
  using Desc = VariantEnumDesc<V, F, Alts...>;
  if (kind_of(d, index) == VariantKind::Unit) {
    if (r.peek_ws() != 'n') throw r.invalid_type("unit variant " + d.alt_names[index].qualified);
    r.parse_ident("null");
    emplace_unit(out, d, index);
    return;
  }
  content_text_table<V, Desc>(std::index_sequence_for<Alts...>{})[index](r, out, d);
}

template <class V, TagForm F, class... Alts>
void read_adjacent_content_value(const Value& v, V& out, const VariantEnumDesc<V, F, Alts...>& d,
                                 size_t index) {
  using Desc = VariantEnumDesc<V, F, Alts...>;
  if (kind_of(d, index) == VariantKind::Unit) {
    if (!v.is_null())
      fail(text::invalid_type(unexpected_of(v), "unit variant " + d.alt_names[index].qualified));
    emplace_unit(out, d, index);
    return;
  }
  content_value_table<V, Desc>(std::index_sequence_for<Alts...>{})[index](v, out, d);
}

// The refusal of a key that is neither the tag nor the content of a closed adjacent enum.
inline std::string adjacent_unknown_key(std::string_view key, std::string_view tag,
                                        std::string_view content) {
  return text::invalid_value(text::unexpected_str(key),
                             text::debug_quoted(tag) + " or " + text::debug_quoted(content));
}

// The tag of an adjacently tagged enum in object form: as `read_variant_tag_text`, or an object
// whose only key names the variant and holds null.
template <class Desc>
int read_adjacent_tag_text(TextReader& r, const Desc& d) {
  if (r.peek_ws() != '{') return read_variant_tag_text(r, d);
  r.enter();
  r.eat();
  int index;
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
  return index;
}

// The same, from a parsed value.
template <class Desc>
int read_adjacent_tag_value(const Value& v, const Desc& d) {
  if (!v.is_object()) return read_variant_tag_value(v, d);
  const Object& o = v.as_object();
  if (o.size() != 1) fail(text::invalid_value("map", "map with a single key"));
  int index = d.find(o.begin()->first);
  if (index < 0) fail(text::unknown_variant(o.begin()->first, d.name_views));
  read_unit_value(o.begin()->second);
  return index;
}

template <class V, TagForm F, class... Alts>
void read_described(TextReader& r, V& out, const VariantEnumDesc<V, F, Alts...>& d) {
  using Desc = VariantEnumDesc<V, F, Alts...>;
  constexpr auto alts = std::index_sequence_for<Alts...>{};
  const std::string enum_name(d.info.name);
  if constexpr (F == TagForm::Untagged) {
    const auto& table = untagged_text_table<V, Desc>(alts);
    r.peek_ws();
    const char* start = r.pos();
    r.skip_value();
    const char* end = r.pos();
    BufferedScope taken;
    for (size_t i = 0; i < sizeof...(Alts); ++i) {
      r.rewind(start);
      try {
        table[i](r, out, d);
        return;
      } catch (const Error&) {
      }
    }
    r.rewind(end);
    fail("data did not match any variant of untagged enum " + enum_name);
  } else if constexpr (F == TagForm::Internal) {
    const auto& table = internal_text_table<V, Desc>(alts);
    int c = r.peek_ws();
    if (c == '{') {
      // With the tag in front (as writers put it) the variant is read at once, without a first
      // pass over the whole object for its tag, which a long string makes cost as much as the
      // read. Such a read that fails, or passes over the tag more than once, is done again the
      // long way, which gives every failure its text and place.
      const char* start = r.pos();
      if (const int front = front_internal_tag(r, d, d.options.tag); front >= 0) {
        r.rewind(start);
        try {
          SkippedKeyCount skipped;
          bool first = true;
          BufferedScope taken;
          table[static_cast<size_t>(front)](r, out, d, false, first);
          if (skipped.count() == 1) return;
        } catch (const Error&) {
        }
      }
      r.rewind(start);
      int index = scan_internal_tag(r, d, d.options.tag);
      bool first = true;
      BufferedScope taken;
      table[static_cast<size_t>(index)](r, out, d, false, first);
    } else if (c == '[' && !d.options.object_contents) {
      in_array(r, [&] {
        bool first = true;
        if (!r.next_element(first)) fail(text::missing_field(d.options.tag));
        int index = read_variant_tag_text(r, d);
        BufferedScope taken;
        table[static_cast<size_t>(index)](r, out, d, true, first);
        r.end_array();
      });
    } else {
      throw r.invalid_type("internally tagged enum " + enum_name);
    }
  } else if constexpr (F == TagForm::Adjacent) {
    // Find the tag first, then read the content where it stands: at once when the tag came
    // before it (as this writer puts them), else in a second pass.
    std::string_view tag = d.options.tag;
    std::string_view content = d.options.content;
    int c = r.peek_ws();
    if (c == '{') {
      const char* start = r.pos();
      int index = -1;
      bool content_read = false;
      bool content_first = false;
      in_object(r, [&] {
        bool first = true;
        bool seen_content = false;
        std::string scratch;
        std::string_view key;
        while (r.next_key(first, key, scratch)) {
          if (key == tag) {
            if (index >= 0) fail(text::duplicate_field(tag));
            r.colon();
            index = read_adjacent_tag_text(r, d);
          } else if (key == content) {
            if (seen_content) fail(text::duplicate_field(content));
            seen_content = true;
            content_first = index < 0;
            r.colon();
            if (index >= 0) {
              read_adjacent_content_text(r, out, d, static_cast<size_t>(index));
              content_read = true;
            } else {
              r.skip_value();
            }
          } else {
            if (d.options.closed) fail(adjacent_unknown_key(key, tag, content));
            r.colon();
            r.skip_value();
          }
        }
        if (index < 0) fail(text::missing_field(tag));
        if (!seen_content) {
          if (kind_of(d, static_cast<size_t>(index)) != VariantKind::Unit) fail(text::missing_field(content));
          emplace_unit(out, d, static_cast<size_t>(index));
        }
        r.end_object();
      });
      if (content_read) return;
      const char* end = r.pos();
      r.rewind(start);
      std::optional<BufferedScope> taken;
      if (content_first) taken.emplace();
      in_object(r, [&] {
        bool first = true;
        std::string scratch;
        std::string_view key;
        while (r.next_key(first, key, scratch)) {
          r.colon();
          if (key == content) {
            read_adjacent_content_text(r, out, d, static_cast<size_t>(index));
          } else {
            r.skip_value();
          }
        }
        r.end_object();
      });
      r.rewind(end);
    } else if (c == '[') {
      in_array(r, [&] {
        bool first = true;
        if (!r.next_element(first))
          fail(text::invalid_length(0, "adjacently tagged enum " + enum_name));
        int index = read_variant_name_text(r, d);
        if (!r.next_element(first))
          fail(text::invalid_length(1, "adjacently tagged enum " + enum_name));
        read_adjacent_content_text(r, out, d, static_cast<size_t>(index));
        r.end_array();
      });
    } else {
      throw r.invalid_type("adjacently tagged enum " + enum_name);
    }
  } else {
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
    const bool taken = BufferedScope::inside();
    if (c == '{') {
      if (taken && object_key_count(r) != 1) fail(text::invalid_value("map", "map with a single key"));
      r.enter();
      r.eat();
      try {
        int index = read_variant_name_text(r, d);
        r.colon();
        content_text_table<V, Desc>(alts)[static_cast<size_t>(index)](r, out, d);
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
    if (taken && c != -1) throw r.invalid_type("string or map");
    throw r.expected_value_error();
  }
}

template <class V, TagForm F, class... Alts>
void read_described(const Value& v, V& out, const VariantEnumDesc<V, F, Alts...>& d) {
  using Desc = VariantEnumDesc<V, F, Alts...>;
  constexpr auto alts = std::index_sequence_for<Alts...>{};
  const std::string enum_name(d.info.name);
  if constexpr (F == TagForm::Untagged) {
    const auto& table = untagged_value_table<V, Desc>(alts);
    BufferedScope taken;
    for (size_t i = 0; i < sizeof...(Alts); ++i) {
      try {
        table[i](v, out, d);
        return;
      } catch (const Error&) {
      }
    }
    fail("data did not match any variant of untagged enum " + enum_name);
  } else if constexpr (F == TagForm::Internal) {
    int index;
    size_t from = 0;
    if (v.is_object()) {
      const Value* tag = v.get(d.options.tag);
      if (!tag) fail(text::missing_field(d.options.tag));
      refuse_repeated(v.as_object(), d.options.tag);
      index = read_variant_tag_value(*tag, d);
    } else if (v.is_array() && !d.options.object_contents) {
      const Array& a = v.as_array();
      if (a.empty()) fail(text::missing_field(d.options.tag));
      index = read_variant_tag_value(a[0], d);
      from = 1;
    } else {
      fail(text::invalid_type(unexpected_of(v), "internally tagged enum " + enum_name));
    }
    BufferedScope taken;
    internal_value_table<V, Desc>(alts)[static_cast<size_t>(index)](v, from, out, d);
  } else if constexpr (F == TagForm::Adjacent) {
    std::string_view tag = d.options.tag;
    std::string_view content = d.options.content;
    if (v.is_object()) {
      if (d.options.closed) {
        for (const auto& [key, entry] : v.as_object()) {
          if (key != tag && key != content) fail(adjacent_unknown_key(key, tag, content));
        }
      }
      const Value* tv = v.get(tag);
      if (!tv) fail(text::missing_field(tag));
      refuse_repeated(v.as_object(), tag);
      int index = read_adjacent_tag_value(*tv, d);
      const Value* cv = v.get(content);
      if (cv) refuse_repeated(v.as_object(), content);
      if (!cv) {
        if (kind_of(d, static_cast<size_t>(index)) != VariantKind::Unit) fail(text::missing_field(content));
        emplace_unit(out, d, static_cast<size_t>(index));
        return;
      }
      // Content that stands before the tag is taken whole before the variant is known.
      std::optional<BufferedScope> taken;
      for (const auto& [key, entry] : v.as_object()) {
        if (key == tag) break;
        if (key == content) {
          taken.emplace();
          break;
        }
      }
      read_adjacent_content_value(*cv, out, d, static_cast<size_t>(index));
    } else if (v.is_array()) {
      const Array& a = v.as_array();
      if (a.empty()) fail(text::invalid_length(0, "adjacently tagged enum " + enum_name));
      int index = read_variant_name_value(a[0], d);
      if (a.size() < 2) fail(text::invalid_length(1, "adjacently tagged enum " + enum_name));
      read_adjacent_content_value(a[1], out, d, static_cast<size_t>(index));
      if (a.size() > 2) fail(text::invalid_length(a.size(), "fewer elements in array"));
    } else {
      fail(text::invalid_type(unexpected_of(v), "adjacently tagged enum " + enum_name));
    }
  } else {
    // External.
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
      content_value_table<V, Desc>(alts)[static_cast<size_t>(index)](o.begin()->second, out, d);
      return;
    }
    fail(text::invalid_type(unexpected_of(v), "string or map"));
  }
}

// The content of alternative I as the external, adjacent and untagged forms write it.
template <class Alt, class A>
void write_alt_content(Writer& w, const Alt& value, const A& alt, const AltNames& names) {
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
}

template <class V, class Desc, size_t I>
void write_alt(Writer& w, const V& v, const Desc& d) {
  const auto& alt = std::get<I>(d.alts);
  const AltNames& names = d.alt_names[I];
  using Alt = typename std::decay_t<decltype(alt)>::alt_type;
  const Alt& value = std::get<I>(static_cast<const variant_base_t<V>&>(v));
  if constexpr (Desc::form == TagForm::Untagged) {
    write_alt_content(w, value, alt, names);
  } else if constexpr (Desc::form == TagForm::Internal) {
    w.begin_object();
    w.key(d.options.tag);
    w.string(names.name);
    if (alt.kind == VariantKind::Struct) {
      write_fields(w, value, alt.fields, names.field_names);
    } else if (alt.kind == VariantKind::Newtype) {
      if constexpr (Described<Alt>) {
        const auto& rd = describe<Alt>();
        if constexpr (requires { rd.fields; }) write_fields(w, value, rd.fields, rd.names);
      }
    }
    w.end_object();
  } else if constexpr (Desc::form == TagForm::Adjacent) {
    w.begin_object();
    w.key(d.options.tag);
    w.string(names.name);
    if (alt.kind != VariantKind::Unit) {
      w.key(d.options.content);
      write_alt_content(w, value, alt, names);
    }
    w.end_object();
  } else if (alt.kind == VariantKind::Unit) {
    w.string(names.name);
  } else {
    w.begin_object();
    w.key(names.name);
    write_alt_content(w, value, alt, names);
    w.end_object();
  }
}

template <class V, class Desc, size_t... Is>
void write_variant(Writer& w, const V& v, const Desc& d, std::index_sequence<Is...>) {
  using Fn = void (*)(Writer&, const V&, const Desc&);
  static constexpr Fn table[] = {&write_alt<V, Desc, Is>...};
  table[static_cast<const variant_base_t<V>&>(v).index()](w, v, d);
}

template <class V, TagForm F, class... Alts>
void write_described(Writer& w, const V& v, const VariantEnumDesc<V, F, Alts...>& d) {
  write_variant(w, v, d, std::index_sequence_for<Alts...>{});
}

template <class V, TagForm F, class... Alts>
std::string expecting_of(const VariantEnumDesc<V, F, Alts...>& d) {
  return d.expecting;
}

}  // namespace detail

// The rules a described type's description implies. `Codec<T>` is this, unless the type's codec
// is declared extern (codec_extern.hpp): then this is instantiated once, in the type's source file.
template <class T>
struct DescribedCodec {
  static std::string expecting() { return detail::expecting_of(describe<T>()); }
  static void read(TextReader& r, T& out) { detail::read_described(r, out, describe<T>()); }
  static void read(const Value& v, T& out) { detail::read_described(v, out, describe<T>()); }
  static void write(Writer& w, const T& v) { detail::write_described(w, v, describe<T>()); }
};

template <class T>
struct Codec<T, std::enable_if_t<Described<T> && !ExternCodec<T>>> : DescribedCodec<T> {};

}  // namespace vesk::core::json
