// Reading and writing booleans, integers of every width, floats, strings, paths, UUIDs and
// untyped values.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/codec_base.hpp"

namespace vesk::core::json {

// ===== primitives ================================================================================

template <>
struct Codec<bool> {
  static std::string expecting() { return "a boolean"; }
  static void read(TextReader& r, bool& out) {
    int c = r.peek_ws();
    if (c == 't') {
      r.parse_ident("true");
      out = true;
    } else if (c == 'f') {
      r.parse_ident("false");
      out = false;
    } else {
      throw r.invalid_type("a boolean");
    }
  }
  static void read(const Value& v, bool& out) {
    if (!v.is_bool()) detail::fail(text::invalid_type(unexpected_of(v), "a boolean"));
    out = v.as_bool();
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

namespace detail {
template <class T>
constexpr const char* width_word() {
  if constexpr (std::is_same_v<T, usize>) return "usize";
  else if constexpr (std::is_same_v<T, isize>) return "isize";
  else if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, int64_t>) return "i64";
  else return "integer";
}

// Converts a number token to the integer type T, or gives the failure text.
template <class T>
bool integer_from_number(const Number& n, T& out, std::string& failure) {
  const char* w = width_word<T>();
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(n.u);
        return true;
      }
      failure = text::invalid_value(text::unexpected_unsigned(n.u), w);
      return false;
    case Number::Kind::I64:
      if constexpr (std::is_signed_v<T>) {
        if (n.i >= static_cast<int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(n.i);
          return true;
        }
      }
      failure = text::invalid_value(text::unexpected_signed(n.i), w);
      return false;
    case Number::Kind::F64:
      failure = text::invalid_type(text::unexpected_float(n.f), w);
      return false;
  }
  return false;
}

inline Number number_of(const Value& v) {
  Number n;
  switch (v.kind()) {
    case Value::Kind::U64: n.kind = Number::Kind::U64; n.u = v.as_u64(); break;
    case Value::Kind::I64: n.kind = Number::Kind::I64; n.i = v.as_i64(); break;
    default: n.kind = Number::Kind::F64; n.f = v.as_f64(); break;
  }
  return n;
}
}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                 (sizeof(T) <= 8)>> {
  static std::string expecting() { return detail::width_word<T>(); }
  static void read(TextReader& r, T& out) {
    int c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9')) throw r.invalid_type(detail::width_word<T>());
    const char* start = r.pos();
    Number n = r.parse_number();
    // The reader takes the token -0 as a float; it is an integer that fits every width. (An
    // integer beyond both 64-bit ranges stays a float and is refused as one.)
    if (n.kind == Number::Kind::F64 && std::string_view(start, r.pos() - start) == "-0") {
      out = 0;
      return;
    }
    std::string failure;
    if (!detail::integer_from_number(n, out, failure)) throw r.error(std::move(failure));
  }
  static void read(const Value& v, T& out) {
    if (!v.is_number()) detail::fail(text::invalid_type(unexpected_of(v), detail::width_word<T>()));
    std::string failure;
    if (!detail::integer_from_number(detail::number_of(v), out, failure)) detail::fail(failure);
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.i64(v); else w.u64(v);
  }
};

// 128-bit integers: plain decimal digits both ways.
template <class T>
struct Codec<T, std::enable_if_t<std::is_same_v<T, unsigned __int128> || std::is_same_v<T, __int128>>> {
  static constexpr bool is_signed = std::is_same_v<T, __int128>;
  static std::string expecting() { return is_signed ? "i128" : "u128"; }
  static void read(TextReader& r, T& out) {
    int c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9')) throw r.invalid_type(expecting());
    const char* start = r.pos();
    bool integral = false;
    std::string_view token = r.scan_number_token(integral);
    if (!integral) {
      // A fraction or an exponent: a float, refused as for every integer width.
      r.rewind(start);
      Number n = r.parse_number();
      throw r.error(text::invalid_type(text::unexpected_float(n.f), expecting()));
    }
    bool negative = token[0] == '-';
    unsigned __int128 mag = 0;
    const unsigned __int128 limit =
        is_signed ? (negative ? (static_cast<unsigned __int128>(1) << 127)
                              : (static_cast<unsigned __int128>(1) << 127) - 1)
                  : ~static_cast<unsigned __int128>(0);
    for (size_t i = negative ? 1 : 0; i < token.size(); ++i) {
      unsigned d = static_cast<unsigned>(token[i] - '0');
      if (mag > (limit - d) / 10) {
        throw r.error(text::invalid_value("integer `" + std::string(token) + "`", expecting()));
      }
      mag = mag * 10 + d;
    }
    if (negative && !is_signed && mag != 0) {
      if (mag <= static_cast<unsigned __int128>(INT64_MAX) + 1) {
        int64_t shown = static_cast<int64_t>(static_cast<uint64_t>(0) - static_cast<uint64_t>(mag));
        throw r.error(text::invalid_value(text::unexpected_signed(shown), expecting()));
      }
      throw r.error(text::invalid_value("integer `" + std::string(token) + "`", expecting()));
    }
    out = negative ? static_cast<T>(static_cast<unsigned __int128>(0) - mag) : static_cast<T>(mag);
  }
  static void read(const Value& v, T& out) {
    switch (v.kind()) {
      case Value::Kind::U64: out = static_cast<T>(v.as_u64()); return;
      case Value::Kind::I64:
        if constexpr (is_signed) {
          out = static_cast<T>(v.as_i64());
          return;
        } else {
          detail::fail(text::invalid_value(text::unexpected_signed(v.as_i64()), "u128"));
        }
      default: detail::fail(text::invalid_type(unexpected_of(v), expecting()));
    }
  }
  static void write(Writer& w, T v) {
    if constexpr (is_signed) w.i128(v); else w.u128(v);
  }
};

template <>
struct Codec<double> {
  static std::string expecting() { return "f64"; }
  static void read(TextReader& r, double& out) {
    int c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9')) throw r.invalid_type("f64");
    Number n = r.parse_number();
    out = n.kind == Number::Kind::U64   ? static_cast<double>(n.u)
          : n.kind == Number::Kind::I64 ? static_cast<double>(n.i)
                                        : n.f;
  }
  static void read(const Value& v, double& out) {
    if (!v.is_number()) detail::fail(text::invalid_type(unexpected_of(v), "f64"));
    out = v.number_as_f64();
  }
  static void write(Writer& w, double v) { w.f64(v); }
};

// A 32-bit float reads as the nearest float to the number and writes its own shortest digits.
template <>
struct Codec<float> {
  static std::string expecting() { return "f32"; }
  static void read(TextReader& r, float& out) {
    int c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9')) throw r.invalid_type("f32");
    double d = 0;
    Codec<double>::read(r, d);
    out = static_cast<float>(d);
  }
  static void read(const Value& v, float& out) {
    if (!v.is_number()) detail::fail(text::invalid_type(unexpected_of(v), "f32"));
    out = static_cast<float>(v.number_as_f64());
  }
  static void write(Writer& w, float v) { w.f32(v); }
};

template <>
struct Codec<std::string> {
  static std::string expecting() { return "a string"; }
  static void read(TextReader& r, std::string& out) {
    if (r.peek_ws() != '"') throw r.invalid_type("a string");
    std::string scratch;
    std::string_view s = r.parse_string(scratch);
    if (s.data() == scratch.data()) out = std::move(scratch); else out.assign(s);
  }
  static void read(const Value& v, std::string& out) {
    if (!v.is_string()) detail::fail(text::invalid_type(unexpected_of(v), "a string"));
    out = v.as_string();
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<std::filesystem::path> {
  static std::string expecting() { return "path string"; }
  static void read(TextReader& r, std::filesystem::path& out) {
    if (r.peek_ws() != '"') throw r.invalid_type("path string");
    std::string scratch;
    out = std::filesystem::path(std::string(r.parse_string(scratch)));
  }
  static void read(const Value& v, std::filesystem::path& out) {
    if (!v.is_string()) detail::fail(text::invalid_type(unexpected_of(v), "path string"));
    out = std::filesystem::path(v.as_string());
  }
  static void write(Writer& w, const std::filesystem::path& p);
};

template <>
struct Codec<Uuid> {
  static std::string expecting() { return "a formatted UUID string"; }
  static void read(TextReader& r, Uuid& out) {
    if (r.peek_ws() != '"') throw r.invalid_type(expecting());
    std::string scratch;
    std::string_view s = r.parse_string(scratch);
    std::string failure;
    if (!Uuid::parse(s, out, failure)) throw r.error("UUID parsing failed: " + failure);
  }
  static void read(const Value& v, Uuid& out) {
    if (!v.is_string()) detail::fail(text::invalid_type(unexpected_of(v), expecting()));
    std::string failure;
    if (!Uuid::parse(v.as_string(), out, failure)) detail::fail("UUID parsing failed: " + failure);
  }
  static void write(Writer& w, const Uuid& u) { w.string(u.to_string()); }
};

template <>
struct Codec<Value> {
  static std::string expecting() { return "any valid JSON value"; }
  static void read(TextReader& r, Value& out) { out = r.parse_value(); }
  static void read(const Value& v, Value& out) { out = v; }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

}  // namespace vesk::core::json
