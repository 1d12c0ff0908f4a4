#include "core/json/writer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/json/error.hpp"
#include "core/json/text.hpp"

namespace vesk::core::json {
namespace {

// Which bytes a string escapes: 0 none, 'u' as \u00XX, otherwise the letter after the backslash.
struct EscapeTable {
  char table[256] = {};
  constexpr EscapeTable() {
    for (int i = 0; i < 0x20; ++i) table[i] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
  }
};
constexpr EscapeTable kEscape;

void append_u128(std::string& out, unsigned __int128 v) {
  char buf[40];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

void Writer::u64(uint64_t v) {
  if (building_) return put(Value(v));
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::i64(int64_t v) {
  if (building_) return put(Value(static_cast<long long>(v)));
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::u128(unsigned __int128 v) {
  if (building_) {
    // A value holds integers of 64 bits; a wider one cannot be held without loss.
    if (v <= UINT64_MAX) return put(Value(static_cast<uint64_t>(v)));
    throw Error("number out of range");
  }
  before_value();
  append_u128(out_, v);
}

void Writer::i128(__int128 v) {
  if (building_) {
    if (v >= 0) return u128(static_cast<unsigned __int128>(v));
    if (v >= INT64_MIN) return put(Value(static_cast<long long>(v)));
    throw Error("number out of range");
  }
  before_value();
  if (v < 0) {
    out_.push_back('-');
    append_u128(out_, static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v));
  } else {
    append_u128(out_, static_cast<unsigned __int128>(v));
  }
}

void Writer::f64(double v) {
  if (building_) return put(std::isfinite(v) ? Value(v) : Value());
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  text::append_float(out_, v);
}

void Writer::f32(float v) {
  if (building_) return put(std::isfinite(v) ? Value(static_cast<double>(v)) : Value());
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  text::append_float32(out_, v);
}

void Writer::string(std::string_view s) {
  if (building_) {
    // Text holds only UTF-8: what would not read back fails here.
    if (!text::valid_utf8(s)) throw Error("invalid unicode code point");
    return put(Value(s));
  }
  before_value();
  append_quoted(s);
}

void Writer::put(Value v) {
  if (open_.empty()) {
    built_ = std::move(v);
  } else if (open_.back()->is_array()) {
    open_.back()->as_array().push_back(std::move(v));
  } else {
    open_.back()->as_object().set(std::move(key_), std::move(v));
    key_.clear();
  }
}

void Writer::open(Value container) {
  Value* slot;
  if (open_.empty()) {
    built_ = std::move(container);
    slot = &built_;
  } else if (open_.back()->is_array()) {
    Array& a = open_.back()->as_array();
    a.push_back(std::move(container));
    slot = &a.back();
  } else {
    slot = &open_.back()->as_object().set(std::move(key_), std::move(container));
    key_.clear();
  }
  open_.push_back(slot);
}

void Writer::element_separator() {
  Level& level = levels_.back();
  if (pretty_) {
    out_ += level.first ? "\n" : ",\n";
    newline_indent(levels_.size());
  } else if (!level.first) {
    out_.push_back(',');
  }
  level.first = false;
}

void Writer::newline_indent(size_t depth) { out_.append(depth * 2, ' '); }

void Writer::begin_array() {
  if (building_) return open(Value(Array{}));
  before_value();
  out_.push_back('[');
  levels_.push_back({});
}

void Writer::end_array() {
  if (building_) return close();
  bool had = !levels_.back().first;
  levels_.pop_back();
  if (pretty_ && had) {
    out_.push_back('\n');
    newline_indent(levels_.size());
  }
  out_.push_back(']');
}

void Writer::begin_object() {
  if (building_) return open(Value(Object{}));
  before_value();
  out_.push_back('{');
  levels_.push_back({});
}

void Writer::key(std::string_view k) {
  if (building_) {
    if (!text::valid_utf8(k)) throw Error("invalid unicode code point");
    key_.assign(k);
    return;
  }
  element_separator();
  append_quoted(k);
  out_ += pretty_ ? ": " : ":";
  pending_key_ = true;
}

void Writer::end_object() {
  if (building_) return close();
  bool had = !levels_.back().first;
  levels_.pop_back();
  if (pretty_ && had) {
    out_.push_back('\n');
    newline_indent(levels_.size());
  }
  out_.push_back('}');
}

void Writer::append_quoted(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  // Written in place: room for the text, its quotes and a share of escapes, grown when the
  // escapes need more, and cut to what was written at the end. The room grows by what is left of
  // this string, never by the text written before it: a document of many long escaped strings
  // would otherwise fill and cut back a share of the whole document for each of them.
  const char* p = s.data();
  const char* const end = p + s.size();
  size_t at = out_.size();
  out_.resize(at + s.size() + s.size() / 4 + 32);
  char* out = out_.data();
  char* room_end = out + out_.size();
  const auto room = [&](size_t more) {
    if (static_cast<size_t>(room_end - (out + at)) >= more) return;
    out_.resize(at + more + static_cast<size_t>(end - p) / 2 + 16);
    out = out_.data();
    room_end = out + out_.size();
  };
  // The escape of the byte at `p`, which the caller has made room for.
  const auto escape = [&] {
    const unsigned char c = static_cast<unsigned char>(*p++);
    const char esc = kEscape.table[c];
    out[at++] = '\\';
    if (esc == 'u') {
      std::memcpy(out + at, "u00", 3);
      out[at + 3] = kHex[c >> 4];
      out[at + 4] = kHex[c & 0xF];
      at += 5;
    } else {
      out[at++] = esc;
    }
  };
  out[at++] = '"';
#if defined(__SSE2__)
  // Sixteen bytes at a time, each block stored whole: `at` moves past its plain start only, so an
  // escape overwrites the rest, which the next block stores again. Texts with escapes every few
  // bytes (source code, terminal output) cost a block's compare per escape, not a call.
  while (end - p >= 16) {
    room(16 + 7);  // the block, or its plain start, the longest escape and the closing quote
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
    const unsigned mask = text::unplain_mask(bytes);
    if (mask == 0) {
      p += 16;
      at += 16;
      continue;
    }
    const int plain = std::countr_zero(mask);
    p += plain;
    at += static_cast<size_t>(plain);
    escape();
  }
#endif
  for (;;) {
    const char* run_end = text::plain_run_end(p, end);
    const size_t run = static_cast<size_t>(run_end - p);
    room(run + 7);  // the run, the longest escape (\u00XX) and the closing quote
    std::memcpy(out + at, p, run);
    at += run;
    p = run_end;
    if (p == end) break;
    escape();
  }
  out[at++] = '"';
  out_.resize(at);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: null(); break;
    case Value::Kind::Bool: boolean(v.as_bool()); break;
    case Value::Kind::U64: u64(v.as_u64()); break;
    case Value::Kind::I64: i64(v.as_i64()); break;
    case Value::Kind::F64: f64(v.as_f64()); break;
    case Value::Kind::String: string(v.as_string()); break;
    case Value::Kind::Array:
      begin_array();
      for (const Value& item : v.as_array()) value(item);
      end_array();
      break;
    case Value::Kind::Object:
      begin_object();
      for (const auto& [k, item] : v.as_object()) {
        key(k);
        value(item);
      }
      end_object();
      break;
  }
}

}  // namespace vesk::core::json
