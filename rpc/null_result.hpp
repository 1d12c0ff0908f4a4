// The answer of an operation that succeeds with nothing: JSON null, and nothing else is accepted.
#pragma once

#include <string>

#include "core/json/json.hpp"

namespace vesk::rpc {

struct NullResult {
  bool operator==(const NullResult&) const = default;
};

}  // namespace vesk::rpc

template <>
struct vesk::core::json::Codec<vesk::rpc::NullResult> {
  static std::string expecting() { return "unit"; }
  static void read(TextReader& r, vesk::rpc::NullResult&) {
    if (r.peek_ws() != 'n') throw r.invalid_type("unit");
    r.parse_ident("null");
  }
  static void read(const Value& v, vesk::rpc::NullResult&) {
    if (!v.is_null()) detail::fail(text::invalid_type(unexpected_of(v), "unit"));
  }
  static void write(Writer& w, const vesk::rpc::NullResult&) { w.null(); }
};
