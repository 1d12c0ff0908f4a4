// Reading and writing operations. The method may stand anywhere in the object (the object is
// walked once for it, then the method's own fields are read), and it may be given by its index
// in the table as well as by its name.
#include <string>

#include "rpc/operation.hpp"

namespace vesk::core::json {

namespace {

using rpc::Operation;
constexpr std::string_view kTag = "method";
constexpr std::string_view kEnumExpecting = "internally tagged enum Operation";
constexpr std::string_view kIdentifier = "variant identifier";

std::string index_expecting() {
  return "variant index 0 <= i < " + std::to_string(rpc::kOperationCount);
}

// The method at the reader: a wire name, or an index into the table.
int read_method_text(TextReader& r) {
  const auto& d = describe<Operation>();
  int c = r.peek_ws();
  if (c == '"') return detail::read_variant_name_text(r, d);
  if (c >= '0' && c <= '9') {
    const char* start = r.pos();
    Number n = r.parse_number();
    if (n.kind == Number::Kind::U64) {
      if (n.u < rpc::kOperationCount) return static_cast<int>(n.u);
      throw r.error(text::invalid_value(text::unexpected_unsigned(n.u), index_expecting()));
    }
    r.rewind(start);
  }
  throw r.invalid_type(kIdentifier);
}

int read_method_value(const Value& v) {
  if (v.is_string()) return detail::read_variant_name_value(v, describe<Operation>());
  if (v.kind() == Value::Kind::U64) {
    if (v.as_u64() < rpc::kOperationCount) return static_cast<int>(v.as_u64());
    detail::fail(text::invalid_value(text::unexpected_unsigned(v.as_u64()), index_expecting()));
  }
  detail::fail(text::invalid_type(unexpected_of(v), kIdentifier));
}

// Walks the object at the reader for its method, checking the object's syntax, and leaves the
// reader where it was.
int scan_method(TextReader& r) {
  const char* start = r.pos();
  int index = -1;
  detail::in_object(r, [&] {
    bool first = true;
    std::string scratch;
    std::string_view key;
    while (r.next_key(first, key, scratch)) {
      r.colon();
      if (key == kTag) {
        if (index >= 0) detail::fail(text::duplicate_field(kTag));
        index = read_method_text(r);
      } else {
        r.skip_value();
      }
    }
    if (index < 0) detail::fail(text::missing_field(kTag));
    r.end_object();
  });
  r.rewind(start);
  return index;
}

}  // namespace

std::string Codec<Operation>::expecting() { return std::string(kEnumExpecting); }

void Codec<Operation>::read(TextReader& r, Operation& out) {
  const auto& d = describe<Operation>();
  const auto& methods = detail::tables_for(d);
  int c = r.peek_ws();
  if (c == '{') {
    size_t index = static_cast<size_t>(scan_method(r));
    bool first = true;
    methods.internal_text[index](r, out, d, false, first);
  } else if (c == '[') {
    detail::in_array(r, [&] {
      bool first = true;
      if (!r.next_element(first)) detail::fail(text::missing_field(kTag));
      size_t index = static_cast<size_t>(read_method_text(r));
      methods.internal_text[index](r, out, d, true, first);
      r.end_array();
    });
  } else {
    throw r.invalid_type(kEnumExpecting);
  }
}

void Codec<Operation>::read(const Value& v, Operation& out) {
  const auto& d = describe<Operation>();
  const auto& methods = detail::tables_for(d);
  if (v.is_object()) {
    const Value* tag = v.get(kTag);
    if (!tag) detail::fail(text::missing_field(kTag));
    methods.internal_value[static_cast<size_t>(read_method_value(*tag))](v, 0, out, d);
  } else if (v.is_array()) {
    const Array& a = v.as_array();
    if (a.empty()) detail::fail(text::missing_field(kTag));
    methods.internal_value[static_cast<size_t>(read_method_value(a[0]))](v, 1, out, d);
  } else {
    detail::fail(text::invalid_type(unexpected_of(v), kEnumExpecting));
  }
}

void Codec<Operation>::write(Writer& w, const Operation& v) {
  detail::write_described(w, v, describe<Operation>());
}

}  // namespace vesk::core::json

namespace vesk::rpc {

Operation read_operation(std::string_view text) { return json::from_str<Operation>(text); }

Operation read_operation(const json::Value& value) { return json::from_value<Operation>(value); }

std::string write_operation(const Operation& op) { return json::to_string(op); }

std::string_view method_name(const Operation& op) {
  return json::describe<Operation>().alt_names[op.index()].name;
}

bool journaled(const Operation& op) {
  return std::visit([](const auto& alt) { return std::decay_t<decltype(alt)>::kJournaled; },
                    static_cast<const Operation::variant&>(op));
}

}  // namespace vesk::rpc
