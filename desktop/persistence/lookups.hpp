// Small lookups that several subsystems lean on; none takes a lock or fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::desktop::persistence {

// The member "text" of a content block when `block` is an object and that member is a string
// (the string itself, not a copy); null otherwise.
const std::string* json_text_member(const core::json::Value& block);

// Whether a conversation message may be read by the memory archivist: its id is not among the
// ids marked confidential (compared byte for byte).
template <class Marks, class Message>
bool not_confidential(const Marks& marked, const Message& message) {
  return !marked.contains(message.id);
}

// The local address of a direct webhook connection:
// "http://127.0.0.1:<port>/hooks/<name>", the name as given.
std::string direct_webhook_address(uint16_t port, std::string_view name);

}  // namespace vesk::desktop::persistence
