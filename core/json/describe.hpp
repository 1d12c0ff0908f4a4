// Declarations of records and enums: each type is described once, beside its struct, and that one
// description drives reading (from text and from a parsed value), writing (compact and indented)
// and the type registrations of the front end's bindings.
//
//   struct LineCounts { uint32_t added = 0; uint32_t removed = 0; };
//   VESK_JSON_RECORD(LineCounts, .module("vesk_core::changes").doc(" Lines added and removed.")
//       .fields(VESK_FIELD(added), VESK_FIELD(removed)))
//
// The macro defines `vesk_json_describe(const T*)` in the type's own namespace, found by
// argument-dependent lookup; the description is built once, on first use.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#if !defined(__clang__)
#include <source_location>
#endif
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/json/type_desc.hpp"

namespace vesk::core::json {

// How declared names become JSON names.
enum class Rename : uint8_t {
  Camel,           // fields: drop underscores, upper-case the next letter; variants: lower-case the first letter
  Snake,           // fields as declared (snake_case); variants: Foo_Bar style is not used
  Lower,           // every letter lower-cased
  Upper,           // every letter upper-cased
  Unchanged,       // the declared name as it is
  Kebab,           // fields: underscores become dashes; variants: words split at capitals, joined by dashes
  ScreamingSnake,  // variants: words split at capitals, upper-cased, joined by underscores
};

std::string rename_field(std::string_view declared, Rename rule);
std::string rename_variant(std::string_view declared, Rename rule);

// Facts shared by every described type. `place` is where the type's description is written,
// beside its declaration.
struct DeclarationPlace {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;
  // The place of the call that takes this default.
#if defined(__clang__)
  static constexpr DeclarationPlace here(const char* file = __builtin_FILE(),
                                         unsigned line = __builtin_LINE(),
                                         unsigned column = __builtin_COLUMN()) {
    return {file, line, column};
  }
#else
  static constexpr DeclarationPlace here(std::source_location at = std::source_location::current()) {
    return {at.file_name(), at.line(), at.column()};
  }
#endif
};

struct TypeInfo {
  std::string_view name;
  std::string_view module;
  std::string_view doc;
  DeclarationPlace place;
};

// Which values a field is left out for when written.
enum class SkipRule : uint8_t { Never, WhenNone, WhenEmpty, WhenFalse, Stated };

// ----- fields -----------------------------------------------------------------------------------

template <class Owner, class M>
struct FieldDesc {
  using owner_type = Owner;
  using member_type = M;

  M Owner::*member;
  std::string_view declared;
  std::string_view own_name;  // empty: the record's renaming rule decides
  std::string_view doc_text;
  // The type description stated at the field, in place of the one its declaration gives.
  TypeDesc (*stated_type)() = nullptr;
  bool is_defaulted = false;
  bool is_never_read = false;
  bool is_never_written = false;
  bool (*skip_when)(const M&) = nullptr;
  SkipRule skip_rule = SkipRule::Never;

  constexpr FieldDesc doc(std::string_view d) const { auto c = *this; c.doc_text = d; return c; }
  constexpr FieldDesc rename(std::string_view n) const { auto c = *this; c.own_name = n; return c; }
  // The key may be missing; the field then keeps the value of a default-constructed record.
  constexpr FieldDesc defaulted() const { auto c = *this; c.is_defaulted = true; return c; }
  constexpr FieldDesc never_read() const { auto c = *this; c.is_never_read = true; return c; }
  constexpr FieldDesc never_written() const { auto c = *this; c.is_never_written = true; return c; }
  constexpr FieldDesc stated(TypeDesc (*t)()) const {
    auto c = *this;
    c.stated_type = t;
    return c;
  }
  constexpr FieldDesc skip_if(bool (*pred)(const M&), SkipRule rule = SkipRule::Stated) const {
    auto c = *this;
    c.skip_when = pred;
    c.skip_rule = rule;
    return c;
  }
  FieldDesc skip_if_none() const {
    return skip_if([](const M& m) { return !m.has_value(); }, SkipRule::WhenNone);
  }
  FieldDesc skip_if_empty() const {
    return skip_if([](const M& m) { return m.empty(); }, SkipRule::WhenEmpty);
  }
  FieldDesc skip_if_false() const {
    return skip_if([](const M& m) { return !m; }, SkipRule::WhenFalse);
  }
};

template <class Owner, class M>
constexpr FieldDesc<Owner, M> field(std::string_view declared, M Owner::*member) {
  FieldDesc<Owner, M> f{};
  f.member = member;
  f.declared = declared;
  return f;
}

// ----- records ----------------------------------------------------------------------------------

struct RecordOptions {
  Rename rename = Rename::Camel;
  bool closed = false;
  bool defaults = false;
  bool transparent = false;
  // One field without a name of its own (C++ gives every member one): the record travels as it.
  bool unnamed = false;
  bool object_only = false;  // read from an object only (no positional array form)
};

template <class T, class... Fs>
struct RecordDesc {
  using type = T;
  static constexpr size_t size = sizeof...(Fs);
  TypeInfo info;
  RecordOptions options;
  std::tuple<Fs...> fields;
  std::array<std::string, sizeof...(Fs)> names;  // JSON names
  std::vector<std::string_view> read_names;      // names of the fields that are read, for failures
  std::string expecting;                          // "struct R"

  RecordDesc(TypeInfo i, RecordOptions o, std::tuple<Fs...> f)
      : info(i), options(o), fields(std::move(f)) {
    std::apply(
        [&](const auto&... fd) {
          size_t k = 0;
          ((names[k++] = fd.own_name.empty() ? rename_field(fd.declared, options.rename)
                                             : std::string(fd.own_name)),
           ...);
        },
        fields);
    size_t k = 0;
    std::apply([&](const auto&... fd) { ((fd.is_never_read ? void() : read_names.push_back(names[k]), ++k), ...); },
               fields);
    expecting = "struct " + std::string(info.name);
  }

  // The index of the field read under `key`, or -1.
  int find(std::string_view key) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i].size() == key.size() && names[i] == key && !never_read(i)) return static_cast<int>(i);
    }
    return -1;
  }
  bool never_read(size_t i) const {
    bool r = false;
    size_t k = 0;
    std::apply([&](const auto&... fd) { ((k++ == i ? (r = fd.is_never_read) : false), ...); }, fields);
    return r;
  }
};

template <class T>
struct RecordBuilder {
  TypeInfo info;
  RecordOptions options;

  explicit RecordBuilder(std::string_view name,
                         DeclarationPlace place = DeclarationPlace::here()) {
    info.name = name;
    info.place = place;
  }
  RecordBuilder module(std::string_view m) const { auto c = *this; c.info.module = m; return c; }
  RecordBuilder doc(std::string_view d) const { auto c = *this; c.info.doc = d; return c; }
  RecordBuilder rename(Rename r) const { auto c = *this; c.options.rename = r; return c; }
  // The record's own name where it differs from the C++ type's (failure texts say "struct <name>").
  RecordBuilder name(std::string_view n) const { auto c = *this; c.info.name = n; return c; }
  RecordBuilder closed() const { auto c = *this; c.options.closed = true; return c; }
  RecordBuilder defaults() const { auto c = *this; c.options.defaults = true; return c; }
  RecordBuilder transparent() const { auto c = *this; c.options.transparent = true; return c; }
  RecordBuilder unnamed() const { auto c = *this; c.options.unnamed = true; return c; }
  RecordBuilder object_only() const { auto c = *this; c.options.object_only = true; return c; }
  template <class... Fs>
  RecordDesc<T, Fs...> fields(Fs... fs) const {
    static_assert((std::is_same_v<typename Fs::owner_type, T> && ...),
                  "every field must belong to the record");
    return RecordDesc<T, Fs...>(info, options, std::tuple<Fs...>(fs...));
  }
};

// ----- unit-only enums (C++ enum class) ---------------------------------------------------------

template <class E>
struct UnitVariant {
  E value;
  std::string_view declared;
  std::string_view own_name;
  std::string_view doc_text;
  UnitVariant doc(std::string_view d) const { auto c = *this; c.doc_text = d; return c; }
  UnitVariant rename(std::string_view n) const { auto c = *this; c.own_name = n; return c; }
};

template <class E>
UnitVariant<E> unit_variant(std::string_view declared, E value) {
  return UnitVariant<E>{value, declared, {}, {}};
}

struct EnumOptions {
  Rename rename = Rename::Camel;        // variant names
  // Fields of struct variants: camelCase unless given; the bindings record the rule only when it
  // is given. A flag, not an optional: GCC 12 takes a copied optional enum for uninitialised.
  Rename field_rename = Rename::Camel;
  bool field_rename_given = false;
  std::string_view tag;                 // internal (or adjacent with content)
  std::string_view content;             // adjacent
  bool untagged = false;
  // Adjacent: a struct variant's content is an object only (no positional array form).
  // Internal: the whole value is an object only (no array with the tag first).
  bool object_contents = false;
  // Internal or adjacent: the tag may give the variant's index in place of its name, wherever
  // the enum is read (elsewhere only inside a value taken whole first, see `BufferedScope`).
  bool index_tags = false;
  // Adjacent: a key other than the tag and the content is refused.
  bool closed = false;
  // Unit-only: read from the variant's name alone, a JSON string; the {"Name": null} form is
  // refused.
  bool names_only = false;
};

// How an enum with data names its variant: {"V": content} (external), {"tag": "V", ...fields}
// (internal), {"tag": "V", "content": ...} (adjacent), or not at all (untagged). It is part of the
// description's type, so that reading and writing compile the one form the enum uses.
enum class TagForm : uint8_t { External, Internal, Adjacent, Untagged };

// The form that `.tag()`, `.content()` and `.untagged()` select, in whatever order they are given.
constexpr TagForm tag_form(bool tagged, bool with_content, bool untagged) {
  if (untagged) return TagForm::Untagged;
  if (!tagged) return TagForm::External;
  return with_content ? TagForm::Adjacent : TagForm::Internal;
}

template <class E>
struct UnitEnumDesc {
  using type = E;
  TypeInfo info;
  EnumOptions options;
  std::vector<UnitVariant<E>> variants;
  std::vector<std::string> names;
  std::vector<std::string_view> name_views;
  std::string expecting;

  UnitEnumDesc(TypeInfo i, EnumOptions o, std::vector<UnitVariant<E>> v)
      : info(i), options(o), variants(std::move(v)) {
    for (const auto& u : variants) {
      names.push_back(u.own_name.empty() ? rename_variant(u.declared, options.rename)
                                         : std::string(u.own_name));
    }
    for (const auto& n : names) name_views.push_back(n);
    expecting = "enum " + std::string(info.name);
  }
  int find(std::string_view name) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
  int index_of(E value) const {
    for (size_t i = 0; i < variants.size(); ++i) {
      if (variants[i].value == value) return static_cast<int>(i);
    }
    return -1;
  }
};

// ----- enums with data (a struct deriving from std::variant) ------------------------------------

// The std::variant that an enum type derives from:
//   struct Phase : std::variant<Idle, Failed> { using variant::variant; };
template <class... Ts>
std::variant<Ts...> variant_base_of(const std::variant<Ts...>&);
template <class T>
using variant_base_t = decltype(variant_base_of(std::declval<const T&>()));

enum class VariantKind : uint8_t { Unit, Newtype, Tuple, Struct };

template <class Alt, class... Fs>
struct AltDesc {
  using alt_type = Alt;
  VariantKind kind;
  std::string_view declared;
  std::string_view own_name;
  std::string_view doc_text;
  std::tuple<Fs...> fields;  // struct variants only
  bool is_closed;            // struct variants: a key that names none of the fields is refused

  AltDesc doc(std::string_view d) const { auto c = *this; c.doc_text = d; return c; }
  AltDesc rename(std::string_view n) const { auto c = *this; c.own_name = n; return c; }
  AltDesc closed() const { auto c = *this; c.is_closed = true; return c; }
};

template <class Alt>
AltDesc<Alt> unit(std::string_view declared) {
  return AltDesc<Alt>{VariantKind::Unit, declared, {}, {}, {}, false};
}
template <class Alt>
AltDesc<Alt> newtype(std::string_view declared) {
  return AltDesc<Alt>{VariantKind::Newtype, declared, {}, {}, {}, false};
}
template <class Alt>
AltDesc<Alt> tuple(std::string_view declared) {
  return AltDesc<Alt>{VariantKind::Tuple, declared, {}, {}, {}, false};
}
template <class Alt, class... Fs>
AltDesc<Alt, Fs...> structv(std::string_view declared, Fs... fs) {
  static_assert((std::is_same_v<typename Fs::owner_type, Alt> && ...),
                "every field must belong to the variant's struct");
  return AltDesc<Alt, Fs...>{VariantKind::Struct, declared, {}, {}, std::tuple<Fs...>(fs...), false};
}

// The last component of a qualified name: "request::Create" -> "Create".
constexpr std::string_view last_name(std::string_view qualified) {
  const auto colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The JSON names of a struct variant's fields, and what failures inside it expect.
struct AltNames {
  std::string name;
  std::vector<std::string> field_names;
  std::vector<std::string_view> read_names;
  std::string expecting;         // "struct variant E::V" / "tuple variant E::V"
  std::string qualified;         // "E::V"
};

template <class V, TagForm Form, class... Alts>
struct VariantEnumDesc {
  using type = V;
  static constexpr size_t size = sizeof...(Alts);
  static constexpr TagForm form = Form;
  TypeInfo info;
  EnumOptions options;
  std::tuple<Alts...> alts;
  std::array<AltNames, sizeof...(Alts)> alt_names;
  std::vector<std::string_view> name_views;
  std::string expecting;

  VariantEnumDesc(TypeInfo i, EnumOptions o, std::tuple<Alts...> a)
      : info(i), options(o), alts(std::move(a)) {
    size_t k = 0;
    std::apply([&](const auto&... alt) { (fill(alt_names[k++], alt), ...); }, alts);
    for (const auto& n : alt_names) name_views.push_back(n.name);
    expecting = "enum " + std::string(info.name);
  }
  int find(std::string_view name) const {
    for (size_t i = 0; i < alt_names.size(); ++i) {
      if (alt_names[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  template <class A>
  void fill(AltNames& n, const A& alt) {
    n.name = alt.own_name.empty() ? rename_variant(alt.declared, options.rename)
                                  : std::string(alt.own_name);
    std::apply(
        [&](const auto&... fd) {
          ((n.field_names.push_back(
               fd.own_name.empty()
                   ? rename_field(fd.declared, options.field_rename)
                   : std::string(fd.own_name))),
           ...);
        },
        alt.fields);
    size_t k = 0;
    std::apply([&](const auto&... fd) {
      ((fd.is_never_read ? void() : n.read_names.push_back(n.field_names[k]), ++k), ...);
    }, alt.fields);
    std::string kind = alt.kind == VariantKind::Tuple ? "tuple variant " : "struct variant ";
    n.qualified = std::string(info.name) + "::" + std::string(alt.declared);
    n.expecting = kind + n.qualified;
  }
};

// The builder's flags record which of `.tag()`, `.content()` and `.untagged()` were given.
template <class T, bool Tagged = false, bool WithContent = false, bool Untagged = false>
struct EnumBuilder {
  TypeInfo info;
  EnumOptions options;

  explicit EnumBuilder(std::string_view name,
                       DeclarationPlace place = DeclarationPlace::here()) {
    info.name = name;
    info.place = place;
  }
  EnumBuilder(TypeInfo i, EnumOptions o) : info(i), options(o) {}
  EnumBuilder module(std::string_view m) const { auto c = *this; c.info.module = m; return c; }
  EnumBuilder doc(std::string_view d) const { auto c = *this; c.info.doc = d; return c; }
  EnumBuilder rename(Rename r) const { auto c = *this; c.options.rename = r; return c; }
  EnumBuilder field_rename(Rename r) const {
    auto c = *this;
    c.options.field_rename = r;
    c.options.field_rename_given = true;
    return c;
  }
  EnumBuilder<T, true, WithContent, Untagged> tag(std::string_view t) const {
    auto o = options;
    o.tag = t;
    return {info, o};
  }
  EnumBuilder<T, Tagged, true, Untagged> content(std::string_view t) const {
    auto o = options;
    o.content = t;
    return {info, o};
  }
  EnumBuilder<T, Tagged, WithContent, true> untagged() const {
    auto o = options;
    o.untagged = true;
    return {info, o};
  }
  EnumBuilder object_contents() const { auto c = *this; c.options.object_contents = true; return c; }
  EnumBuilder index_tags() const { auto c = *this; c.options.index_tags = true; return c; }
  EnumBuilder closed() const { auto c = *this; c.options.closed = true; return c; }
  EnumBuilder names_only() const { auto c = *this; c.options.names_only = true; return c; }

  // Unit-only enum class.
  template <class... Us>
  UnitEnumDesc<T> variants(UnitVariant<T> first, Us... rest) const
    requires std::is_enum_v<T>
  {
    return UnitEnumDesc<T>(info, options, std::vector<UnitVariant<T>>{first, rest...});
  }
  // std::variant-based enum: one description per alternative, in order.
  template <class... Alts>
  VariantEnumDesc<T, tag_form(Tagged, WithContent, Untagged), Alts...> variants(Alts... alts) const
    requires(!std::is_enum_v<T>)
  {
    using Base = variant_base_t<T>;
    static_assert(std::variant_size_v<Base> == sizeof...(Alts),
                  "describe every alternative of the variant, in order");
    check_alts<Base, 0, Alts...>();
    return VariantEnumDesc<T, tag_form(Tagged, WithContent, Untagged), Alts...>(
        info, options, std::tuple<Alts...>(alts...));
  }

 private:
  template <class Base, size_t I, class A, class... Rest>
  static constexpr void check_alts() {
    static_assert(std::is_same_v<std::variant_alternative_t<I, Base>, typename A::alt_type>,
                  "variant descriptions must follow the alternatives' order");
    if constexpr (sizeof...(Rest) > 0) check_alts<Base, I + 1, Rest...>();
  }
  template <class Base, size_t I>
  static constexpr void check_alts() {}
};

}  // namespace vesk::core::json

// A description is a function template, so that its builder is instantiated only in the units
// that read it (the codec's own unit, bindings), not in every unit including the type's header.
// `vesk_json_described` marks the type as described without instantiating anything.
#define VESK_JSON_RECORD(Type, ...)                                                     \
  [[maybe_unused]] constexpr bool vesk_json_described(const Type*) { return true; }    \
  template <std::same_as<Type> VeskDescribed>                                           \
  [[maybe_unused]] inline const auto& vesk_json_describe(const VeskDescribed*) {        \
    using Self [[maybe_unused]] = VeskDescribed;                                        \
    static const auto desc = ::vesk::core::json::RecordBuilder<Self>(#Type) __VA_ARGS__; \
    return desc;                                                                        \
  }

#define VESK_JSON_UNIT_ENUM(Type, ...)                                                 \
  [[maybe_unused]] constexpr bool vesk_json_described(const Type*) { return true; }   \
  template <std::same_as<Type> VeskDescribed>                                          \
  [[maybe_unused]] inline const auto& vesk_json_describe(const VeskDescribed*) {       \
    using Self [[maybe_unused]] = VeskDescribed;                                       \
    static const auto desc = ::vesk::core::json::EnumBuilder<Self>(#Type) __VA_ARGS__; \
    return desc;                                                                       \
  }

#define VESK_JSON_ENUM(Type, ...) VESK_JSON_UNIT_ENUM(Type, __VA_ARGS__)

#define VESK_FIELD(member) ::vesk::core::json::field(#member, &Self::member)
#define VESK_ALT_FIELD(Alt, member) ::vesk::core::json::field(#member, &Alt::member)
#define VESK_UNIT(name) ::vesk::core::json::unit_variant(#name, Self::name)

// Alternatives of a std::variant-based enum, named by their struct. Inside VESK_STRUCT_ALT,
// VESK_FIELD names the alternative's own members, so each field is written once:
//   VESK_STRUCT_ALT(request::Resize, VESK_FIELD(id), VESK_FIELD(cols).defaulted())
#define VESK_STRUCT_ALT(Alt, ...)                                                            \
  ([] {                                                                                      \
    using Self [[maybe_unused]] = Alt;                                                       \
    return ::vesk::core::json::structv<Alt>(::vesk::core::json::last_name(#Alt), __VA_ARGS__); \
  }())
#define VESK_UNIT_ALT(Alt) ::vesk::core::json::unit<Alt>(::vesk::core::json::last_name(#Alt))
#define VESK_NEWTYPE_ALT(Alt) ::vesk::core::json::newtype<Alt>(::vesk::core::json::last_name(#Alt))
