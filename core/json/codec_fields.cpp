#include "core/json/codec_fields.hpp"

namespace vesk::core::json::detail::fields {

int find(const FieldLoop& loop, std::string_view key) {
  for (size_t i = 0; i < loop.names.size(); ++i) {
    if (!loop.rules[i].never_read && loop.names[i].size() == key.size() && loop.names[i] == key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void settle_missing(void* obj, const FieldLoop& loop, const bool* seen) {
  for (size_t i = 0; i < loop.names.size(); ++i) {
    if (seen[i] || loop.rules[i].never_read) continue;
    if (loop.rules[i].defaulted || loop.defaults) continue;
    if (loop.reset[i]) {
      loop.reset[i](obj, loop.fields);
    } else {
      fail(text::missing_field(loop.names[i]));
    }
  }
}

void read_object_text(TextReader& r, void* obj, const FieldLoop& loop, const ReadTextFn* read,
                      bool* seen, std::string_view skip_key) {
  in_object(r, [&] {
    bool first = true;
    std::string scratch;
    std::string_view key;
    while (r.next_key(first, key, scratch)) {
      if (!skip_key.empty() && key == skip_key) {
        SkippedKeyCount::note();
        r.colon();
        r.skip_value();
        continue;
      }
      int i = find(loop, key);
      if (i < 0) {
        if (loop.closed) fail(text::unknown_field(key, loop.read_names));
        r.colon();
        r.skip_value();
        continue;
      }
      if (seen[i]) fail(text::duplicate_field(loop.names[static_cast<size_t>(i)]));
      seen[i] = true;
      r.colon();
      read[static_cast<size_t>(i)](r, obj, loop.fields);
    }
    settle_missing(obj, loop, seen);
    r.end_object();
  });
}

// Walks the read fields in declaration order for the positional form: `take(i)` reads field i
// from the next element and says whether there was one.
template <class Take>
void for_positional_fields(const FieldLoop& loop, Take&& take) {
  size_t index = 0;
  for (size_t i = 0; i < loop.names.size(); ++i) {
    if (loop.rules[i].never_read) continue;
    if (!take(i) && !(loop.rules[i].defaulted || loop.defaults)) {
      fail(text::invalid_length(index, with_elements(loop.expecting, loop.read_names.size())));
    }
    ++index;
  }
}

size_t read_positional_elements(TextReader& r, void* obj, const FieldLoop& loop,
                                const ReadTextFn* read, bool& first) {
  size_t taken = 0;
  for_positional_fields(loop, [&](size_t i) {
    if (!r.next_element(first)) return false;
    read[i](r, obj, loop.fields);
    ++taken;
    return true;
  });
  return taken;
}

void read_struct_text(TextReader& r, void* obj, const FieldLoop& loop, const ReadTextFn* read,
                      bool* seen, std::string_view skip_key) {
  int c = r.peek_ws();
  if (c == '{') return read_object_text(r, obj, loop, read, seen, skip_key);
  if (c == '[' && !loop.object_only) {
    in_array(r, [&] {
      bool first = true;
      const size_t taken = read_positional_elements(r, obj, loop, read, first);
      if (BufferedScope::inside()) refuse_surplus_elements(r, first, taken);
      r.end_array();
    });
    return;
  }
  throw r.invalid_type(loop.expecting);
}

void read_object_value(const Object& o, void* obj, const FieldLoop& loop, const ReadValueFn* read,
                       bool* seen, std::string_view skip_key) {
  for (const auto& [key, v] : o) {
    if (!skip_key.empty() && key == skip_key) continue;
    int i = find(loop, key);
    if (i < 0) {
      if (loop.closed) fail(text::unknown_field(key, loop.read_names));
      continue;
    }
    refuse_repeated(o, key);
    seen[i] = true;
    read[static_cast<size_t>(i)](v, obj, loop.fields);
  }
  settle_missing(obj, loop, seen);
}

size_t read_positional_value(const Array& a, size_t from, void* obj, const FieldLoop& loop,
                             const ReadValueFn* read) {
  size_t pos = from;
  for_positional_fields(loop, [&](size_t i) {
    if (pos >= a.size()) return false;
    read[i](a[pos++], obj, loop.fields);
    return true;
  });
  return pos - from;
}

void read_struct_value(const Value& v, void* obj, const FieldLoop& loop, const ReadValueFn* read,
                       bool* seen, std::string_view skip_key) {
  if (v.is_object()) return read_object_value(v.as_object(), obj, loop, read, seen, skip_key);
  if (v.is_array() && !loop.object_only) {
    const Array& a = v.as_array();
    size_t taken = read_positional_value(a, 0, obj, loop, read);
    if (taken < a.size()) fail(surplus_elements(a.size(), taken));
    return;
  }
  fail(text::invalid_type(unexpected_of(v), loop.expecting));
}

}  // namespace vesk::core::json::detail::fields
