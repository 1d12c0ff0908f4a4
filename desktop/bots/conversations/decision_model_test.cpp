// The Teb client against a fake decision service on 127.0.0.1 with a test certificate authority:
// what one call sends, how each answer and failure becomes a decision or a test result, and that
// the key never reaches the log.
#include "desktop/bots/conversations/decision_model.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/bots/conversations/decision_key.hpp"
#include "desktop/log/log.hpp"
#include "github/https_fixture.hpp"
#include "testing/fake_https_server.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace op = room_decision;
using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

constexpr const char* kKey = "sk-teb-0123456789abcdef";

using github::test::certificates;

// Every log line of the test binary, kept to be searched.
class KeptLog final : public log::Logger {
 public:
  bool enabled(log::Level) const override { return true; }
  void write(log::Level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(target) + " " + std::string(message));
  }
  void flush() override {}
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

KeptLog& kept_log() {
  static KeptLog* kept = [] {
    auto logger = std::make_unique<KeptLog>();
    KeptLog* raw = logger.get();
    log::install(std::move(logger));
    log::set_max_level(log::Level::Debug);
    return raw;
  }();
  return *kept;
}

std::string answer(std::string_view choice, std::string_view probabilities) {
  return R"({"answers":{"roomRouting":{"type":"choice","choice":")" + std::string(choice) +
         R"(","probabilities":)" + std::string(probabilities) + "}}}";
}

RoomRoutingRequest two_bot_room() {
  RoomRoutingRequest room;
  room.room = "launch";
  room.people = {"Rita"};
  room.bots = {RoomBot{"ana", "Ana", "", std::nullopt}, RoomBot{"bob", "Bob", "", std::nullopt}};
  room.message = RoomMessage{"Rita", "who writes the notes?"};
  return room;
}

// The origin of a server on 127.0.0.1 that is gone: nothing listens on its port any more.
std::string closed_origin() {
  FakeHttpsServer gone(certificates(), [](const RecordedRequest&) { return CannedResponse{}; });
  return gone.origin();
}

class Teb : public ::testing::Test {
 protected:
  Teb() { kept_log(); }

  // A decider with a saved key, switched on, at the given base address.
  TebDecider decider(std::optional<std::string> base, bool with_key = true) {
    if (with_key) store_decision_key(key_file(), *sealer_, kKey);
    TebSettings settings;
    settings.key_file = key_file();
    settings.sealer = sealer_;
    settings.base_url = std::move(base);
    settings.enabled = [this] { return enabled_.load(); };
    settings.extra_ca_file = certificates().ca_file;
    return TebDecider(std::move(settings));
  }

  std::filesystem::path key_file() const { return decision_key_path(home_ / "bots"); }

  testing::TempDir home_;
  std::shared_ptr<core::secrets::Sealer> sealer_ =
      std::make_shared<core::secrets::Sealer>(core::secrets::Sealer::Key{});
  std::atomic<bool> enabled_{true};
};

TEST_F(Teb, PostsTheRoomWithTheKeyAsBearerToTheFixedPath) {
  FakeHttpsServer server(certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {}, answer("bob", R"({"bob":0.9,"ana":0.1})")};
  });
  const TebDecider teb = decider(server.origin() + "/base");
  EXPECT_EQ(teb.route_channel_message(two_bot_room()), RoomDecision(op::Picked{"bob", 0.9}));
  const std::vector<RecordedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/base/v1/systemone");
  EXPECT_EQ(seen[0].header("authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_EQ(seen[0].body, core::json::to_string(build_decision_request(two_bot_room()).body));
}

TEST_F(Teb, EachAnswerBecomesItsDecision) {
  CannedResponse canned;
  FakeHttpsServer server(certificates(), [&](const RecordedRequest&) { return canned; });
  const TebDecider teb = decider(server.origin());
  struct Case {
    unsigned status;
    std::string body;
    RoomDecision decision;
  };
  const std::vector<Case> cases = {
      {200, answer("ana", R"({"ana":0.6,"bob":0.4})"), op::Picked{"ana", 0.6}},
      {200, answer("ana", R"({"ana":0.59,"bob":0.41})"), op::Unsure{"not sure"}},
      {200, answer("__everyone__", R"({"__everyone__":0.8,"ana":0.2})"), op::Everyone{0.8}},
      {200, answer("ana", R"({"ana":0.7,"bob":0.8})"), op::Unsure{"malformed"}},
      {200, "not json", op::Unsure{"malformed"}},
      {401, "", op::Unsure{"key rejected"}},
      {403, "", op::Unsure{"key rejected"}},
      {413, "", op::Unsure{"too large"}},
      {429, "", op::Unsure{"rate limited"}},
      {503, "", op::Unsure{"overloaded"}},
      {529, "", op::Unsure{"overloaded"}},
      {500, "", op::Unsure{"http error"}},
      {302, "", op::Unsure{"http error"}},
  };
  for (const Case& c : cases) {
    canned = CannedResponse{c.status, {}, c.body};
    EXPECT_EQ(teb.route_channel_message(two_bot_room()), c.decision) << c.status << " " << c.body;
  }
  canned.drop = true;
  EXPECT_EQ(teb.route_channel_message(two_bot_room()), RoomDecision(op::Unsure{"unreachable"}));
  // A body cut short after the head: the status still decides, a 2xx answer is unreachable.
  const std::pair<unsigned, std::string> cut[] = {
      {401, "key rejected"}, {429, "rate limited"}, {200, "unreachable"}};
  for (const auto& [status, reason] : cut) {
    canned = CannedResponse{status, {{"Content-Length", "100"}}, "{"};
    canned.pieces = {{std::chrono::milliseconds(0), ""}};
    EXPECT_EQ(teb.route_channel_message(two_bot_room()), RoomDecision(op::Unsure{reason}))
        << status;
  }
}

TEST_F(Teb, WithoutTheSwitchAKeyOrASecondBotNothingIsSent) {
  FakeHttpsServer server(certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {}, answer("ana", R"({"ana":1})")};
  });
  const TebDecider keyless = decider(server.origin(), false);
  EXPECT_EQ(keyless.route_channel_message(two_bot_room()), RoomDecision(op::Unavailable{}));

  const TebDecider teb = decider(server.origin());
  enabled_ = false;
  EXPECT_EQ(teb.route_channel_message(two_bot_room()), RoomDecision(op::Unavailable{}));
  enabled_ = true;
  RoomRoutingRequest one_bot = two_bot_room();
  one_bot.bots.pop_back();
  EXPECT_EQ(teb.route_channel_message(one_bot), RoomDecision(op::Unsure{"nothing to choose"}));
  const TebDecider addressless = decider(std::nullopt);
  EXPECT_EQ(addressless.route_channel_message(two_bot_room()), RoomDecision(op::Unavailable{}));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Teb, AStallTimesOutWithinTheRoutingLimitAndAClosedPortIsUnreachable) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  FakeHttpsServer server(certificates(), [released](const RecordedRequest&) {
    released.wait();
    CannedResponse dropped;
    dropped.drop = true;
    return dropped;
  });
  const TebDecider teb = decider(server.origin());
  const RoomDecision stalled = teb.route_channel_message(two_bot_room());
  release.set_value();
  EXPECT_EQ(stalled, RoomDecision(op::Unsure{"timed out"}));

  const TebDecider closed = decider(closed_origin());
  EXPECT_EQ(closed.route_channel_message(two_bot_room()), RoomDecision(op::Unsure{"unreachable"}));
  const TebTest test = closed.test_decision_key();
  EXPECT_FALSE(test.ok);
  EXPECT_EQ(test.reason, "unreachable");
}

TEST_F(Teb, TheSettingsTestProbesTwoSampleBotsAndReportsTheOutcome) {
  const TebDecider keyless = decider(std::nullopt, false);
  EXPECT_EQ(keyless.test_decision_key(), (TebTest{false, 0, "no key saved"}));

  CannedResponse canned{200, {}, answer("bruno", R"({"ana":0.3,"bruno":0.7})")};
  FakeHttpsServer server(certificates(), [&](const RecordedRequest&) { return canned; });
  const TebDecider teb = decider(server.origin());
  TebTest test = teb.test_decision_key();
  EXPECT_TRUE(test.ok);
  EXPECT_EQ(test.reason, std::nullopt);
  const core::json::Value sent = core::json::parse(server.requests().back().body);
  EXPECT_EQ(core::json::to_string(*sent.get("state")),
            R"({"room":"test","humans_in_room":["Person"],"bots_in_room":["Ana","Bruno"],)"
            R"("new_message":{"from":"Person","text":"Ana, are you there?"}})");
  EXPECT_EQ(core::json::to_string(test),
            R"({"ok":true,"latencyMs":)" + std::to_string(test.latency_ms) + R"(,"reason":null})");

  canned = CannedResponse{401, {}, ""};
  EXPECT_EQ(teb.test_decision_key().reason, "key rejected");
  canned = CannedResponse{200, {}, "[]"};
  EXPECT_EQ(teb.test_decision_key().reason, "malformed");
}

TEST_F(Teb, RoutingIsLoggedWithoutTheKey) {
  FakeHttpsServer server(certificates(), [](const RecordedRequest&) {
    return CannedResponse{401, {}, std::string("no ") + kKey};
  });
  const TebDecider teb = decider(server.origin());
  teb.route_channel_message(two_bot_room());
  teb.test_decision_key();
  bool routed = false;
  for (const std::string& line : kept_log().lines()) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    if (line.starts_with("vesk_ide_lib::bots::teb_decider teb routing took ") &&
        line.ends_with(" ms: key rejected")) {
      routed = true;
    }
  }
  EXPECT_TRUE(routed);
}

TEST(DeciderAddress, TakesHttpsOrLoopbackHttpOnly) {
  kept_log();
  struct Case {
    const char* value;
    std::optional<std::string> base;
  };
  const std::vector<Case> cases = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"https://teb.example.com/", "https://teb.example.com"},
      {"https://teb.example.com:8443/api", "https://teb.example.com:8443/api"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"http://localhost:9000", "http://localhost:9000"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://teb.example.com", std::nullopt},
      {"ftp://teb.example.com", std::nullopt},
      {"https://user:pw@teb.example.com", std::nullopt},
      {"https://teb.example.com/?q=1", std::nullopt},
      {"https://teb.example.com/#x", std::nullopt},
      {"teb.example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    const size_t lines_before = kept_log().lines().size();
    EXPECT_EQ(decider_base_url(c.value), c.base) << (c.value ? c.value : "(unset)");
    // A bad value is logged, without the value (it may hold credentials); no value is no news.
    const std::vector<std::string> lines = kept_log().lines();
    const bool bad = c.value != nullptr && *c.value != '\0' && !c.base;
    ASSERT_EQ(lines.size(), lines_before + (bad ? 1 : 0)) << c.value;
    if (bad) {
      EXPECT_TRUE(
          lines.back().starts_with("vesk_ide_lib::bots::teb_decider VESK_DECIDER_URL is not"));
      EXPECT_EQ(lines.back().find(c.value), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
