// How the command catalogue records an argument or result type: its TypeScript expression, with
// every named record or enum it uses registered once in the shared type collection.
#pragma once

#include <string>
#include <type_traits>

#include "core/json/bindings.hpp"

namespace vesk::desktop::ipc {

using Describe = std::string (*)(core::json::TypeCollection&);

template <class T>
std::string describe_type(core::json::TypeCollection& types) {
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else {
    return types.ref<T>();
  }
}

}  // namespace vesk::desktop::ipc
