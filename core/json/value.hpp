// Untyped JSON value: null, boolean, number, string, array or object.
//
// Numbers keep their exact kind: an unsigned 64-bit integer (a token without fraction or exponent
// that fits), a signed 64-bit integer (a negative such token that fits) or a 64-bit float (every
// other number). Objects keep their keys in the order in which they were read or inserted; setting
// a key again keeps its first position and takes the new value.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace vesk::core::json {

class Value;
using Array = std::vector<Value>;

// An object with insertion-ordered keys.
class Object {
 public:
  using Entry = std::pair<std::string, Value>;

  Object() = default;
  Object(std::initializer_list<Entry> entries);
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  // Sets `key`; an existing key keeps its position and takes the new value.
  Value& set(std::string key, Value value);
  // Appends without looking for an existing key (the caller knows it is new).
  Value& append_new(std::string key, Value value);
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  bool erase(std::string_view key);
  // Marks `key` as given more than once in the text this object was read from.
  void note_repeated(std::string_view key);
  // Whether the text this object was read from gave `key` more than once.
  bool repeated(std::string_view key) const;
  // Removes `key` by moving the last entry into its place; the others keep their order.
  bool swap_remove(std::string_view key);

  size_t size() const;
  bool empty() const { return size() == 0; }
  const Entry* begin() const;
  const Entry* end() const;
  Entry* begin();
  Entry* end();

  bool operator==(const Object& other) const;

 private:
  // Large objects keep an index from key hash to entry position, built on first lookup.
  static constexpr size_t kIndexFrom = 16;
  void index_entry(size_t pos);
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;
  std::vector<Entry> entries_;
  std::unordered_multimap<size_t, size_t> index_;
  // The keys given more than once, made on the first repeat: a text may repeat every key.
  std::unique_ptr<KeySet> repeated_;
};

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // A signed integer that is not negative is held as unsigned, as the reader holds it.
  Value(int v) { set_signed(v); }
  Value(long v) { set_signed(v); }
  Value(long long v) { set_signed(v); }
  Value(unsigned v) : data_(static_cast<uint64_t>(v)) {}
  Value(unsigned long v) : data_(static_cast<uint64_t>(v)) {}
  Value(unsigned long long v) : data_(static_cast<uint64_t>(v)) {}
  Value(double v) : data_(v) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { auto k = kind(); return k == Kind::U64 || k == Kind::I64 || k == Kind::F64; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return std::get<bool>(data_); }
  uint64_t as_u64() const { return std::get<uint64_t>(data_); }
  int64_t as_i64() const { return std::get<int64_t>(data_); }
  double as_f64() const { return std::get<double>(data_); }
  // Any number as a float.
  double number_as_f64() const;
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Object member lookup; null when this is no object or the key is absent.
  const Value* get(std::string_view key) const;

  bool operator==(const Value& other) const { return data_ == other.data_; }

 private:
  void set_signed(long long v) {
    if (v >= 0) data_ = static_cast<uint64_t>(v); else data_ = static_cast<int64_t>(v);
  }

  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> data_;
};

}  // namespace vesk::core::json
