// The test delivery of a direct webhook: "{}" signed as its sender would sign it, posted to the
// local receiver with "x-vesk-test: 1". The receiver answers a test delivery that verifies with
// 204 and queues nothing, so the test passes exactly when the receiver runs on that port, knows
// the connection, and the stored secret and signing version sign as expected.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/http/http_client.hpp"
#include "desktop/bots/connections/records.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kTestDeliveryFailed =
    "The local webhook test did not reach this bot's receiver.";

// Throws ConnectionError with kTestDeliveryFailed unless the receiver answers 204.
void send_test_delivery(const core::http::HttpClient& client, const Connection& connection,
                        uint16_t port);

}  // namespace vesk::desktop::bots
