#include "desktop/bots/triggers/direct_delivery.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "core/json/json.hpp"
#include "core/sqlite/statement.hpp"
#include "desktop/bots/connections/connection_testing.hpp"
#include "desktop/bots/triggers/direct_webhook_receiver.hpp"
#include "desktop/bots/triggers/ingress_start.hpp"
#include "desktop/bots/triggers/store_testing.hpp"
#include "desktop/bots/triggers/webhook_receiver_testing.hpp"
#include "desktop/bots/triggers/webhook_test_delivery.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::status_of;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kRelayId = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kSecret(64, 'c');

// A home with the bot "ana", its direct webhook (signing version 2, enabled and tested unless a
// test says otherwise), a relay connection, and a rule listening to the direct webhook.
class DirectDeliveryTest : public ConnectionsFixture {
 protected:
  void SetUp() override {
    owner_ = make_bot("ana");
    store({direct(true, true)});
    add_rule();
  }

  Connection direct(bool enabled, bool tested) const {
    Connection connection{.bot = "ana", .incarnation = owner_, .token = kSecret};
    connection.view.id = std::string(kId);
    connection.view.url = "https://hooks.example/hooks/" + std::string(kId);
    connection.view.local_url = "http://127.0.0.1:1/hooks/" + std::string(kId);
    connection.view.signing_version = 2;
    connection.view.enabled = enabled;
    connection.view.tested = tested;
    return connection;
  }
  Connection relay() const {
    Connection connection{.bot = "ana", .incarnation = owner_, .token = std::string(64, 'd')};
    connection.view.id = std::string(kRelayId);
    connection.view.relay = "https://relay.example";
    connection.view.enabled = connection.view.tested = true;
    return connection;
  }
  void add_rule() {
    const auto config = testing::webhook_rule(std::string(kId));
    core::sqlite::Connection db = open_trigger_db(*triggers_);
    db.execute(
        "INSERT INTO rules(id,bot,owner,config,revision,enabled) VALUES('r1','ana',?1,?2,'v1',1)",
        owner_, write_trigger_config(config));
  }
  int64_t jobs() { return open_trigger_db(*triggers_).query_int64("SELECT count(*) FROM jobs"); }

  // A delivery of `body` signed with the stored secret at the current time.
  static DirectDelivery signed_delivery(std::string body, std::string_view id = kId,
                                        std::string_view secret = kSecret) {
    const std::string stamp = unix_seconds_text();
    return {std::string(id), *parse_signature_header(sign_webhook_body(secret, stamp, body)), stamp,
            std::move(body), false};
  }
  unsigned handle(const DirectDelivery& delivery, std::optional<std::string>* bot = nullptr) {
    std::optional<std::string> filled;
    const unsigned status =
        handle_direct_delivery(*triggers_, delivery, DeliveryPolicy(), filled, webhook_clock_now());
    if (bot) *bot = filled;
    return status;
  }

  std::shared_ptr<TriggerStore> triggers_ = new_trigger_store(root_, store_);
  std::string owner_;
};

TEST_F(DirectDeliveryTest, QueuesANewDeliveryOnceAndAnnouncesItsBot) {
  std::optional<std::string> bot;
  const auto delivery = signed_delivery(R"({"event_id":"e-1","n":1})");
  EXPECT_EQ(handle(delivery, &bot), 202);
  EXPECT_EQ(bot, "ana");
  EXPECT_EQ(jobs(), 1);
  // The same event again, even signed anew, is a repeat.
  EXPECT_EQ(handle(signed_delivery(R"({"event_id":"e-1","n":2})"), &bot), 200);
  EXPECT_EQ(bot, std::nullopt);
  EXPECT_EQ(jobs(), 1);
}

TEST_F(DirectDeliveryTest, AnswersEachRefusalWithItsStatusAndQueuesNothing) {
  const struct {
    const char* name;
    std::vector<Connection> stored;
    DirectDelivery delivery;
    unsigned status;
  } cases[] = {
      {"not a JSON object", {direct(true, true)}, signed_delivery("[1]"), 400},
      {"not JSON", {direct(true, true)}, signed_delivery("{"), 400},
      {"event id with a space",
       {direct(true, true)},
       signed_delivery(R"({"event_id":"a b"})"),
       400},
      {"event id a number", {direct(true, true)}, signed_delivery(R"({"event_id":5})"), 400},
      {"a relay connection's id",
       {direct(true, true), relay()},
       signed_delivery("{}", kRelayId, std::string(64, 'd')),
       404},
      {"no stored connection", {}, signed_delivery("{}"), 404},
      {"the secret changed",
       {direct(true, true)},
       signed_delivery("{}", kId, std::string(64, 'e')),
       401},
      {"enabled, not tested", {direct(true, false)}, signed_delivery("{}"), 204},
      {"tested, not enabled", {direct(false, true)}, signed_delivery("{}"), 204},
  };
  for (const auto& c : cases) {
    store(c.stored);
    EXPECT_EQ(handle(c.delivery), c.status) << c.name;
  }
  store({direct(true, true)});
  DirectDelivery test = signed_delivery("{}");
  test.test = true;
  EXPECT_EQ(handle(test), 204);
  EXPECT_EQ(jobs(), 0);
}

TEST_F(DirectDeliveryTest, ATestRecordsNothingAndReceiptNumbersKeepAllTheirBits) {
  // A verified test, before and after the webhook is enabled, answers only: no receipt, no job,
  // no bot to announce.
  for (const bool ready : {false, true}) {
    store({direct(ready, ready)});
    DirectDelivery test = signed_delivery("{}");
    test.test = true;
    std::optional<std::string> bot;
    EXPECT_EQ(handle(test, &bot), 204);
    EXPECT_EQ(bot, std::nullopt);
  }
  DirectWebhookReceiver receiver(triggers_);
  EXPECT_TRUE(receiver.direct_receipts(kId).empty());
  EXPECT_EQ(jobs(), 0);
  // Receipt numbers past 32 bits, as a long-lived store reaches them.
  open_trigger_db(*triggers_)
      .execute("INSERT INTO direct_receipts(id,source,digest,at) VALUES(4294967303,?1,'d',5)", kId);
  EXPECT_EQ(handle(signed_delivery(R"({"event_id":"after"})")), 202);
  EXPECT_EQ(jobs(), 1);

  const auto receipts = receiver.direct_receipts(kId);
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[0].id, 4294967304u);
  EXPECT_EQ(receipts[0].kind, DeliveryKind::Received);
  EXPECT_EQ(receipts[1].id, 4294967303u);
  EXPECT_EQ(core::json::to_string(receipts[0]).find(R"({"id":4294967304,)"), 0u);
}

TEST_F(DirectDeliveryTest, RefusesTheConnectionOfAnEarlierBotFolder) {
  std::filesystem::remove(root_ / "ana" / kConnectionsOwnerFile);
  EXPECT_EQ(handle(signed_delivery("{}")), 404);  // no marker
  remake_bot("ana");
  EXPECT_EQ(handle(signed_delivery("{}")), 404);  // a new incarnation
  EXPECT_EQ(jobs(), 0);
}

TEST_F(DirectDeliveryTest, AnswersAFullQueueUnavailable) {
  core::sqlite::Connection db = open_trigger_db(*triggers_);
  for (int i = 1; i <= 16; ++i) {
    db.execute(
        "INSERT INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status) "
        "VALUES(?1,'r1','ana',?2,'v1',?3,'{}',1,'queued')",
        "job" + std::to_string(i), owner_, i);
  }
  EXPECT_EQ(handle(signed_delivery(R"({"event_id":"full"})")), 503);
  EXPECT_EQ(db.query_int64("SELECT count(*) FROM direct_receipts"), 0);
}

// A port nothing listens on now.
uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

TEST_F(DirectDeliveryTest, TheProgramsReceiverStartsForTheRunnerAndQueuesOverHttp) {
  DirectWebhookReceiver receiver(triggers_);
  try {
    receiver.ensure();
    ADD_FAILURE() << "started before the runner";
  } catch (const ipc::AppError& error) {
    EXPECT_EQ(error.message(), kRunnerUnavailable);
  }
  triggers_->runner_active = true;
  const uint16_t port = free_port();
  ::setenv("VESK_BOT_WEBHOOK_PORT", std::to_string(port).c_str(), 1);
  EXPECT_EQ(receiver.ensure(), port);
  ::unsetenv("VESK_BOT_WEBHOOK_PORT");
  EXPECT_EQ(receiver.running_port(), port);

  const std::string body = R"({"event_id":"http-1"})";
  const std::string stamp = unix_seconds_text();
  const std::string request =
      "POST /hooks/" + std::string(kId) +
      " HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n"
      "x-hub-signature-256: " +
      sign_webhook_body(kSecret, stamp, body) + "\r\nx-vesk-timestamp: " + stamp +
      "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(status_of(testing::send_request(port, request)), 202);
  EXPECT_EQ(status_of(testing::send_request(port, request)), 200);
  EXPECT_EQ(jobs(), 1);
  const auto receipts = receiver.direct_receipts(kId);
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].kind, DeliveryKind::Received);

  // The test delivery reaches the receiver, queues nothing, and fails on any other answer.
  Connection stored = direct(true, true);
  receiver.send_test_delivery(*store_, stored, port);
  EXPECT_EQ(jobs(), 1);
  stored.token = std::string(64, 'f');  // a secret changed elsewhere: 401
  for (uint16_t to : {port, free_port()}) {
    try {
      receiver.send_test_delivery(*store_, stored, to);
      ADD_FAILURE() << "the test passed on port " << to;
    } catch (const ConnectionError& error) {
      EXPECT_EQ(error.message(), kTestDeliveryFailed);
    }
  }
}

TEST_F(DirectDeliveryTest, TheRunnersActivationStartsTheReceiverForADirectWebhook) {
  auto receiver = std::make_shared<DirectWebhookReceiver>(triggers_);
  const uint16_t port = free_port();
  ::setenv("VESK_BOT_WEBHOOK_PORT", std::to_string(port).c_str(), 1);
  store({relay()});
  auto relay_only = activate_trigger_ingress(triggers_, receiver);
  EXPECT_EQ(receiver->running_port(), std::nullopt);
  relay_only.reset();
  store({direct(true, true)});
  auto active = activate_trigger_ingress(triggers_, receiver);
  ::unsetenv("VESK_BOT_WEBHOOK_PORT");
  EXPECT_EQ(receiver->running_port(), port);
  EXPECT_TRUE(triggers_->runner_active);
}

}  // namespace
}  // namespace vesk::desktop::bots
