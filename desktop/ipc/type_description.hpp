// How the command catalogue records an argument or result type: its TypeScript expression, with
// every named record or enum it uses registered once in the shared type collection.
#pragma once

#include <string>
#include <type_traits>

#include "core/json/bindings.hpp"

namespace vesk::desktop::ipc {

template <class T>
class Channel;

template <class T>
struct ChannelMessage {};
template <class T>
struct ChannelMessage<Channel<T>> {
  using type = T;
};

using Describe = std::string (*)(core::json::TypeCollection&);

template <class T>
std::string describe_type(core::json::TypeCollection& types) {
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else if constexpr (requires { typename ChannelMessage<T>::type; }) {
    return "Channel<" + types.ts(types.ref<typename ChannelMessage<T>::type>()) + ">";
  } else {
    return types.ts(types.ref<T>());
  }
}

}  // namespace vesk::desktop::ipc
