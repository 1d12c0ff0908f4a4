// The listener's limits, seen through a running receiver over raw connections; the time limits
// are shortened so that no test waits for seconds.
#include "desktop/bots/triggers/webhook_listener.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/bots/triggers/webhook_receiver.hpp"
#include "desktop/bots/triggers/webhook_receiver_testing.hpp"
#include "testing/eventually.hpp"
#include "testing/other_user_connections.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::MemoryDeliveries;
using testing::RawConnection;
using testing::send_request;
using testing::status_of;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kSecret = "s3cr3t";

// A signed delivery of "{}" with `extra` more header fields; the head has 5 + extra fields.
std::string delivery(int extra = 0, std::string_view filler = "x") {
  const std::string stamp = unix_seconds_text();
  std::string text = "POST /hooks/" + std::string(kId) +
                     " HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\n"
                     "x-hub-signature-256: " +
                     sign_webhook_body(kSecret, stamp, "{}") + "\r\nx-vesk-timestamp: " + stamp +
                     "\r\n";
  for (int i = 0; i < extra; ++i) {
    text += "x-filler-" + std::to_string(i) + ": " + std::string(filler) + "\r\n";
  }
  return text + "content-length: 2\r\n\r\n{}";
}

struct Listening {
  explicit Listening(WebhookLimits limits = {}) {
    deliveries->add_source(std::string(kId), std::string(kSecret), 2);
    WebhookReceiverOptions options;
    options.limits = limits;
    receiver = start_webhook_receiver(deliveries, 0, options);
  }
  ~Listening() {
    deliveries->release();  // a failed test must not leave the receiver's pool waiting
    receiver.reset();
  }
  uint16_t port() const { return receiver->port(); }
  std::shared_ptr<MemoryDeliveries> deliveries = std::make_shared<MemoryDeliveries>();
  std::unique_ptr<WebhookReceiver> receiver;
};

TEST(WebhookListener, ClosesConnectionsPastSixteen) {
  Listening listening;
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 16; ++i) open.push_back(std::make_unique<RawConnection>(listening.port()));
  RawConnection seventeenth(listening.port());
  bool closed = false;
  EXPECT_EQ(seventeenth.read_to_end(&closed), "");
  EXPECT_TRUE(closed);
  // One of the sixteen served and gone: a new connection is served again.
  open.front()->send(delivery());
  EXPECT_EQ(status_of(open.front()->read_to_end()), 202);
  EXPECT_TRUE(vesk::testing::eventually(
      [&] { return status_of(send_request(listening.port(), delivery())) == 202; }));
}

TEST(WebhookListener, IdleConnectionsOfAnotherUserLeaveThisUsersSlotsFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  WebhookLimits limits;
  limits.head_time = std::chrono::seconds(20);  // the neighbour's connections stay while we send
  Listening listening(limits);
  const vesk::testing::OtherUserConnections neighbour(listening.port(), 100);
  int accepted = 0;
  for (int i = 0; i < 64; ++i) {
    accepted += status_of(send_request(listening.port(), delivery())) == 202 ? 1 : 0;
  }
  EXPECT_EQ(accepted, 64);
}

TEST(WebhookListener, BoundsTheHead) {
  Listening listening;
  const struct {
    const char* name;
    std::string request;
    unsigned status;
  } cases[] = {
      {"32 header fields", delivery(27), 202},
      {"33 header fields", delivery(28), 431},
      {"a head just under 16 KiB", delivery(1, std::string(16000, 'a')), 202},
      {"a head over 16 KiB", delivery(1, std::string(16384, 'a')), 431},
      {"not HTTP", "HELLO\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    RawConnection connection(listening.port());
    connection.send(c.request);
    bool closed = false;
    EXPECT_EQ(status_of(connection.read_to_end(&closed)), c.status) << c.name;
    EXPECT_TRUE(closed) << c.name;
  }
}

TEST(WebhookListener, AnswersOneRequestPerConnection) {
  Listening listening;
  RawConnection connection(listening.port());
  connection.send(delivery() + delivery());
  bool closed = false;
  const std::string answers = connection.read_to_end(&closed);
  EXPECT_EQ(status_of(answers), 202);
  EXPECT_EQ(answers.find("HTTP/1.1", 1), std::string::npos) << answers;
  EXPECT_TRUE(closed);
  EXPECT_EQ(listening.deliveries->delivered().size(), 1u);
}

TEST(WebhookListener, CutsASlowHeadAndAnOverlongConnection) {
  WebhookLimits limits;
  limits.head_time = std::chrono::milliseconds(400);
  limits.connection_life = std::chrono::milliseconds(1500);
  Listening listening(limits);
  const std::string request = delivery();
  bool closed = false;

  RawConnection slow_head(listening.port());
  slow_head.send(request.substr(0, 20));
  EXPECT_EQ(slow_head.read_to_end(&closed), "");
  EXPECT_TRUE(closed);

  // The head in time, the body never complete: cut at the connection's bound, without answer.
  RawConnection slow_body(listening.port());
  slow_body.send(request.substr(0, request.size() - 1));
  EXPECT_EQ(slow_body.read_to_end(&closed), "");
  EXPECT_TRUE(closed);

  // A delivery still being handled is abandoned at the bound, and keeps its delivery slot until
  // its handling ends.
  listening.deliveries->hold();
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(listening.port()));
    held.back()->send(request);
  }
  ASSERT_TRUE(listening.deliveries->wait_for_arrivals(4));
  for (auto& connection : held) {
    EXPECT_EQ(connection->read_to_end(&closed), "");
    EXPECT_TRUE(closed);
  }
  EXPECT_EQ(status_of(send_request(listening.port(), request)), 503);
  listening.deliveries->release();
  EXPECT_TRUE(vesk::testing::eventually(
      [&] { return status_of(send_request(listening.port(), request)) == 202; }));
}

TEST(WebhookListener, StopsWhenTheHandleIsDropped) {
  Listening listening;
  const uint16_t port = listening.port();
  RawConnection waiting(port);
  EXPECT_TRUE(listening.receiver->is_running());
  listening.receiver.reset();
  bool closed = false;
  EXPECT_EQ(waiting.read_to_end(&closed), "");
  EXPECT_TRUE(closed);
  EXPECT_THROW(RawConnection{port}, boost::system::system_error);
}

}  // namespace
}  // namespace vesk::desktop::bots
