#include "desktop/bots/triggers/webhook_request.hpp"

#include <string>
#include <string_view>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kHookPath = "/hooks/";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Visible ASCII, space and tab: what a header value may hold to be read as text.
bool is_text_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

bool is_json_content_type(std::string_view value) {
  if (!is_text_value(value)) return false;
  const auto media = core::text::trim(value.substr(0, value.find(';')));
  return core::files::equals_ascii_case_insensitive(media, "application/json");
}

void answer_unavailable(WebhookExchange& exchange) {
  exchange.answer(503, {{"retry-after", "3"}});
}

// Steps 9 to 13, once the body is in memory.
void deliver(std::shared_ptr<WebhookExchange> exchange,
             std::shared_ptr<const WebhookReceiverContext> context, DirectDelivery delivery) {
  auto deliveries = context->deliveries.lock();
  if (!deliveries) return answer_unavailable(*exchange);
  const auto source = deliveries->lookup_direct_source(delivery.id);
  if (!source) return exchange->answer(404);
  std::optional<std::string_view> timestamp;
  if (delivery.timestamp) timestamp = *delivery.timestamp;
  if (!source->secret ||
      !verify_webhook_signature(*source->secret, source->signing_version, timestamp, delivery.body,
                                delivery.digest, context->clock())) {
    return exchange->answer(401);
  }
  auto slot =
      std::make_shared<core::net::ConnectionSlots::Slot>(context->delivery_slots->take(true));
  if (!*slot) return answer_unavailable(*exchange);
  deliveries.reset();  // the task takes its own strong reference, for its length only
  auto shared = std::make_shared<DirectDelivery>(std::move(delivery));
  context->pool->spawn(
      [exchange, context, shared, slot] {
        unsigned status = 503;
        if (auto held = context->deliveries.lock()) status = held->deliver(*shared);
        *slot = {};
        exchange->post([exchange, status] {
          if (status == 503) return answer_unavailable(*exchange);
          exchange->answer(status);
        });
      },
      [exchange](const std::string&) {
        exchange->post([exchange] { answer_unavailable(*exchange); });
      });
}

}  // namespace

void handle_webhook_request(std::shared_ptr<WebhookExchange> exchange,
                            std::shared_ptr<const WebhookReceiverContext> context) {
  const WebhookHead& head = exchange->head();
  // 1, 2: "/hooks/" and 32 hexadecimal digits, in origin form, with no query at all.
  const std::string_view target = head.target;
  const std::string_view path = target.substr(0, target.find('?'));
  if (path.size() != kHookPath.size() + 32 || !path.starts_with(kHookPath)) {
    return exchange->answer(404);
  }
  for (char c : path.substr(kHookPath.size())) {
    if (!is_hex(c)) return exchange->answer(404);
  }
  if (path.size() != target.size()) return exchange->answer(404);
  // 3
  if (head.method != "POST") return exchange->answer(405, {{"allow", "POST"}});
  // 4
  const auto types = head.values("content-type");
  if (types.empty() || !is_json_content_type(types.front())) return exchange->answer(415);
  // 5
  const auto signatures = head.values("x-hub-signature-256");
  if (signatures.size() != 1) return exchange->answer(401);
  const auto digest = parse_signature_header(signatures.front());
  if (!digest) return exchange->answer(401);
  // 6
  const auto timestamps = head.values("x-vesk-timestamp");
  std::optional<std::string> timestamp;
  if (!timestamps.empty()) {
    if (timestamps.size() != 1 || !is_text_value(timestamps.front()) ||
        !is_webhook_timestamp(timestamps.front())) {
      return exchange->answer(400);
    }
    timestamp = std::string(timestamps.front());
  }
  // 7
  const auto tests = head.values("x-vesk-test");
  const bool test = !tests.empty() && tests.front() == "1";
  // 8: a declared length over the limit is refused before any of the body is read.
  if (head.content_length && *head.content_length > context->body_limit) {
    return exchange->answer(413);
  }
  DirectDelivery delivery{std::string(path.substr(kHookPath.size())), *digest, timestamp, {}, test};
  exchange->read_body(context->body_limit, [exchange, context, delivery = std::move(delivery)](
                                               WebhookBodyRead read, std::string body) mutable {
    if (read == WebhookBodyRead::TooLarge) return exchange->answer(413);
    if (read == WebhookBodyRead::Failed) return exchange->answer(400);
    delivery.body = std::move(body);
    deliver(exchange, context, std::move(delivery));
  });
}

}  // namespace vesk::desktop::bots
