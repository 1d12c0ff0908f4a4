#include "core/json/bindings.hpp"

#include <cctype>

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

std::string without_null(std::string type) {
  const std::string suffix = " | null";
  if (type.size() > suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0) {
    type.resize(type.size() - suffix.size());
  }
  return type;
}

std::string ts_object(const std::vector<FieldRegistration>& fields, std::string_view lead) {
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
    s += "  " + ts_key(f.json_name) + (f.optional ? "?: " : ": ") + f.type + ";";
    any = true;
  }
  if (written) s += "\n";
  else if (any) s += " ";
  s += "}";
  return s;
}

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

}  // namespace detail

std::string TypeCollection::render() const {
  std::string out;
  if (uses_json_value_) {
    out += "\nexport type JsonValue = null | boolean | number | string | Array<JsonValue> | "
           "{ [key: string]: JsonValue };\n";
  }
  for (const auto& reg : regs_) {
    out += "\n";
    out += ts_doc_comment(reg.doc, "");
    // A definition of one alternative a line starts on the line after the name.
    const bool multiline = reg.definition.starts_with('\n');
    out += "export type " + reg.name + (multiline ? " =" : " = ") + reg.definition + ";\n";
  }
  return out;
}

}  // namespace vesk::core::json
