// The small texts that failures and the writer are built from.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vesk::core::json::text {

// Whether `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

// A float as JSON: the shortest digits that read back to the same value; a whole float keeps
// ".0"; an exponent only for very large or small magnitudes (1e30, 1.5e-7).
void append_float(std::string& out, double v);
// A float as failure texts show it: plain decimal digits, never an exponent, ".0" when whole.
std::string display_float(double v);
// A string as failure texts show it: in double quotes, control characters escaped.
std::string debug_quoted(std::string_view s);

// F, the value found.
std::string unexpected_unsigned(uint64_t v);
std::string unexpected_signed(int64_t v);
inline std::string unexpected_float(double v) { return "floating point `" + display_float(v) + "`"; }
inline std::string unexpected_str(std::string_view s) { return "string " + debug_quoted(s); }
inline std::string unexpected_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(size_t n, std::string_view expected);

// L, the accepted names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

}  // namespace vesk::core::json::text
