#include "core/json/bindings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vesk::core::json {

const Registration* TypeCollection::find(std::string_view full_path) const {
  auto it = index_.find(std::string(full_path));
  return it == index_.end() ? nullptr : &regs_[it->second];
}

bool TypeCollection::begin(const std::string& key, Registration reg) {
  if (index_.count(key)) return false;
  index_[key] = regs_.size();
  regs_.push_back(std::move(reg));
  return true;
}

void TypeCollection::finish(const std::string& key, Registration reg) {
  if (reg.kind != Registration::Kind::Record && reg.kind != Registration::Kind::VariantSet) {
    detail::not_a_container(reg);
  }
  regs_[index_.at(key)] = std::move(reg);
}

std::string ts_doc_comment(std::string_view doc, std::string_view indent) {
  if (doc.empty()) return {};
  std::string out(indent);
  out += "/**\n";
  size_t start = 0;
  while (start <= doc.size()) {
    size_t end = doc.find('\n', start);
    if (end == std::string_view::npos) end = doc.size();
    std::string_view line = doc.substr(start, end - start);
    out += indent;
    out += " *";
    // A closing comment marker inside documentation would end the comment early.
    std::string safe(line);
    for (size_t p; (p = safe.find("*/")) != std::string::npos;) safe.replace(p, 2, "*\\/");
    out += safe;
    out += "\n";
    start = end + 1;
  }
  out += indent;
  out += " */\n";
  return out;
}

std::string ts_key(std::string_view name) {
  bool ident = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) ident = false;
  }
  return ident ? std::string(name) : ts_string_literal(name);
}

std::string ts_string_literal(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

namespace detail {

void not_a_container(const Registration& reg) {
  std::fprintf(stderr,
               "internal error: entered unreachable code: the generated description of %s is not "
               "a container (%s:%u:%u)\n",
               reg.full_path().c_str(), reg.place.file.c_str(), reg.place.line, reg.place.column);
  std::abort();
}

}  // namespace detail

std::string describe_in_words(const TypeDesc& d) {
  using K = TypeDesc::Kind;
  switch (d.kind) {
    case K::Null:
      return "null";
    case K::Boolean:
      return "boolean";
    case K::Integer:
      return std::string(d.is_signed ? "signed " : "unsigned ") + std::to_string(d.bits) +
             "-bit integer";
    case K::Float:
      return std::to_string(d.bits) + "-bit float";
    case K::Text:
      return "text";
    case K::Nullable:
      return "nullable of " + describe_in_words(d.element());
    case K::List: {
      std::string s = d.length ? "list of " + std::to_string(*d.length) + " of " : "list of ";
      s += describe_in_words(d.element());
      return d.binary ? s + " as raw bytes" : s;
    }
    case K::Tuple: {
      std::string s = "tuple of (";
      for (size_t i = 0; i < d.items.size(); ++i) {
        s += (i ? ", " : "") + describe_in_words(d.items[i]);
      }
      return s + ")";
    }
    case K::Map:
      return "map of " + describe_in_words(d.items.at(0)) + " to " +
             describe_in_words(d.items.at(1));
    case K::JsonValue:
      return "JSON value";
    case K::Reference:
      return "reference to " + d.path;
  }
  return {};
}

namespace {

// The type name of a reference: the last part of its full path.
std::string_view referenced_name(const TypeDesc& d) {
  const auto colon = d.path.rfind("::");
  return colon == std::string::npos ? std::string_view(d.path)
                                    : std::string_view(d.path).substr(colon + 2);
}

// Whether a field's key may be missing: it is left out on writing, or a reader that misses it
// takes a default (the field's own or the record's).
bool may_be_missing(const FieldRules& rules, bool record_default) {
  return rules.left_out != SkipRule::Never || rules.defaulted || record_default;
}

}  // namespace

std::string TypeCollection::ts(const TypeDesc& d) const {
  using K = TypeDesc::Kind;
  switch (d.kind) {
    case K::Null:
      return "null";
    case K::Boolean:
      return "boolean";
    case K::Integer:
    case K::Float:
      return "number";
    case K::Text:
      return "string";
    case K::JsonValue:
      return "JsonValue";
    case K::Nullable:
      return ts(d.element()) + " | null";
    // Raw bytes reach the screen as one ArrayBuffer.
    case K::List:
      return d.binary ? "ArrayBuffer" : "Array<" + ts(d.element()) + ">";
    case K::Tuple: {
      std::string s = "[";
      for (size_t i = 0; i < d.items.size(); ++i) s += (i ? ", " : "") + ts(d.items[i]);
      return s + "]";
    }
    case K::Map: {
      const TypeDesc& key = d.items.at(0);
      if (key.kind == K::Reference) {
        // An enumeration's keys: only some of its names may be present.
        return "Partial<Record<" + ts(key) + ", " + ts(d.items.at(1)) + ">>";
      }
      return "Record<string, " + ts(d.items.at(1)) + ">";
    }
    case K::Reference:
      return std::string(referenced_name(d));
  }
  return "never";
}

namespace {

// A field as the front end sees it: optional when its key may be missing; a nullable field only
// left out when none is written without the null, which a reader accepts only where it defaults.
const TypeDesc& shown_type(const FieldRegistration& f, bool record_default) {
  const bool null_left_out = f.rules.left_out != SkipRule::Never && !f.rules.defaulted &&
                             !record_default && f.type.kind == TypeDesc::Kind::Nullable;
  return null_left_out ? f.type.element() : f.type;
}

std::string ts_field(const TypeCollection& c, const FieldRegistration& f, bool record_default) {
  return ts_key(f.json_name) + (may_be_missing(f.rules, record_default) ? "?: " : ": ") +
         c.ts(shown_type(f, record_default)) + ";";
}

std::string ts_object(const TypeCollection& c, const std::vector<FieldRegistration>& fields,
                      bool record_default, std::string_view lead = {}) {
  std::string s = "{";
  bool any = false;
  if (!lead.empty()) {
    s += " ";
    s += lead;
    s += ";";
    any = true;
  }
  bool written = false;
  for (const auto& f : fields) {
    if (f.rules.never_written) continue;
    written = true;
    s += "\n";
    s += ts_doc_comment(f.doc, "  ");
    s += "  " + ts_field(c, f, record_default);
    any = true;
  }
  if (written) s += "\n";
  else if (any) s += " ";
  s += "}";
  return s;
}

// The alternatives joined by " | "; when any alternative is documented, one alternative a line,
// each after its doc comment, the whole starting with a line feed.
std::string ts_union(const std::vector<std::string>& parts, const std::vector<std::string>& docs) {
  if (parts.empty()) return "never";
  bool documented = false;
  for (const auto& d : docs) documented = documented || !d.empty();
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (documented) {
      s += "\n";
      if (i < docs.size()) s += ts_doc_comment(docs[i], "  ");
      s += "  | " + parts[i];
    } else {
      s += (i ? " | " : "") + parts[i];
    }
  }
  return s;
}

// One variant in the tagging form of its set.
std::string ts_variant(const TypeCollection& c, const ContainerRules& rules,
                       const VariantRegistration& v) {
  const std::string lit = ts_string_literal(v.json_name);
  const bool is_struct = v.body == VariantKind::Struct;
  const std::string content = v.body == VariantKind::Unit ? "null"
                              : is_struct                 ? ts_object(c, v.fields, false)
                              : v.content                 ? c.ts(*v.content)
                                                          : std::string();
  if (rules.untagged) return content;
  if (rules.tag.empty()) {
    return v.body == VariantKind::Unit ? lit : "{ " + ts_key(v.json_name) + ": " + content + " }";
  }
  const std::string tagged = ts_key(rules.tag) + ": " + lit;
  if (v.body == VariantKind::Unit) return "{ " + tagged + " }";
  if (!rules.content.empty()) {
    return "{ " + tagged + "; " + ts_key(rules.content) + ": " + content + " }";
  }
  if (is_struct) return ts_object(c, v.fields, false, tagged);
  if (v.body == VariantKind::Newtype) return "({ " + tagged + " } & " + content + ")";
  return "{ " + tagged + " }";
}

}  // namespace

std::string TypeCollection::ts_definition(const Registration& reg) const {
  if (reg.kind == Registration::Kind::Record) {
    if (!reg.rules.transparent && !reg.unnamed_field) {
      return ts_object(*this, reg.fields, reg.rules.record_default);
    }
    if (reg.fields.empty()) return "never";
    // It travels as its single field.
    return ts(shown_type(reg.fields[0], reg.rules.record_default));
  }
  // Variants are documented in the declarations only where none carries data: an alternative
  // with fields spans lines of its own.
  const bool names_only = std::all_of(reg.variants.begin(), reg.variants.end(),
                                      [](const auto& v) { return v.body == VariantKind::Unit; });
  std::vector<std::string> parts;
  std::vector<std::string> docs;
  for (const auto& v : reg.variants) {
    parts.push_back(ts_variant(*this, reg.rules, v));
    docs.push_back(names_only ? v.doc : std::string());
  }
  return ts_union(parts, docs);
}

std::string TypeCollection::render() const {
  std::string out;
  if (uses_json_value_) {
    out += "\nexport type JsonValue = null | boolean | number | string | Array<JsonValue> | "
           "{ [key: string]: JsonValue };\n";
  }
  for (const auto& reg : regs_) {
    out += "\n";
    out += ts_doc_comment(reg.doc, "");
    const std::string definition = ts_definition(reg);
    // A definition of one alternative a line starts on the line after the name.
    const bool multiline = definition.starts_with('\n');
    out += "export type " + reg.name + (multiline ? " =" : " = ") + definition + ";\n";
  }
  return out;
}

}  // namespace vesk::core::json
