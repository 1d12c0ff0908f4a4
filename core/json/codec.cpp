#include "core/json/codec.hpp"

#include <cctype>

namespace vesk::core::json {

std::string unexpected_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return text::unexpected_bool(v.as_bool());
    case Value::Kind::U64: return text::unexpected_unsigned(v.as_u64());
    case Value::Kind::I64: return text::unexpected_signed(v.as_i64());
    case Value::Kind::F64: return text::unexpected_float(v.as_f64());
    case Value::Kind::String: return text::unexpected_str(v.as_string());
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "null";
}

void Codec<std::filesystem::path>::write(Writer& w, const std::filesystem::path& p) {
  // Only valid UTF-8 can be JSON text.
  if (!text::valid_utf8(p.native())) throw Error("path contains invalid UTF-8 characters");
  w.string(p.native());
}

std::string rename_field(std::string_view declared, Rename rule) {
  std::string out;
  switch (rule) {
    case Rename::Camel: {
      bool upper = false;
      for (char c : declared) {
        if (c == '_') {
          upper = true;
          continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
      }
      return out;
    }
    case Rename::Kebab:
      for (char c : declared) out.push_back(c == '_' ? '-' : c);
      return out;
    case Rename::Upper:
    case Rename::ScreamingSnake:
      for (char c : declared) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      return out;
    case Rename::Lower:
      for (char c : declared) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      return out;
    case Rename::Snake:
    case Rename::Unchanged:
      return std::string(declared);
  }
  return std::string(declared);
}

std::string rename_variant(std::string_view declared, Rename rule) {
  std::string out;
  auto words = [&](char sep, bool upper) {
    for (size_t i = 0; i < declared.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(declared[i]);
      if (i > 0 && std::isupper(c)) out.push_back(sep);
      out.push_back(static_cast<char>(upper ? std::toupper(c) : std::tolower(c)));
    }
  };
  switch (rule) {
    case Rename::Camel:
      out = std::string(declared);
      if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
      return out;
    case Rename::Lower:
      for (char c : declared) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      return out;
    case Rename::Upper:
      for (char c : declared) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      return out;
    case Rename::Snake: words('_', false); return out;
    case Rename::Kebab: words('-', false); return out;
    case Rename::ScreamingSnake: words('_', true); return out;
    case Rename::Unchanged: return std::string(declared);
  }
  return std::string(declared);
}

}  // namespace vesk::core::json
