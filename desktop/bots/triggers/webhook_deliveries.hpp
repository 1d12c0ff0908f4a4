// What the webhook receiver asks of the rest of the program: the direct-source index, read from
// memory for every request, and the handling of a delivery that passed the receiver's checks,
// which checks it again against the stored connection and queues it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/triggers/webhook_signature.hpp"

namespace vesk::desktop::bots {

// A delivery that passed the receiver's checks.
struct DirectDelivery {
  std::string id;  // the connection id as written in the path
  WebhookDigest digest{};
  std::optional<std::string> timestamp;
  std::string body;
  bool test = false;
};

class WebhookDeliveries {
 public:
  virtual ~WebhookDeliveries() = default;
  // The index entry of a direct webhook id, exactly as written; none when it is not one.
  virtual std::optional<DirectSource> lookup_direct_source(std::string_view id) = 0;
  // The HTTP status for a checked delivery: 200, 202, 204, 400, 401, 404 or 503. Blocking; runs
  // on the receiver's pool.
  virtual unsigned deliver(const DirectDelivery& delivery) = 0;
};

}  // namespace vesk::desktop::bots
