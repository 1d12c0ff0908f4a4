#include "desktop/ipc/quoted_values.hpp"

#include <vector>

#include "core/json/text.hpp"

namespace vesk::desktop::ipc {
namespace {

namespace json = core::json;

// The end of the first `most` characters of UTF-8 text (continuation bytes belong to the
// character before them).
size_t scalars_end(std::string_view text, size_t most) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == most) return i;
  }
  return text.size();
}

void collect_long(const json::Value& value, std::vector<std::string_view>& found) {
  auto note = [&](std::string_view text) {
    if (text.size() > kQuotedValueLimit) found.push_back(text);
  };
  if (value.is_string()) {
    note(value.as_string());
  } else if (value.is_array()) {
    for (const json::Value& item : value.as_array()) collect_long(item, found);
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.as_object()) {
      note(key);
      collect_long(item, found);
    }
  }
}

std::string_view trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// The JSON string form of `text` without its quotes.
std::string json_escaped(std::string_view text) {
  const std::string quoted = json::to_string(json::Value(std::string(text)));
  return quoted.substr(1, quoted.size() - 2);
}

std::string debug_escaped(std::string_view text) {
  const std::string quoted = json::text::debug_quoted(text);
  return quoted.substr(1, quoted.size() - 2);
}

void replace_all(std::string& message, const std::string& from, const std::string& to) {
  if (from.size() <= to.size()) return;
  size_t at = 0;
  while ((at = message.find(from, at)) != std::string::npos) {
    message.replace(at, from.size(), to);
    at += to.size();
  }
}

void shorten_in(json::Value& value, const std::vector<std::string_view>& long_values) {
  if (value.is_string()) {
    std::string message = value.as_string();
    if (message.size() <= kQuotedValueLimit) return;
    for (std::string_view raw : long_values) {
      for (std::string_view form : {raw, trimmed(raw)}) {
        if (form.size() <= kQuotedValueLimit) continue;
        const std::string_view head = form.substr(0, scalars_end(form, kQuotedValueLimit));
        replace_all(message, std::string(form), std::string(head) + "…");
        replace_all(message, json_escaped(form), json_escaped(head) + "…");
        replace_all(message, debug_escaped(form), debug_escaped(head) + "…");
      }
    }
    value = json::Value(std::move(message));
  } else if (value.is_array()) {
    for (json::Value& item : value.as_array()) shorten_in(item, long_values);
  } else if (value.is_object()) {
    for (auto& [key, item] : value.as_object()) shorten_in(item, long_values);
  }
}

}  // namespace

std::string shortened_value(std::string_view text) {
  const size_t end = scalars_end(text, kQuotedValueLimit);
  if (end == text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + "…";
}

json::Value shorten_quoted_arguments(json::Value rejection, const json::Value& args) {
  std::vector<std::string_view> long_values;
  collect_long(args, long_values);
  if (!long_values.empty()) shorten_in(rejection, long_values);
  return rejection;
}

}  // namespace vesk::desktop::ipc
