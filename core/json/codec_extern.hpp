// Codecs compiled once: a large record or tagged union declares its codec in its header and
// defines it in one source file, so the units that read or write it do not instantiate the
// reader and the writer again.
//
//   // thing.hpp, in the type's namespace, right after its description:
//   VESK_JSON_ENUM(Request, ...)
//   VESK_JSON_EXTERN_CODEC(Request)
//
//   // thing.cpp, in the same namespace:
//   VESK_JSON_DEFINE_CODEC(Request)
//
// The description stays in the header, so bindings and every reader of the description work as
// before. Place the declaration before anything uses `Codec<T>`, so every unit picks the same one.
#pragma once

#include <string>

#include "core/json/codec_base.hpp"
#include "core/json/codec_described.hpp"

namespace vesk::core::json {

// A described type whose codec is declared extern: forwards to the functions that
// VESK_JSON_DEFINE_CODEC defines beside the type (found by argument-dependent lookup).
template <class T>
struct Codec<T, std::enable_if_t<ExternCodec<T>>> {
  static std::string expecting() { return vesk_json_expecting(static_cast<const T*>(nullptr)); }
  static void read(TextReader& r, T& out) { vesk_json_read(r, out); }
  static void read(const Value& v, T& out) { vesk_json_read(v, out); }
  static void write(Writer& w, const T& v) { vesk_json_write(w, v); }
};

}  // namespace vesk::core::json

#define VESK_JSON_EXTERN_CODEC(Type)                                                  \
  [[maybe_unused]] void vesk_json_extern_codec(const Type*);                          \
  std::string vesk_json_expecting(const Type*);                                       \
  void vesk_json_read(::vesk::core::json::TextReader& r, Type& out);                  \
  void vesk_json_read(const ::vesk::core::json::Value& v, Type& out);                 \
  void vesk_json_write(::vesk::core::json::Writer& w, const Type& v)

#define VESK_JSON_DEFINE_CODEC(Type)                                                  \
  std::string vesk_json_expecting(const Type*) {                                      \
    return ::vesk::core::json::DescribedCodec<Type>::expecting();                     \
  }                                                                                   \
  void vesk_json_read(::vesk::core::json::TextReader& r, Type& out) {                 \
    ::vesk::core::json::DescribedCodec<Type>::read(r, out);                           \
  }                                                                                   \
  void vesk_json_read(const ::vesk::core::json::Value& v, Type& out) {                \
    ::vesk::core::json::DescribedCodec<Type>::read(v, out);                           \
  }                                                                                   \
  void vesk_json_write(::vesk::core::json::Writer& w, const Type& v) {                \
    ::vesk::core::json::DescribedCodec<Type>::write(w, v);                            \
  }                                                                                   \
  static_assert(true)
