// Type registrations for the front end's TypeScript bindings.
//
// A `TypeCollection` holds each registered type once, keyed by its full path (module path, two
// colons, name). Asking for a type's reference registers it first when it is missing, and with it
// every type its fields name. `render()` writes the collection as TypeScript declarations.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/json/codec.hpp"

namespace vesk::core::json {

// The JSON rules recorded for one field.
struct FieldRules {
  bool defaulted = false;       // the key may be missing; the field then takes its default
  SkipRule left_out = SkipRule::Never;  // when the key is not written
  bool never_written = false;
  bool never_read = false;
  bool type_by_hand = false;    // the TypeScript type is the one stated at the field
};

struct FieldRegistration {
  std::string declared;  // as written in the declaration (snake_case)
  std::string json_name;
  std::string type;      // TypeScript type expression
  std::string doc;
  // The key may be missing: the field is left out when none, empty or false, or a reader that
  // misses it takes the field's default.
  bool optional = false;
  FieldRules rules;
  // Flattened, inlined and optional by itself: no declaration sets them.
  bool flattened = false;
  bool inlined = false;
  bool optional_by_itself = false;
};

// The JSON rules recorded for a record or a variant set.
struct ContainerRules {
  Rename rename_for_writing = Rename::Camel;
  Rename rename_for_reading = Rename::Camel;
  // Variant sets: the renaming of struct variants' fields, for writing and for reading.
  std::optional<Rename> field_rename_for_writing;
  std::optional<Rename> field_rename_for_reading;
  std::string tag;
  std::string content;
  bool record_default = false;
  bool transparent = false;
};

struct VariantRegistration {
  std::string declared;  // PascalCase, as written
  std::string json_name;
  std::string own_name;  // its own JSON name for writing and reading; empty: the set's rule
  std::string doc;
  std::vector<FieldRegistration> fields;  // struct variants only
};

struct SourcePlace {
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
};

struct Registration {
  enum class Kind : uint8_t { Record, VariantSet };
  std::string name;
  std::string module;
  std::string doc;
  SourcePlace place;
  Kind kind = Kind::Record;
  ContainerRules rules;
  std::string definition;  // the TypeScript type expression of the whole type
  std::vector<FieldRegistration> fields;  // records only, never-written ones included
  std::vector<VariantRegistration> variants;  // variant sets only
  std::string full_path() const { return module + "::" + name; }
};

class TypeCollection {
 public:
  // The TypeScript expression for T, registering T (and what it names) when described.
  template <class T>
  std::string ref();

  const std::vector<Registration>& registrations() const { return regs_; }
  const Registration* find(std::string_view full_path) const;
  // The declarations of the collection, in registration order, each after a blank line; the module
  // that holds them adds its own header and imports.
  std::string render() const;

  // Used by the registration of described types.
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

template <class T, class Enable = void>
struct TsType;

template <>
struct TsType<bool> {
  static std::string ref(TypeCollection&) { return "boolean"; }
};
template <class T>
struct TsType<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) ||
                                  std::is_floating_point_v<T> ||
                                  std::is_same_v<T, unsigned __int128> ||
                                  std::is_same_v<T, __int128>>> {
  static std::string ref(TypeCollection&) { return "number"; }
};
template <>
struct TsType<std::string> {
  static std::string ref(TypeCollection&) { return "string"; }
};
template <>
struct TsType<std::filesystem::path> {
  static std::string ref(TypeCollection&) { return "string"; }
};
template <>
struct TsType<Uuid> {
  static std::string ref(TypeCollection&) { return "string"; }
};
template <>
struct TsType<Value> {
  static std::string ref(TypeCollection& c) {
    c.use_json_value();
    return "JsonValue";
  }
};
template <class T>
struct TsType<std::optional<T>> {
  static std::string ref(TypeCollection& c) { return c.ref<T>() + " | null"; }
};
template <class T>
struct TsType<std::vector<T>> {
  static std::string ref(TypeCollection& c) { return "Array<" + c.ref<T>() + ">"; }
};
template <class T, size_t N>
struct TsType<std::array<T, N>> {
  static std::string ref(TypeCollection& c) { return "Array<" + c.ref<T>() + ">"; }
};
template <class... Ts>
struct TsType<std::tuple<Ts...>> {
  static std::string ref(TypeCollection& c) {
    std::string s = "[";
    bool first = true;
    ((s += (first ? "" : ", ") + c.ref<Ts>(), first = false), ...);
    return s + "]";
  }
};
template <class A, class B>
struct TsType<std::pair<A, B>> {
  static std::string ref(TypeCollection& c) { return "[" + c.ref<A>() + ", " + c.ref<B>() + "]"; }
};

namespace detail {
template <class K, class V>
std::string ts_map(TypeCollection& c) {
  if constexpr (std::is_enum_v<K>) {
    return "Partial<Record<" + c.ref<K>() + ", " + c.ref<V>() + ">>";
  } else {
    return "Record<string, " + c.ref<V>() + ">";
  }
}

// Strips a trailing " | null" (a field left out when none is optional instead).
std::string without_null(std::string type);

// `defaults`: the record's missing keys take the record's default, so every field may be left out.
template <class Fields>
std::vector<FieldRegistration> register_fields(TypeCollection& c, const Fields& fields,
                                               std::span<const std::string> names,
                                               bool defaults = false) {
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
                                 fd.is_never_read, !fd.ts_text.empty()};
          reg.optional = fd.skip_when != nullptr || fd.is_defaulted || defaults;
          reg.type = fd.ts_text.empty() ? c.ref<M>() : std::string(fd.ts_text);
          // Written, such a field is left out rather than null; read, null stays accepted only
          // where the field is defaulted.
          if (fd.skip_when != nullptr && !fd.is_defaulted && !defaults) {
            reg.type = without_null(reg.type);
          }
          out.push_back(std::move(reg));
        };
        (void)one;
        (one(f), ...);
      },
      fields);
  return out;
}

std::string ts_object(const std::vector<FieldRegistration>& fields, std::string_view lead = {});

// The alternatives joined by " | "; when any alternative is documented, one alternative a line,
// each after its doc comment, the whole starting with a line feed.
std::string ts_union(const std::vector<std::string>& parts, const std::vector<std::string>& docs);

template <class T, class... Fs>
void register_described(TypeCollection& c, const RecordDesc<T, Fs...>& d, Registration& reg) {
  reg.kind = Registration::Kind::Record;
  reg.rules.rename_for_writing = reg.rules.rename_for_reading = d.options.rename;
  reg.rules.record_default = d.options.defaults;
  reg.rules.transparent = d.options.transparent;
  reg.fields = register_fields(c, d.fields, d.names, d.options.defaults);
  if (d.options.transparent) {
    reg.definition = reg.fields.empty() ? "never" : reg.fields[0].type;
  } else {
    reg.definition = ts_object(reg.fields);
  }
}

// The container rules of a variant set.
inline void register_enum_rules(const EnumOptions& o, bool with_fields, Registration& reg) {
  reg.kind = Registration::Kind::VariantSet;
  reg.rules.rename_for_writing = reg.rules.rename_for_reading = o.rename;
  if (with_fields) {
    reg.rules.field_rename_for_writing = o.field_rename;
    reg.rules.field_rename_for_reading = o.field_rename;
  }
  reg.rules.tag = std::string(o.tag);
  reg.rules.content = std::string(o.content);
}

template <class E>
void register_described(TypeCollection&, const UnitEnumDesc<E>& d, Registration& reg) {
  register_enum_rules(d.options, false, reg);
  std::vector<std::string> parts;
  std::vector<std::string> docs;
  for (size_t i = 0; i < d.names.size(); ++i) {
    reg.variants.push_back(VariantRegistration{std::string(d.variants[i].declared), d.names[i],
                                               std::string(d.variants[i].own_name),
                                               std::string(d.variants[i].doc_text),
                                               {}});
    if (!d.options.tag.empty()) {
      parts.push_back("{ " + ts_key(d.options.tag) + ": " + ts_string_literal(d.names[i]) + " }");
    } else {
      parts.push_back(ts_string_literal(d.names[i]));
    }
    docs.emplace_back(d.variants[i].doc_text);
  }
  reg.definition = ts_union(parts, docs);
}

template <class V, TagForm F, class... Alts>
void register_described(TypeCollection& c, const VariantEnumDesc<V, F, Alts...>& d,
                        Registration& reg) {
  bool with_fields = false;
  std::apply(
      [&](const auto&... alt) {
        ((with_fields = with_fields || alt.kind == VariantKind::Struct), ...);
      },
      d.alts);
  register_enum_rules(d.options, with_fields, reg);
  std::vector<std::string> parts;
  size_t k = 0;
  std::apply(
      [&](const auto&... alt) {
        auto one = [&](const auto& a) {
          const AltNames& n = d.alt_names[k++];
          using Alt = typename std::decay_t<decltype(a)>::alt_type;
          std::string content;
          std::vector<FieldRegistration> fields;
          switch (a.kind) {
            case VariantKind::Unit: content = "null"; break;
            case VariantKind::Newtype:
              if constexpr (HasCodec<Alt>) content = c.ref<Alt>();
              break;
            case VariantKind::Tuple:
              if constexpr (requires { std::tuple_size<Alt>::value; }) content = c.ref<Alt>();
              break;
            case VariantKind::Struct:
              fields = register_fields(c, a.fields, n.field_names);
              content = ts_object(fields);
              break;
          }
          reg.variants.push_back(VariantRegistration{std::string(a.declared), n.name,
                                                     std::string(a.own_name),
                                                     std::string(a.doc_text), fields});
          std::string lit = ts_string_literal(n.name);
          if constexpr (F == TagForm::Untagged) {
            parts.push_back(content);
          } else if constexpr (F == TagForm::Internal) {
            std::string tagged = ts_key(d.options.tag) + ": " + lit;
            if (a.kind == VariantKind::Struct) {
              parts.push_back(ts_object(fields, tagged));
            } else if (a.kind == VariantKind::Newtype) {
              parts.push_back("({ " + tagged + " } & " + content + ")");
            } else {
              parts.push_back("{ " + tagged + " }");
            }
          } else if constexpr (F == TagForm::Adjacent) {
            std::string tagged = ts_key(d.options.tag) + ": " + lit;
            if (a.kind == VariantKind::Unit) {
              parts.push_back("{ " + tagged + " }");
            } else {
              parts.push_back("{ " + tagged + "; " + ts_key(d.options.content) + ": " + content + " }");
            }
          } else if (a.kind == VariantKind::Unit) {
            parts.push_back(lit);
          } else {
            parts.push_back("{ " + ts_key(n.name) + ": " + content + " }");
          }
        };
        (void)one;
        (one(alt), ...);
      },
      d.alts);
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? " | " : "") + parts[i];
  reg.definition = s.empty() ? "never" : s;
}
}  // namespace detail

template <class T>
struct TsType<T, std::enable_if_t<Described<T>>> {
  static std::string ref(TypeCollection& c) {
    const auto& d = describe<T>();
    Registration reg;
    reg.name = std::string(d.info.name);
    reg.module = std::string(d.info.module);
    reg.doc = std::string(d.info.doc);
    reg.place = SourcePlace{d.info.place.file, d.info.place.line, d.info.place.column};
    std::string key = reg.full_path();
    if (c.begin(key, reg)) {
      detail::register_described(c, d, reg);
      c.finish(key, std::move(reg));
    }
    return std::string(d.info.name);
  }
};

template <class K, class V, class C, class A>
struct TsType<std::map<K, V, C, A>> {
  static std::string ref(TypeCollection& c) { return detail::ts_map<K, V>(c); }
};
template <class K, class V, class H, class E, class A>
struct TsType<std::unordered_map<K, V, H, E, A>> {
  static std::string ref(TypeCollection& c) { return detail::ts_map<K, V>(c); }
};

template <class T>
std::string TypeCollection::ref() {
  return TsType<T>::ref(*this);
}

}  // namespace vesk::core::json
