#include "desktop/persistence/lookups.hpp"

namespace vesk::desktop::persistence {

const std::string* json_text_member(const core::json::Value& block) {
  const core::json::Value* text = block.get("text");
  if (text == nullptr || !text->is_string()) return nullptr;
  return &text->as_string();
}

std::string direct_webhook_address(uint16_t port, std::string_view name) {
  std::string address = "http://127.0.0.1:" + std::to_string(port) + "/hooks/";
  address += name;
  return address;
}

}  // namespace vesk::desktop::persistence
