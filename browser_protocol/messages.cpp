// The link messages' readers and writers, compiled once for both programs.
#include "browser_protocol/messages.hpp"

namespace vesk::browser_protocol {

VESK_JSON_DEFINE_CODEC(PageCommand);
VESK_JSON_DEFINE_CODEC(ToHost);
VESK_JSON_DEFINE_CODEC(PageEvent);
VESK_JSON_DEFINE_CODEC(FromHost);

std::string serialize_to_host(const ToHost& message) {
  return json::to_string(message);
}
std::string serialize_from_host(const FromHost& message) {
  return json::to_string(message);
}

ToHost deserialize_to_host(std::string_view line) {
  return json::from_str<ToHost>(line);
}
FromHost deserialize_from_host(std::string_view line) {
  return json::from_str<FromHost>(line);
}

}  // namespace vesk::browser_protocol
