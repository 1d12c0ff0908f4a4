#include "desktop/bots/mcp/entry.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "core/json/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kNameRule = "the name needs lowercase letters, digits and dashes";

bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// An array of strings or an object whose values are all strings.
bool text_only(const json::Value& value) {
  if (value.is_array()) {
    return std::all_of(value.as_array().begin(), value.as_array().end(),
                       [](const json::Value& v) { return v.is_string(); });
  }
  if (value.is_object()) {
    return std::all_of(value.as_object().begin(), value.as_object().end(),
                       [](const json::Object::Entry& e) { return e.second.is_string(); });
  }
  return false;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void add_secret(McpSecrets& secrets, std::string_view value) {
  constexpr size_t kShortest = 6;
  if (value.size() >= kShortest) secrets.emplace(value);
  const auto space = value.find(' ');
  if (space == std::string_view::npos) return;
  const std::string_view rest = core::text::trim(value.substr(space + 1));
  if (rest.size() >= kShortest) secrets.emplace(rest);
}

bool credential_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kHints{
      "key", "token", "auth", "secret", "password", "cookie", "credential"};
  const std::string lower = lower_ascii(name);
  return std::any_of(kHints.begin(), kHints.end(),
                     [&](std::string_view hint) { return lower.find(hint) != std::string::npos; });
}

}  // namespace

std::optional<std::string> validate_mcp_entry(std::string_view name, const json::Value& entry) {
  // The name is quoted as failure texts show a value: a NUL, an escape sequence or a line break
  // in it cannot cut the refusal short or fake another line where it is shown or logged.
  auto refuse = [&](std::string_view reason) {
    return core::json::text::shown_value(name) + ": " + std::string(reason);
  };
  if (name.empty()) return refuse(kNameRule);
  if (name == "vesk-actions" || name == "vesk-bot") return refuse("that name is Vesk's own server");
  if (name.size() > 40 || !std::all_of(name.begin(), name.end(), name_character))
    return refuse(kNameRule);
  if (!entry.is_object()) return refuse("it must be an object");
  if (const json::Value* type = entry.get("type"); type != nullptr && type->is_string()) {
    const std::string& t = type->as_string();
    if (t != "sse" && t != "http" && t != "stdio") return refuse("its type is stdio, http or sse");
  }
  const auto kind = mcp_server_type_of(entry);
  if (!kind) return refuse("it needs a command, or a url for http or sse");
  if (kind->first == McpKind::Url) {
    if (!kind->second.starts_with("https://") && !kind->second.starts_with("http://")) {
      return refuse("its url must start with http:// or https://");
    }
    switch (core::text::hidden_address_character(kind->second)) {
      case core::text::HiddenCharacter::Control:
        return refuse("its url cannot contain control characters");
      case core::text::HiddenCharacter::Separator:
        return refuse("its url cannot contain line or paragraph separators");
      case core::text::HiddenCharacter::Bidirectional:
        return refuse("its url cannot contain bidirectional controls");
      case core::text::HiddenCharacter::NotText:
        return refuse("its url must be UTF-8 text");
      case core::text::HiddenCharacter::None:
        break;
    }
  } else if (core::text::trim(kind->second).empty()) {
    return refuse("its command is empty");
  }
  for (std::string_view member : {"args", "env", "headers"}) {
    const json::Value* value = entry.get(member);
    if (value != nullptr && !text_only(*value))
      return refuse(std::string(member) + " must hold text only");
  }
  return std::nullopt;
}

std::optional<std::pair<McpKind, std::string>> mcp_server_type_of(const json::Value& entry) {
  std::string type;
  if (const json::Value* t = entry.get("type"); t != nullptr && t->is_string()) {
    type = t->as_string();
  } else {
    type = entry.get("url") != nullptr ? "http" : "stdio";
  }
  auto text_of = [&](std::string_view member,
                     McpKind kind) -> std::optional<std::pair<McpKind, std::string>> {
    const json::Value* value = entry.get(member);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::pair{kind, value->as_string()};
  };
  if (type == "http" || type == "sse") return text_of("url", McpKind::Url);
  if (type == "stdio") return text_of("command", McpKind::Command);
  return std::nullopt;
}

McpSecrets redact_mcp_secrets(const json::Value& entry) {
  McpSecrets secrets;
  if (const json::Value* headers = entry.get("headers");
      headers != nullptr && headers->is_object()) {
    for (const auto& [header, value] : headers->as_object()) {
      if (value.is_string()) add_secret(secrets, value.as_string());
    }
  }
  if (const json::Value* env = entry.get("env"); env != nullptr && env->is_object()) {
    for (const auto& [variable, value] : env->as_object()) {
      if (value.is_string() && credential_name(variable)) add_secret(secrets, value.as_string());
    }
  }
  return secrets;
}

std::string redact_mcp_text(std::string text, const McpSecrets& secrets) {
  for (const std::string& secret : secrets) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, from)) {
      out.append(text, from, at - from);
      out += kMcpRedacted;
      from = at + secret.size();
    }
    if (from == 0) continue;
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

void redact_mcp_json(json::Value& value, const McpSecrets& secrets) {
  if (secrets.empty()) return;
  if (value.is_string()) {
    value.as_string() = redact_mcp_text(std::move(value.as_string()), secrets);
  } else if (value.is_array()) {
    for (json::Value& element : value.as_array()) redact_mcp_json(element, secrets);
  } else if (value.is_object()) {
    json::Object kept;
    for (auto& [name, member] : value.as_object()) {
      if (redact_mcp_text(name, secrets) != name) continue;
      redact_mcp_json(member, secrets);
      kept.append_new(name, std::move(member));
    }
    value = json::Value(std::move(kept));
  }
}

}  // namespace vesk::desktop::bots
