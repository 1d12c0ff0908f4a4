// The local port of the webhook receiver: 47180 unless VESK_BOT_WEBHOOK_PORT names another.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::desktop::bots {

inline constexpr uint16_t kDefaultWebhookPort = 47180;
inline constexpr std::string_view kReceiverStartFailed =
    "Could not start the webhook receiver. Check its local port.";

// A port setting: an unsigned decimal number from 1 to 65535 with at most one leading "+" and
// nothing else; none otherwise.
std::optional<uint16_t> parse_webhook_port(std::string_view text);

// The port from the environment (unset: 47180); a setting that does not read throws
// ipc::AppError with kReceiverStartFailed.
uint16_t webhook_receiver_port();

}  // namespace vesk::desktop::bots
