#include "desktop/bots/triggers/webhook_test_delivery.hpp"

#include <optional>
#include <string>
#include <variant>

#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/triggers/webhook_signature.hpp"

namespace vesk::desktop::bots {

void send_test_delivery(const core::http::HttpClient& client, const Connection& connection,
                        uint16_t port) {
  std::optional<std::string> timestamp;
  if (connection.view.signing_version == 2) timestamp = unix_seconds_text();
  const std::string body = "{}";
  core::http::HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/hooks/" + connection.view.id;
  request.headers = {{"content-type", "application/json"}, {"x-vesk-test", "1"}};
  std::optional<std::string_view> signed_stamp;
  if (timestamp) signed_stamp = *timestamp;
  request.headers.emplace_back("x-hub-signature-256",
                               sign_webhook_body(connection.token, signed_stamp, body));
  if (timestamp) request.headers.emplace_back("x-vesk-timestamp", *timestamp);
  request.body = body;
  const core::http::HttpOutcome outcome = client.send(std::move(request));
  const auto* response = std::get_if<core::http::HttpResponse>(&outcome);
  if (response == nullptr || response->status != 204) throw ConnectionError(kTestDeliveryFailed);
}

}  // namespace vesk::desktop::bots
