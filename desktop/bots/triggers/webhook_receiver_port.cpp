#include "desktop/bots/triggers/webhook_receiver_port.hpp"

#include <cstdlib>
#include <string>

#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

std::optional<uint16_t> parse_webhook_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

uint16_t webhook_receiver_port() {
  const char* setting = std::getenv("VESK_BOT_WEBHOOK_PORT");
  if (setting == nullptr) return kDefaultWebhookPort;
  // Only ASCII digits and "+" read, so a value that is not valid UTF-8 never does.
  const auto port = parse_webhook_port(setting);
  if (!port) throw ipc::AppError::change_refused(std::string(kReceiverStartFailed));
  return *port;
}

}  // namespace vesk::desktop::bots
