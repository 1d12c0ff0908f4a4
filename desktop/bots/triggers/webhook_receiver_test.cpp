#include "desktop/bots/triggers/webhook_receiver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/bots/triggers/webhook_receiver_port.hpp"
#include "desktop/bots/triggers/webhook_receiver_testing.hpp"
#include "desktop/bots/triggers/webhook_request.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "testing/eventually.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::lower_head;
using testing::MemoryDeliveries;
using testing::RawConnection;
using testing::send_request;
using testing::status_of;

constexpr std::string_view kV1 = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kV2 = "fedcba9876543210fedcba9876543210";
constexpr std::string_view kSecret =
    "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7";
constexpr int64_t kNow = 1'800'000'000;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request's bytes; a content-length is added unless `headers` give one.
std::string request_text(std::string_view method, std::string_view target, const Headers& headers,
                         std::string_view body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nhost: x\r\n";
  bool has_length = false;
  for (const auto& [name, value] : headers) {
    text += name + ": " + value + "\r\n";
    if (name == "content-length" || name == "transfer-encoding") has_length = true;
  }
  if (!has_length) text += "content-length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + std::string(body);
}

// The headers of a delivery of `body` signed as version 1 does: the body alone.
Headers signed_v1(std::string_view body) {
  return {{"content-type", "application/json"},
          {"x-hub-signature-256", sign_webhook_body(kSecret, std::nullopt, body)}};
}

Headers signed_v2(std::string_view body, int64_t at) {
  const std::string stamp = std::to_string(at);
  return {{"content-type", "application/json"},
          {"x-hub-signature-256", sign_webhook_body(kSecret, stamp, body)},
          {"x-vesk-timestamp", stamp}};
}

// The headers of a good delivery of `body` at the receiver's clock.
Headers signed_now(std::string_view body) {
  return signed_v2(body, kNow);
}

std::string hook(std::string_view id) {
  return "/hooks/" + std::string(id);
}

struct Receiver {
  explicit Receiver(WebhookReceiverOptions options = {}) {
    deliveries->add_source(std::string(kV1), std::string(kSecret), 1);
    deliveries->add_source(std::string(kV2), std::string(kSecret), 2);
    options.clock = [this] { return now.load(); };
    receiver = start_webhook_receiver(deliveries, 0, options);
  }
  ~Receiver() {
    if (deliveries) deliveries->release();  // a failed test must not leave the pool waiting
    receiver.reset();
  }
  uint16_t port() const { return receiver->port(); }
  std::string send(std::string_view method, std::string_view target, const Headers& headers,
                   std::string_view body = "{}") {
    return send_request(port(), request_text(method, target, headers, body));
  }
  std::shared_ptr<MemoryDeliveries> deliveries = std::make_shared<MemoryDeliveries>();
  std::atomic<int64_t> now{kNow};
  std::unique_ptr<WebhookReceiver> receiver;
};

TEST(WebhookReceiver, ChecksEachRequestInOrder) {
  Receiver receiver;
  const std::string body = R"({"event_id":"e1"})";
  auto with = [&](Headers headers, const std::string& name, const std::string& value) {
    headers.emplace_back(name, value);
    return headers;
  };
  auto without = [&](Headers headers, const std::string& name) {
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
    return headers;
  };
  auto replaced = [&](Headers headers, const std::string& name, const std::string& value) {
    return with(without(std::move(headers), name), name, value);
  };
  const Headers good = signed_now(body);
  std::string upper_signature = good[1].second;
  for (size_t i = 7; i < upper_signature.size(); ++i) {
    upper_signature[i] = static_cast<char>(std::toupper(upper_signature[i]));
  }
  const struct {
    const char* name;
    std::string method;
    std::string target;
    Headers headers;
    unsigned status;
  } cases[] = {
      {"good v2", "POST", hook(kV2), good, 202},
      // Version 1 signs no time, so a recorded delivery could be sent again at any time: it is
      // refused until the secret is rotated, which makes the webhook version 2.
      {"v1", "POST", hook(kV1), signed_v1(body), 401},
      {"v1 with a timestamp", "POST", hook(kV1), with(signed_v1(body), "x-vesk-timestamp", "5"),
       401},
      {"v2 at +300", "POST", hook(kV2), signed_v2(body, kNow + 300), 202},
      {"v2 at -300", "POST", hook(kV2), signed_v2(body, kNow - 300), 202},
      {"v2 at +301", "POST", hook(kV2), signed_v2(body, kNow + 301), 401},
      {"v2 at -301", "POST", hook(kV2), signed_v2(body, kNow - 301), 401},
      {"v2 without timestamp", "POST", hook(kV2),
       without(signed_v2(body, kNow), "x-vesk-timestamp"), 401},
      {"GET", "GET", hook(kV2), good, 405},
      {"31 digits", "POST", "/hooks/" + std::string(kV2.substr(1)), good, 404},
      {"33 digits", "POST", hook(kV2) + "0", good, 404},
      {"trailing slash", "POST", hook(kV2) + "/", good, 404},
      {"query", "POST", hook(kV2) + "?x=1", good, 404},
      {"bare question mark", "POST", hook(kV2) + "?", good, 404},
      {"GET with query", "GET", hook(kV2) + "?x=1", good, 404},
      {"absolute form", "POST", "http://127.0.0.1" + hook(kV2), good, 404},
      {"not hexadecimal", "POST", "/hooks/" + std::string(31, 'a') + "g", good, 404},
      {"upper-case id", "POST", "/hooks/" + std::string(32, 'A'), good, 404},
      {"unknown id", "POST", "/hooks/" + std::string(32, 'b'), good, 404},
      {"content type with charset", "POST", hook(kV2),
       replaced(good, "content-type", " Application/JSON ; charset=utf-8"), 202},
      {"text/plain", "POST", hook(kV2), replaced(good, "content-type", "text/plain"), 415},
      {"no content type", "POST", hook(kV2), without(good, "content-type"), 415},
      {"non-ASCII content type", "POST", hook(kV2),
       replaced(good, "content-type", "application/json\xc3\xa9"), 415},
      {"second content type does not count", "POST", hook(kV2),
       with(replaced(good, "content-type", "text/plain"), "content-type", "application/json"), 415},
      {"upper-case signature", "POST", hook(kV2),
       replaced(good, "x-hub-signature-256", upper_signature), 401},
      {"no signature", "POST", hook(kV2), without(good, "x-hub-signature-256"), 401},
      {"two signatures", "POST", hook(kV2), with(good, "x-hub-signature-256", good[1].second), 401},
      {"signature for another body", "POST", hook(kV2),
       replaced(good, "x-hub-signature-256", sign_webhook_body(kSecret, std::to_string(kNow), "{}")),
       401},
      {"timestamp with a letter", "POST", hook(kV2), replaced(good, "x-vesk-timestamp", "12a"), 400},
      {"13-digit timestamp", "POST", hook(kV2),
       replaced(good, "x-vesk-timestamp", "1234567890123"), 400},
      {"two timestamps", "POST", hook(kV2),
       with(signed_v2(body, kNow), "x-vesk-timestamp", std::to_string(kNow)), 400},
      // The signature is checked before the timestamp, the path before everything.
      {"bad timestamp, bad signature", "POST", hook(kV2),
       replaced(replaced(good, "x-hub-signature-256", "sha256=x"), "x-vesk-timestamp", "x"), 401},
      {"bad path, no headers", "POST", "/hook", {}, 404},
  };
  for (const auto& c : cases) {
    const std::string answer = receiver.send(c.method, c.target, c.headers, body);
    EXPECT_EQ(status_of(answer), c.status) << c.name << "\n" << answer;
    if (c.status == 405) {
      EXPECT_NE(lower_head(answer).find("\r\nallow: post"), std::string::npos);
    }
    EXPECT_NE(lower_head(answer).find("\r\ncontent-length: 0"), std::string::npos) << c.name;
  }
}

TEST(WebhookReceiver, HandsOverTheDeliveryAndAnswersItsStatus) {
  Receiver receiver;
  const std::string body = R"({"n":1})";
  const std::string stamp = std::to_string(kNow);
  Headers headers = signed_v2(body, kNow);
  headers.emplace_back("x-vesk-test", "1");
  EXPECT_EQ(status_of(receiver.send("POST", hook(kV2), headers, body)), 202);
  headers.back().second = "yes";  // only "1" marks a test delivery
  for (unsigned status : {200u, 204u, 400u, 401u, 404u}) {
    receiver.deliveries->set_status(status);
    EXPECT_EQ(status_of(receiver.send("POST", hook(kV2), headers, body)), status);
  }
  receiver.deliveries->set_status(503);
  const std::string unavailable = receiver.send("POST", hook(kV2), headers, body);
  EXPECT_EQ(status_of(unavailable), 503);
  EXPECT_NE(lower_head(unavailable).find("\r\nretry-after: 3"), std::string::npos);

  const auto delivered = receiver.deliveries->delivered();
  ASSERT_EQ(delivered.size(), 7u);
  EXPECT_EQ(delivered[0].id, kV2);
  EXPECT_EQ(delivered[0].body, body);
  EXPECT_EQ(delivered[0].timestamp, stamp);
  EXPECT_TRUE(delivered[0].test);
  EXPECT_FALSE(delivered[1].test);
  EXPECT_EQ(delivered[0].digest, *parse_signature_header(headers[1].second));
}

TEST(WebhookReceiver, LimitsTheBodyAndRefusesAnOverlongOneUnread) {
  Receiver receiver;
  const std::string exact(kWebhookBodyLimit, ' ');
  EXPECT_EQ(status_of(receiver.send("POST", hook(kV2), signed_now(exact), exact)), 202);
  // A declared length one byte over the limit is answered before any of the body is sent.
  RawConnection declared(receiver.port());
  Headers headers = signed_now(exact + " ");
  headers.emplace_back("content-length", std::to_string(kWebhookBodyLimit + 1));
  declared.send(request_text("POST", hook(kV2), headers, ""));
  EXPECT_EQ(status_of(declared.read_to_end()), 413);
  // A chunked body that grows past the limit.
  Headers chunked = signed_now("");
  chunked.emplace_back("transfer-encoding", "chunked");
  std::string chunks;
  for (int i = 0; i < 4; ++i) chunks += "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  EXPECT_EQ(status_of(receiver.send("POST", hook(kV2), chunked, chunks + "1\r\n \r\n0\r\n\r\n")),
            413);
  // A body shorter than declared, then the end of the stream.
  RawConnection cut(receiver.port());
  Headers short_headers = signed_now("{}");
  short_headers.emplace_back("content-length", "10");
  cut.send(request_text("POST", hook(kV2), short_headers, "{}"));
  cut.shutdown_send();
  EXPECT_EQ(status_of(cut.read_to_end()), 400);
  EXPECT_EQ(receiver.deliveries->delivered().size(), 1u);
}

TEST(WebhookReceiver, AnswersAFifthDeliveryUnavailable) {
  Receiver receiver;
  receiver.deliveries->hold();
  const std::string request = request_text("POST", hook(kV2), signed_now("{}"), "{}");
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(receiver.port()));
    held.back()->send(request);
  }
  ASSERT_TRUE(receiver.deliveries->wait_for_arrivals(4));
  const std::string fifth = send_request(receiver.port(), request);
  EXPECT_EQ(status_of(fifth), 503);
  EXPECT_NE(lower_head(fifth).find("\r\nretry-after: 3"), std::string::npos);
  // A request refused earlier needs no delivery slot.
  EXPECT_EQ(status_of(send_request(receiver.port(), request_text("GET", hook(kV2), {}, ""))), 405);
  receiver.deliveries->release();
  for (auto& connection : held) EXPECT_EQ(status_of(connection->read_to_end()), 202);
  EXPECT_EQ(status_of(send_request(receiver.port(), request)), 202);
}

TEST(WebhookReceiver, AnswersUnavailableOnceTheDeliveriesAreGone) {
  Receiver receiver;
  receiver.deliveries.reset();
  EXPECT_EQ(status_of(receiver.send("POST", hook(kV2), signed_now("{}"))), 503);
}

TEST(WebhookReceiver, FreesItsPortWhenDropped) {
  Receiver first;
  const uint16_t port = first.port();
  auto deliveries = std::make_shared<MemoryDeliveries>();
  try {
    start_webhook_receiver(deliveries, port);
    ADD_FAILURE() << "a second receiver bound the same port";
  } catch (const ipc::AppError& error) {
    EXPECT_EQ(error.message(), kReceiverStartFailed);
  }
  RawConnection idle(port);  // a connection still open does not keep the port
  first.receiver.reset();
  auto again = start_webhook_receiver(deliveries, port);
  EXPECT_EQ(again->port(), port);
  EXPECT_TRUE(again->is_running());
  EXPECT_EQ(status_of(send_request(port, request_text("GET", hook(kV2), {}, ""))), 405);
}

TEST(WebhookReceiverSlot, StartsOneReceiverAndReportsItsPort) {
  ::setenv("VESK_BOT_WEBHOOK_PORT", "0", 1);
  WebhookReceiverSlot slot;
  auto deliveries = std::make_shared<MemoryDeliveries>();
  int prepared = 0;
  const auto start = [&](uint16_t port) { return start_webhook_receiver(deliveries, port); };
  EXPECT_THROW(slot.ensure([&] { ++prepared; }, start), ipc::AppError);
  EXPECT_EQ(prepared, 0);
  ::setenv("VESK_BOT_WEBHOOK_PORT", "+0", 1);
  EXPECT_THROW(slot.ensure([&] { ++prepared; }, start), ipc::AppError);
  ::unsetenv("VESK_BOT_WEBHOOK_PORT");
  EXPECT_EQ(slot.running_port(), std::nullopt);
  // An ephemeral port stands in for the setting's, which another program may hold.
  const auto ephemeral = [&](uint16_t) { return start_webhook_receiver(deliveries, 0); };
  const uint16_t port = slot.ensure([&] { ++prepared; }, ephemeral);
  EXPECT_EQ(slot.ensure([&] { ++prepared; }, ephemeral), port);
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(slot.running_port(), port);
}

}  // namespace
}  // namespace vesk::desktop::bots
