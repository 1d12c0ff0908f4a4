// The protocol's large variants (operations, requests, server events, messages) declare their
// construction, copying, moving, destruction and comparison here and define them once, in
// one source file: defined inline, every unit holding one of them would instantiate these
// over all of its alternatives again.
//
//   struct Request : std::variant<...> {
//     using variant::variant;
//     VESK_RPC_VARIANT_MEMBERS(Request);
//   };
#pragma once

#include <type_traits>

#define VESK_RPC_VARIANT_MEMBERS(Type) \
  Type();                              \
  Type(const Type&);                   \
  Type(Type&&) noexcept;               \
  Type& operator=(const Type&);        \
  Type& operator=(Type&&) noexcept;    \
  ~Type();                             \
  bool operator==(const Type& other) const

#define VESK_RPC_DEFINE_VARIANT_MEMBERS(Type)                                        \
  static_assert(std::is_nothrow_move_constructible_v<Type::variant> &&               \
                    std::is_nothrow_move_assignable_v<Type::variant>,                \
                "moving the variant must not throw, as its declared moves promise"); \
  Type::Type() = default;                                                            \
  Type::Type(const Type&) = default;                                                 \
  Type::Type(Type&&) noexcept = default;                                             \
  Type& Type::operator=(const Type&) = default;                                      \
  Type& Type::operator=(Type&&) noexcept = default;                                  \
  Type::~Type() = default;                                                           \
  bool Type::operator==(const Type& other) const {                                   \
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other); \
  }                                                                                  \
  static_assert(true)
