// Reading and writing optional values, sequences, fixed-length arrays, tuples and maps.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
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
#include "core/json/codec_scalars.hpp"

namespace vesk::core::json {

// ===== containers ================================================================================

template <class T>
struct Codec<std::optional<T>> {
  static std::string expecting() { return "option"; }
  static void read(TextReader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      r.parse_ident("null");
      out.reset();
      return;
    }
    Codec<T>::read(r, out.emplace());
  }
  static void read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    Codec<T>::read(v, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v); else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string expecting() { return "a sequence"; }
  static void read(TextReader& r, std::vector<T>& out) {
    if (r.peek_ws() != '[') throw r.invalid_type("a sequence");
    out.clear();  // a record's default elements do not survive a read
    detail::in_array(r, [&] {
      bool first = true;
      while (r.next_element(first)) Codec<T>::read(r, out.emplace_back());
      r.end_array();
    });
  }
  static void read(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) detail::fail(text::invalid_type(unexpected_of(v), "a sequence"));
    out.clear();
    out.reserve(v.as_array().size());
    for (const Value& item : v.as_array()) Codec<T>::read(item, out.emplace_back());
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

// A sorted set travels as an array in the set's order; repeats in a read array are kept once.
template <class T, class C, class A>
struct Codec<std::set<T, C, A>> {
  static std::string expecting() { return "a sequence"; }
  static void read(TextReader& r, std::set<T, C, A>& out) {
    if (r.peek_ws() != '[') throw r.invalid_type("a sequence");
    out.clear();
    detail::in_array(r, [&] {
      bool first = true;
      while (r.next_element(first)) {
        T item{};
        Codec<T>::read(r, item);
        out.insert(std::move(item));
      }
      r.end_array();
    });
  }
  static void read(const Value& v, std::set<T, C, A>& out) {
    if (!v.is_array()) detail::fail(text::invalid_type(unexpected_of(v), "a sequence"));
    out.clear();
    for (const Value& element : v.as_array()) {
      T item{};
      Codec<T>::read(element, item);
      out.insert(std::move(item));
    }
  }
  static void write(Writer& w, const std::set<T, C, A>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

template <class T, size_t N>
struct Codec<std::array<T, N>> {
  static std::string expecting() { return "an array of length " + std::to_string(N); }
  static void read(TextReader& r, std::array<T, N>& out) {
    auto t = as_refs(out, std::make_index_sequence<N>{});
    detail::read_tuple_text(r, t, expecting(), expecting(), std::make_index_sequence<N>{});
  }
  static void read(const Value& v, std::array<T, N>& out) {
    auto t = as_refs(out, std::make_index_sequence<N>{});
    detail::read_tuple_value(v, t, expecting(), expecting(), std::make_index_sequence<N>{});
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }

 private:
  template <size_t... Is>
  static auto as_refs(std::array<T, N>& a, std::index_sequence<Is...>) {
    return std::tie(a[Is]...);
  }
};

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  static std::string expecting() { return "a tuple of size " + std::to_string(sizeof...(Ts)); }
  static void read(TextReader& r, std::tuple<Ts...>& out) {
    detail::read_tuple_text(r, out, expecting(), expecting(), std::index_sequence_for<Ts...>{});
  }
  static void read(const Value& v, std::tuple<Ts...>& out) {
    detail::read_tuple_value(v, out, expecting(), expecting(), std::index_sequence_for<Ts...>{});
  }
  static void write(Writer& w, const std::tuple<Ts...>& v) { detail::write_tuple(w, v); }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static std::string expecting() { return "a tuple of size 2"; }
  static void read(TextReader& r, std::pair<A, B>& out) {
    auto t = std::tie(out.first, out.second);
    detail::read_tuple_text(r, t, expecting(), expecting(), std::make_index_sequence<2>{});
  }
  static void read(const Value& v, std::pair<A, B>& out) {
    auto t = std::tie(out.first, out.second);
    detail::read_tuple_value(v, t, expecting(), expecting(), std::make_index_sequence<2>{});
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    detail::write_tuple(w, std::tie(v.first, v.second));
  }
};

// Map keys: strings, integers (as quoted decimal text) and unit-only enums (as variant names).
template <class K, class Enable = void>
struct KeyCodec;

template <>
struct KeyCodec<std::string> {
  static bool from_text(std::string_view s, std::string& out, std::string&) {
    out.assign(s);
    return true;
  }
  static std::string to_text(const std::string& k) { return k; }
};

template <class K>
struct KeyCodec<K, std::enable_if_t<std::is_integral_v<K> && !std::is_same_v<K, bool>>> {
  static bool from_text(std::string_view s, K& out, std::string& failure) {
    TextReader r(s);
    int c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) {
      failure = "invalid value: expected key to be a number in quotes";
      return false;
    }
    try {
      Number n = r.parse_number();
      if (r.pos() != s.data() + s.size()) {
        failure = "invalid value: expected key to be a number in quotes";
        return false;
      }
      return detail::integer_from_number(n, out, failure);
    } catch (const Error& e) {
      failure = e.text();
      return false;
    }
  }
  static std::string to_text(K k) { return std::to_string(k); }
};

template <class K>
struct KeyCodec<K, std::enable_if_t<std::is_enum_v<K> && Described<K>>> {
  static bool from_text(std::string_view s, K& out, std::string& failure) {
    const auto& d = describe<K>();
    int i = d.find(s);
    if (i < 0) {
      failure = text::unknown_variant(s, d.name_views);
      return false;
    }
    out = d.variants[static_cast<size_t>(i)].value;
    return true;
  }
  static std::string to_text(K k) {
    const auto& d = describe<K>();
    return d.names[static_cast<size_t>(d.index_of(k))];
  }
};

template <class Map>
struct MapCodec {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  static std::string expecting() { return "a map"; }
  static void read(TextReader& r, Map& out) {
    out.clear();  // a record's default entries do not survive a read
    if (r.peek_ws() != '{') throw r.invalid_type("a map");
    detail::in_object(r, [&] {
      bool first = true;
      std::string scratch;
      std::string_view key;
      while (true) {
        K k{};
        if constexpr (std::is_integral_v<K>) {
          // An integer key is read as a number straight from inside its quotes.
          if (!r.next_key_start(first)) break;
          r.eat();
          int c = r.peek();
          if (c != '-' && (c < '0' || c > '9'))
            throw r.error("invalid value: expected key to be a number in quotes");
          Number n = r.parse_number();
          std::string failure;
          if (!detail::integer_from_number(n, k, failure)) throw r.error(std::move(failure));
          if (r.peek() != '"') throw r.peek_error("expected `\"`");
          r.eat();
        } else {
          if (!r.next_key(first, key, scratch)) break;
          std::string failure;
          if (!KeyCodec<K>::from_text(key, k, failure)) throw r.error(std::move(failure));
        }
        r.colon();
        V v{};
        Codec<V>::read(r, v);
        out.insert_or_assign(std::move(k), std::move(v));
      }
      r.end_object();
    });
  }
  static void read(const Value& v, Map& out) {
    if (!v.is_object()) detail::fail(text::invalid_type(unexpected_of(v), "a map"));
    out.clear();
    for (const auto& [key, item] : v.as_object()) {
      K k{};
      std::string failure;
      if (!KeyCodec<K>::from_text(key, k, failure)) detail::fail(failure);
      V value{};
      Codec<V>::read(item, value);
      out.insert_or_assign(std::move(k), std::move(value));
    }
  }
  static void write(Writer& w, const Map& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(KeyCodec<K>::to_text(k));
      Codec<V>::write(w, v);
    }
    w.end_object();
  }
};

// Sorted maps keyed by an enum order their keys by declaration order (the enum's own order).
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> : MapCodec<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> : MapCodec<std::unordered_map<K, V, H, E, A>> {};

}  // namespace vesk::core::json
