// Type descriptions: what a field of a registered type holds, as the bindings record it. A small
// tree of primitives (with the widths the codec writes), text, nullable, lists, tuples, maps, JSON
// values and references to registered types by their full path. The export step renders
// TypeScript from it; nothing here is TypeScript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::core::json {

struct TypeDesc {
  enum class Kind : uint8_t {
    Null,  // the JSON null and nothing else
    Boolean,
    Integer,  // `bits` wide, `is_signed`
    Float,    // `bits` wide
    Text,
    Nullable,   // items[0] or nothing
    List,       // of items[0]; `length` when fixed; `binary` when it travels as raw bytes
    Tuple,      // items, in order
    Map,        // items[0] keys to items[1] values
    JsonValue,  // any JSON value
    Reference,  // the registered type named by `path`
  };

  Kind kind = Kind::Null;
  uint8_t bits = 0;
  bool is_signed = false;
  std::optional<size_t> length;
  // A list of unsigned 8-bit integers sent as one raw binary body (a channel message), never as
  // a JSON array.
  bool binary = false;
  std::string path;  // module path, two colons, name
  std::vector<TypeDesc> items;

  static TypeDesc of(Kind k) {
    TypeDesc d;
    d.kind = k;
    return d;
  }
  static TypeDesc null_value() { return of(Kind::Null); }
  static TypeDesc boolean() { return of(Kind::Boolean); }
  static TypeDesc integer(uint8_t bits, bool is_signed) {
    TypeDesc d = of(Kind::Integer);
    d.bits = bits;
    d.is_signed = is_signed;
    return d;
  }
  static TypeDesc unsigned_integer(uint8_t bits) { return integer(bits, false); }
  static TypeDesc signed_integer(uint8_t bits) { return integer(bits, true); }
  static TypeDesc floating(uint8_t bits) {
    TypeDesc d = of(Kind::Float);
    d.bits = bits;
    return d;
  }
  static TypeDesc text() { return of(Kind::Text); }
  static TypeDesc json_value() { return of(Kind::JsonValue); }
  static TypeDesc nullable(TypeDesc inner) { return with(Kind::Nullable, {std::move(inner)}); }
  static TypeDesc list(TypeDesc element) { return with(Kind::List, {std::move(element)}); }
  static TypeDesc fixed_list(TypeDesc element, size_t n) {
    TypeDesc d = list(std::move(element));
    d.length = n;
    return d;
  }
  static TypeDesc raw_bytes() {
    TypeDesc d = list(unsigned_integer(8));
    d.binary = true;
    return d;
  }
  static TypeDesc tuple(std::vector<TypeDesc> members) {
    return with(Kind::Tuple, std::move(members));
  }
  static TypeDesc map(TypeDesc key, TypeDesc value) {
    return with(Kind::Map, {std::move(key), std::move(value)});
  }
  static TypeDesc reference(std::string full_path) {
    TypeDesc d = of(Kind::Reference);
    d.path = std::move(full_path);
    return d;
  }

  const TypeDesc& element() const { return items.at(0); }
  bool operator==(const TypeDesc&) const = default;

 private:
  static TypeDesc with(Kind k, std::vector<TypeDesc> items) {
    TypeDesc d = of(k);
    d.items = std::move(items);
    return d;
  }
};

// The description in words, for failures and tests: "list of reference to a::B",
// "nullable of unsigned 32-bit integer".
std::string describe_in_words(const TypeDesc& d);

}  // namespace vesk::core::json
