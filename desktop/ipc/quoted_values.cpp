#include "desktop/ipc/quoted_values.hpp"

#include <algorithm>
#include <vector>

#include "core/json/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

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

// The argument strings (values and keys, at any depth) that `wanted` takes.
template <class Wanted>
void collect(const json::Value& value, const Wanted& wanted, std::vector<std::string_view>& found) {
  auto note = [&](std::string_view text) {
    if (wanted(text)) found.push_back(text);
  };
  if (value.is_string()) {
    note(value.as_string());
  } else if (value.is_array()) {
    for (const json::Value& item : value.as_array()) collect(item, wanted, found);
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.as_object()) {
      note(key);
      collect(item, wanted, found);
    }
  }
}

bool is_long(std::string_view text) {
  return text.size() > kQuotedValueLimit;
}

// A control character beside at least one other character.
bool has_control_among_text(std::string_view text) {
  bool control = false;
  bool other = false;
  for (size_t pos = 0; pos < text.size() && !(control && other);) {
    const auto c = core::text::next_code_point(text, pos);
    (c && core::text::is_control(*c) ? control : other) = true;
  }
  return control && other;
}

// Every string of a rejection value, at any depth, through `change`.
template <class Change>
void change_strings(json::Value& value, const Change& change) {
  if (value.is_string()) {
    std::string text = value.as_string();
    if (change(text)) value = json::Value(std::move(text));
  } else if (value.is_array()) {
    for (json::Value& item : value.as_array()) change_strings(item, change);
  } else if (value.is_object()) {
    for (auto& [key, item] : value.as_object()) change_strings(item, change);
  }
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

// Replaces every `from` in `message` with `to`; answers whether there was one.
bool replace_every(std::string& message, const std::string& from, const std::string& to) {
  bool replaced = false;
  size_t at = 0;
  while ((at = message.find(from, at)) != std::string::npos) {
    message.replace(at, from.size(), to);
    at += to.size();
    replaced = true;
  }
  return replaced;
}

void replace_all(std::string& message, const std::string& from, const std::string& to) {
  if (from.size() <= to.size()) return;
  replace_every(message, from, to);
}

void shorten_in(json::Value& value, const std::vector<std::string_view>& long_values) {
  if (value.is_string()) {
    std::string message = value.as_string();
    if (message.size() <= kQuotedValueLimit) return;
    for (std::string_view raw : long_values) {
      for (std::string_view form : {raw, core::text::trim(raw)}) {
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

json::Value escape_quoted_arguments(json::Value rejection, const json::Value& args) {
  std::vector<std::string_view> values;
  collect(args, has_control_among_text, values);
  if (values.empty()) return rejection;
  // A command that trimmed white space from a value quotes what is left of it.
  const size_t given = values.size();
  for (size_t i = 0; i < given; ++i) {
    const std::string_view raw = values[i];
    const std::string_view trimmed = core::text::trim(raw);
    if (trimmed.size() < raw.size() && has_control_among_text(trimmed)) values.push_back(trimmed);
  }
  // The longest first, so that a value inside another is not escaped within it.
  std::sort(values.begin(), values.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  change_strings(rejection, [&](std::string& message) {
    bool changed = false;
    for (std::string_view value : values) {
      changed |= replace_every(message, std::string(value), json::text::shown_value(value));
    }
    return changed;
  });
  return rejection;
}

json::Value shorten_quoted_arguments(json::Value rejection, const json::Value& args) {
  std::vector<std::string_view> long_values;
  collect(args, is_long, long_values);
  if (!long_values.empty()) shorten_in(rejection, long_values);
  return rejection;
}

}  // namespace vesk::desktop::ipc
