// Writing JSON text in the compact or the indented layout.
//
// Compact has no whitespace at all. Indented puts each element or key on its own line, two blanks
// per level, ": " after keys, and writes empty arrays and objects as [] and {}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace vesk::core::json {

class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}

  // A writer that builds the untyped value its text would read back as, without the text:
  // integers that fit 64 bits stay integers (non-negative ones unsigned), wider ones and floats
  // are floats, NaN and infinities null, keys keep their order. `take_value` gives the result.
  static Writer building_value() {
    Writer w;
    w.building_ = true;
    return w;
  }
  Value take_value() { return std::move(built_); }

  void null() {
    if (building_) return put(Value());
    before_value();
    out_ += "null";
  }
  void boolean(bool b) {
    if (building_) return put(Value(b));
    before_value();
    out_ += b ? "true" : "false";
  }
  void u64(uint64_t v);
  void i64(int64_t v);
  void u128(unsigned __int128 v);
  void i128(__int128 v);
  // Finite floats in their shortest form; NaN and infinities as null.
  void f64(double v);
  void f32(float v);
  void string(std::string_view s);

  void begin_array();
  void end_array();
  void begin_object();
  // Writes a key; the next value written is its value.
  void key(std::string_view k);
  void end_object();

  // Writes an untyped value as held.
  void value(const Value& v);

  std::string& out() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Level {
    bool first = true;
  };
  void before_value() {
    if (pending_key_) {
      pending_key_ = false;
      return;
    }
    if (!levels_.empty()) element_separator();
  }
  void element_separator();
  void newline_indent(size_t depth);
  void append_quoted(std::string_view s);

  // Building a value: places `v` at the top, in the open array or under the pending key.
  void put(Value v);
  void open(Value container);
  void close() { open_.pop_back(); }

  std::string out_;
  std::vector<Level> levels_;
  bool pretty_;
  bool pending_key_ = false;

  bool building_ = false;
  Value built_;
  std::vector<Value*> open_;  // the containers being built, innermost last
  std::string key_;
};

}  // namespace vesk::core::json
