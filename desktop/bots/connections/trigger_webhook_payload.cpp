#include "desktop/bots/connections/trigger_webhook_payload.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

VESK_JSON_DEFINE_CODEC(WebhookPayloadConfig);

namespace {

bool number_within_limits(double v) {
  return std::isfinite(v) && std::fabs(v) <= kMaxWebhookNumber;
}

// A scalar that a filter may compare and a context may hold: null, a boolean, or a number or
// text within the limits. Arrays and objects never are.
bool scalar_within_limits(const json::Value& v) {
  if (v.is_null() || v.is_bool()) return true;
  if (v.is_number()) return number_within_limits(v.number_as_f64());
  if (v.is_string()) return v.as_string().size() <= kMaxWebhookTextBytes;
  return false;
}

bool filter_value_within_limits(const WebhookScalar& value) {
  if (const auto* text = std::get_if<std::string>(&value))
    return text->size() <= kMaxWebhookTextBytes;
  if (const auto* number = std::get_if<double>(&value)) return number_within_limits(*number);
  return true;
}

// Same kind and same content; numbers compared as 64-bit floats, texts byte for byte.
bool equals_scalar(const json::Value& found, const WebhookScalar& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return found.is_string() && found.as_string() == *text;
  }
  if (const auto* number = std::get_if<double>(&value)) {
    return found.is_number() && found.number_as_f64() == *number;
  }
  if (const auto* flag = std::get_if<bool>(&value))
    return found.is_bool() && found.as_bool() == *flag;
  return found.is_null();
}

// One reference token with "~1" and "~0" undone.
std::string unescape_token(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size()) {
      out += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

// An array index token: decimal digits, no sign, no leading zero but "0" itself.
std::optional<size_t> array_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  size_t index = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return index;
}

// One reference token with "~" and "/" escaped as "~0" and "~1".
std::string escape_token(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

void collect_field_paths(const json::Value& value, const std::string& prefix, size_t depth,
                         std::vector<std::string>& paths, std::set<std::string>& seen) {
  const auto take = [&](std::string path, const json::Value& child) {
    if (paths.size() >= kMaxDeliveryFieldPaths) return false;
    if (!is_valid_field_path(path) || !seen.insert(path).second) return true;
    paths.push_back(path);
    if (depth + 1 < kMaxFieldPathTokens) {
      collect_field_paths(child, path, depth + 1, paths, seen);
    }
    return true;
  };
  if (value.is_object()) {
    for (const auto& [key, child] : value.as_object()) {
      if (!take(prefix + "/" + escape_token(key), child)) return;
    }
  } else if (value.is_array()) {
    const auto& items = value.as_array();
    for (size_t i = 0; i < items.size(); ++i) {
      if (!take(prefix + "/" + std::to_string(i), items[i])) return;
    }
  }
}

bool passes(const WebhookFilter& filter, const json::Value& payload) {
  const json::Value* found = resolve_field_path(payload, filter.path);
  if (filter.op == WebhookFilterOp::Exists) return found != nullptr;
  if (found == nullptr || !filter.value || !scalar_within_limits(*found)) return false;
  const bool equal = equals_scalar(*found, *filter.value);
  return filter.op == WebhookFilterOp::Equals ? equal : !equal;
}

}  // namespace

bool is_valid_field_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxFieldPathBytes || path[0] != '/') return false;
  if (static_cast<size_t>(std::count(path.begin(), path.end(), '/')) > kMaxFieldPathTokens)
    return false;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < path.size()) {
      const auto next = static_cast<unsigned char>(path[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
    if (byte == '~' && (i + 1 == path.size() || (path[i + 1] != '0' && path[i + 1] != '1'))) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> payload_field_paths(const json::Value& payload) {
  std::vector<std::string> paths;
  std::set<std::string> seen;
  collect_field_paths(payload, "", 0, paths, seen);
  return paths;
}

const json::Value* resolve_field_path(const json::Value& document, std::string_view path) {
  if (path.empty() || path[0] != '/') return nullptr;
  const json::Value* at = &document;
  size_t start = 1;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view raw = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (at->is_object()) {
      at = at->as_object().find(unescape_token(raw));
    } else if (at->is_array()) {
      const auto index = array_index(raw);
      at = index && *index < at->as_array().size() ? &at->as_array()[*index] : nullptr;
    } else {
      at = nullptr;
    }
    if (at == nullptr || slash == std::string_view::npos) return at;
    start = slash + 1;
  }
}

void check_payload_config(const WebhookPayloadConfig& config) {
  const auto refuse = [] { throw ipc::AppError::change_refused(kInvalidWebhookPayload); };
  if (config.filters.size() > kMaxWebhookFilters ||
      config.context_paths.size() > kMaxWebhookContextPaths ||
      (config.filters.empty() && config.context_paths.empty())) {
    refuse();
  }
  for (size_t i = 0; i < config.context_paths.size(); ++i) {
    if (!is_valid_field_path(config.context_paths[i])) refuse();
    for (size_t j = 0; j < i; ++j) {
      if (config.context_paths[j] == config.context_paths[i]) refuse();
    }
  }
  for (const WebhookFilter& filter : config.filters) {
    if (!is_valid_field_path(filter.path)) refuse();
  }
  for (const WebhookFilter& filter : config.filters) {
    if ((filter.op == WebhookFilterOp::Exists) == filter.value.has_value()) refuse();
  }
  for (const WebhookFilter& filter : config.filters) {
    if (filter.value && !filter_value_within_limits(*filter.value)) refuse();
  }
}

std::optional<WebhookContext> evaluate_payload_config(const WebhookPayloadConfig& config,
                                                      const json::Value& payload) {
  for (const WebhookFilter& filter : config.filters) {
    if (!passes(filter, payload)) return std::nullopt;
  }
  WebhookContext context;
  for (const std::string& path : config.context_paths) {
    const json::Value* found = resolve_field_path(payload, path);
    if (found != nullptr && scalar_within_limits(*found)) context.insert_or_assign(path, *found);
  }
  return context;
}

bool check_webhook_context(const WebhookPayloadConfig& config, const WebhookContext& context) {
  if (context.size() > kMaxWebhookContextPaths) return false;
  for (const auto& [path, value] : context) {
    const bool named = std::find(config.context_paths.begin(), config.context_paths.end(), path) !=
                       config.context_paths.end();
    if (!named || !is_valid_field_path(path) || !scalar_within_limits(value)) return false;
  }
  return true;
}

}  // namespace vesk::desktop::bots
