// Type registrations for the front end's TypeScript bindings.
//
// A `TypeCollection` holds each registered type once, keyed by its full path (module path, two
// colons, name). Asking for a type's reference registers it first when it is missing, and with it
// every type its fields name. A registration records facts only: names, documentation, the type
// description of every field (type_desc.hpp) and the JSON rules. `render()`, the export step,
// writes the collection as TypeScript declarations from those facts.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/type_desc.hpp"

namespace vesk::core::json {

// The JSON rules recorded for one field.
struct FieldRules {
  bool defaulted = false;               // the key may be missing; the field then takes its default
  SkipRule left_out = SkipRule::Never;  // when the key is not written
  bool never_written = false;
  bool never_read = false;
  bool type_by_hand = false;  // the type description is the one stated at the field
  bool operator==(const FieldRules&) const = default;
};

struct FieldRegistration {
  std::string declared;  // as written in the declaration (snake_case)
  std::string json_name;
  TypeDesc type;
  std::string doc;
  FieldRules rules;
  // Flattened, inlined and optional by itself: no declaration sets them.
  bool flattened = false;
  bool inlined = false;
  bool optional_by_itself = false;
};

// The JSON rules recorded for a record or a variant set.
struct ContainerRules {
  // None on a record whose single field has no name: there is no key to rename.
  std::optional<Rename> rename_for_writing;
  std::optional<Rename> rename_for_reading;
  // Variant sets: the renaming of struct variants' fields, for writing and for reading.
  std::optional<Rename> field_rename_for_writing;
  std::optional<Rename> field_rename_for_reading;
  std::string tag;
  std::string content;
  bool untagged = false;  // variant sets with data: no tag at all
  bool record_default = false;
  bool transparent = false;
};

struct VariantRegistration {
  std::string declared;  // PascalCase, as written
  std::string json_name;
  std::string own_name;  // its own JSON name for writing and reading; empty: the set's rule
  std::string doc;
  VariantKind body = VariantKind::Unit;
  std::optional<TypeDesc> content;        // newtype and tuple variants
  std::vector<FieldRegistration> fields;  // struct variants only
};

struct SourcePlace {
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
};

struct Registration {
  // `None` until the definition builder has made a record or a variant set.
  enum class Kind : uint8_t { None, Record, VariantSet };
  std::string name;
  std::string module;
  std::string doc;
  SourcePlace place;
  Kind kind = Kind::None;
  // A record whose single field has no name: its field's names are empty.
  bool unnamed_field = false;
  ContainerRules rules;
  std::vector<FieldRegistration> fields;      // records only, never-written ones included
  std::vector<VariantRegistration> variants;  // variant sets only
  std::string full_path() const { return module + "::" + name; }
};

class TypeCollection {
 public:
  // The description of T, registering T (and what it names) when T is a described type, whose
  // description is then a reference to it.
  template <class T>
  TypeDesc ref();

  const std::vector<Registration>& registrations() const { return regs_; }
  const Registration* find(std::string_view full_path) const;

  // The export step. A description as a TypeScript type expression.
  std::string ts(const TypeDesc& d) const;
  // The TypeScript type expression of a registration's whole definition.
  std::string ts_definition(const Registration& reg) const;
  // The declarations of the collection, in registration order, each after a blank line; the module
  // that holds them adds its own header and imports.
  std::string render() const;

  // Used by the registration of described types. `finish` stops the process when the definition
  // builder made neither a record nor a variant set.
  bool begin(const std::string& key, Registration reg);
  void finish(const std::string& key, Registration reg);
  void use_json_value() { uses_json_value_ = true; }

 private:
  std::vector<Registration> regs_;
  std::unordered_map<std::string, size_t> index_;
  bool uses_json_value_ = false;
};

// Renders a doc text (lines joined by line feeds, each keeping its leading blank) as a comment.
std::string ts_doc_comment(std::string_view doc, std::string_view indent);
// A JSON name as a TypeScript property key (quoted when it is not an identifier).
std::string ts_key(std::string_view name);
std::string ts_string_literal(std::string_view s);

// The type description of a C++ type. A type of its own that crosses the boundary without a
// description of its own (a binary channel message) specialises it.
template <class T, class Enable = void>
struct TypeDescription;

template <>
struct TypeDescription<bool> {
  static TypeDesc of(TypeCollection&) { return TypeDesc::boolean(); }
};
template <class T>
struct TypeDescription<
    T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) ||
                        std::is_same_v<T, unsigned __int128> || std::is_same_v<T, __int128>>> {
  static TypeDesc of(TypeCollection&) {
    return TypeDesc::integer(static_cast<uint8_t>(sizeof(T) * 8),
                             std::is_same_v<T, __int128> || std::is_signed_v<T>);
  }
};
template <class T>
struct TypeDescription<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static TypeDesc of(TypeCollection&) {
    return TypeDesc::floating(static_cast<uint8_t>(sizeof(T) * 8));
  }
};
template <>
struct TypeDescription<std::string> {
  static TypeDesc of(TypeCollection&) { return TypeDesc::text(); }
};
template <>
struct TypeDescription<std::filesystem::path> {
  static TypeDesc of(TypeCollection&) { return TypeDesc::text(); }
};
template <>
struct TypeDescription<Uuid> {
  static TypeDesc of(TypeCollection&) { return TypeDesc::text(); }
};
template <>
struct TypeDescription<Value> {
  static TypeDesc of(TypeCollection& c) {
    c.use_json_value();
    return TypeDesc::json_value();
  }
};
template <class T>
struct TypeDescription<std::optional<T>> {
  static TypeDesc of(TypeCollection& c) { return TypeDesc::nullable(c.ref<T>()); }
};
template <class T>
struct TypeDescription<std::vector<T>> {
  static TypeDesc of(TypeCollection& c) { return TypeDesc::list(c.ref<T>()); }
};
template <class T, size_t N>
struct TypeDescription<std::array<T, N>> {
  static TypeDesc of(TypeCollection& c) { return TypeDesc::fixed_list(c.ref<T>(), N); }
};
template <class... Ts>
struct TypeDescription<std::tuple<Ts...>> {
  static TypeDesc of(TypeCollection& c) {
    std::vector<TypeDesc> members;
    (members.push_back(c.ref<Ts>()), ...);
    return TypeDesc::tuple(std::move(members));
  }
};
template <class A, class B>
struct TypeDescription<std::pair<A, B>> {
  static TypeDesc of(TypeCollection& c) {
    TypeDesc first = c.ref<A>();
    return TypeDesc::tuple({std::move(first), c.ref<B>()});
  }
};

namespace detail {
// A map's keys are recorded only when they are an enumeration: other keys travel as JSON object
// keys, text.
template <class K, class V>
TypeDesc map_desc(TypeCollection& c) {
  if constexpr (std::is_enum_v<K>) {
    TypeDesc key = c.ref<K>();
    return TypeDesc::map(std::move(key), c.ref<V>());
  } else {
    return TypeDesc::map(TypeDesc::text(), c.ref<V>());
  }
}

[[noreturn]] void not_a_container(const Registration& reg);

// A declaring file named from the top of the source tree. The compiler names a file as it was
// given it (absolute, or relative to the build folder under the compiler cache), this header
// included; its own name shows the part to drop.
inline std::string source_file(std::string_view file) {
  constexpr std::string_view self = __FILE__;
  constexpr std::string_view own = "core/json/bindings.hpp";
  if (self.ends_with(own)) {
    const std::string_view root = self.substr(0, self.size() - own.size());
    if (file.starts_with(root)) file.remove_prefix(root.size());
  }
  return std::string(file);
}

template <class Fields>
std::vector<FieldRegistration> register_fields(TypeCollection& c, const Fields& fields,
                                               std::span<const std::string> names) {
  std::vector<FieldRegistration> out;
  size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          size_t i = k++;
          using M = typename std::decay_t<decltype(fd)>::member_type;
          FieldRegistration reg;
          reg.declared = std::string(fd.declared);
          reg.json_name = names[i];
          reg.doc = std::string(fd.doc_text);
          reg.rules = FieldRules{fd.is_defaulted, fd.skip_rule, fd.is_never_written,
                                 fd.is_never_read, fd.stated_type != nullptr};
          reg.type = fd.stated_type != nullptr ? fd.stated_type() : c.ref<M>();
          out.push_back(std::move(reg));
        };
        (void)one;
        (one(f), ...);
      },
      fields);
  return out;
}

template <class T, class... Fs>
void register_described(TypeCollection& c, const RecordDesc<T, Fs...>& d, Registration& reg) {
  reg.kind = Registration::Kind::Record;
  reg.fields = register_fields(c, d.fields, d.names);
  reg.rules.record_default = d.options.defaults;
  reg.rules.transparent = d.options.transparent;
  if constexpr (sizeof...(Fs) == 1) {
    if (d.options.unnamed) {
      reg.unnamed_field = true;
      reg.fields[0].declared.clear();
      reg.fields[0].json_name.clear();
      return;
    }
  }
  reg.rules.rename_for_writing = reg.rules.rename_for_reading = d.options.rename;
}

// The container rules of a variant set. The renaming of struct variants' fields is recorded only
// where the description gives it.
inline void register_enum_rules(const EnumOptions& o, bool with_fields, bool untagged,
                                Registration& reg) {
  reg.rules.rename_for_writing = reg.rules.rename_for_reading = o.rename;
  if (with_fields && o.field_rename_given) {
    reg.rules.field_rename_for_writing = o.field_rename;
    reg.rules.field_rename_for_reading = o.field_rename;
  }
  reg.rules.tag = std::string(o.tag);
  reg.rules.content = std::string(o.content);
  reg.rules.untagged = untagged;
}

template <class E>
void register_described(TypeCollection&, const UnitEnumDesc<E>& d, Registration& reg) {
  reg.kind = Registration::Kind::VariantSet;
  for (size_t i = 0; i < d.names.size(); ++i) {
    VariantRegistration v;
    v.declared = std::string(d.variants[i].declared);
    v.json_name = d.names[i];
    v.own_name = std::string(d.variants[i].own_name);
    v.doc = std::string(d.variants[i].doc_text);
    reg.variants.push_back(std::move(v));
  }
  register_enum_rules(d.options, false, false, reg);
}

template <class V, TagForm F, class... Alts>
void register_described(TypeCollection& c, const VariantEnumDesc<V, F, Alts...>& d,
                        Registration& reg) {
  reg.kind = Registration::Kind::VariantSet;
  bool with_fields = false;
  size_t k = 0;
  std::apply(
      [&](const auto&... alt) {
        auto one = [&](const auto& a) {
          const AltNames& n = d.alt_names[k++];
          using Alt = typename std::decay_t<decltype(a)>::alt_type;
          VariantRegistration v;
          v.declared = std::string(a.declared);
          v.json_name = n.name;
          v.own_name = std::string(a.own_name);
          v.doc = std::string(a.doc_text);
          v.body = a.kind;
          switch (a.kind) {
            case VariantKind::Unit:
              break;
            case VariantKind::Newtype:
              if constexpr (HasCodec<Alt>) v.content = c.ref<Alt>();
              break;
            case VariantKind::Tuple:
              if constexpr (requires { std::tuple_size<Alt>::value; }) v.content = c.ref<Alt>();
              break;
            case VariantKind::Struct:
              with_fields = true;
              v.fields = register_fields(c, a.fields, n.field_names);
              break;
          }
          reg.variants.push_back(std::move(v));
        };
        (void)one;
        (one(alt), ...);
      },
      d.alts);
  register_enum_rules(d.options, with_fields, F == TagForm::Untagged, reg);
}
}  // namespace detail

template <class T>
struct TypeDescription<T, std::enable_if_t<Described<T>>> {
  static TypeDesc of(TypeCollection& c) {
    const auto& d = describe<T>();
    Registration reg;
    reg.name = std::string(d.info.name);
    reg.module = std::string(d.info.module);
    reg.doc = std::string(d.info.doc);
    reg.place =
        SourcePlace{detail::source_file(d.info.place.file), d.info.place.line, d.info.place.column};
    std::string key = reg.full_path();
    if (c.begin(key, reg)) {
      detail::register_described(c, d, reg);
      c.finish(key, std::move(reg));
    }
    return TypeDesc::reference(std::move(key));
  }
};

template <class K, class V, class C, class A>
struct TypeDescription<std::map<K, V, C, A>> {
  static TypeDesc of(TypeCollection& c) { return detail::map_desc<K, V>(c); }
};
template <class K, class V, class H, class E, class A>
struct TypeDescription<std::unordered_map<K, V, H, E, A>> {
  static TypeDesc of(TypeCollection& c) { return detail::map_desc<K, V>(c); }
};

template <class T>
TypeDesc TypeCollection::ref() {
  return TypeDescription<T>::of(*this);
}

}  // namespace vesk::core::json
