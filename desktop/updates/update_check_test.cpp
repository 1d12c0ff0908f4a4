#include "desktop/updates/update_check.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "testing/update_fixture.hpp"

namespace vesk::desktop::updates {
namespace {
namespace fs = std::filesystem;
using testing::FakeUpdateServer;

constexpr const char* kPath = "/api/update/linux/x86_64/0.9.16";

json::Value answer(std::string_view text) {
  return json::parse(text);
}

json::Value body(unsigned status, std::string text) {
  json::Object route;
  route.set("status", json::Value(status));
  route.set("body", json::Value(std::move(text)));
  return json::Value(std::move(route));
}

struct CheckFixture : ::testing::Test {
  vesk::testing::TempDir dir;
  FakeUpdateServer server{dir.path()};
  CheckSetup setup;
  UpdateService service{"0.9.16", true, nullptr};

  CheckFixture() {
    setup.inputs.current_version = "0.9.16";
    setup.inputs.arch = "x86_64";
    setup.inputs.endpoints = {server.base() +
                              "/api/update/{{target}}/{{arch}}/{{current_version}}?channel=stable"};
  }
  UpdateStatus check(std::string* stderr_text = nullptr) {
    ::testing::internal::CaptureStderr();
    UpdateStatus status = check_for_updates_task(service, setup);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (stderr_text) *stderr_text = err;
    return status;
  }
};

TEST_F(CheckFixture, EndpointAnswersEndTheCheckAsDescribed) {
  const std::string platform = R"({"url":"https://dl.example/p.tgz","signature":"c2ln"})";
  struct Row {
    std::string name;
    json::Value route;
    UpdatePhase phase;
    std::string stderr_part;  // empty: no line expected
  };
  const std::vector<Row> rows = {
      {"204", answer(R"({"status":204})"), PhaseUpToDate{}, ""},
      {"404", answer(R"({"status":404})"), PhaseFailed{},
       "vesk: update check failed: Could not fetch a valid release JSON from the remote\n"},
      {"not JSON", body(200, "<html>"), PhaseFailed{},
       "vesk: update check failed: the update endpoint's answer is not JSON"},
      {"bad field", body(200, R"({"version":17,"url":"u","signature":"s"})"), PhaseFailed{},
       "vesk: update check failed: "},
      {"no url", body(200, R"({"version":"0.9.17"})"), PhaseFailed{},
       "missing field `url` or `signature`"},
      {"bad pub_date",
       body(200, R"({"version":"0.9.17","pub_date":"soon","url":"u","signature":"s"})"),
       PhaseFailed{}, "`pub_date`"},
      {"no semantic version", body(200, R"({"version":"latest","url":"u","signature":"s"})"),
       PhaseFailed{}, "not a semantic version"},
      {"a version quoting a NUL",
       body(200, R"({"version":"late\u0000st","url":"u","signature":"s"})"), PhaseFailed{},
       std::string("not a semantic version: late\0st\n", 32)},
      {"older", body(200, R"({"version":"0.9.15","platforms":{}})"), PhaseUpToDate{}, ""},
      {"same, platform missing",
       body(200, R"({"version":"0.9.16","platforms":{"windows-x86_64":)" + platform + "}}"),
       PhaseUpToDate{}, ""},
      {"leading v",
       body(200, R"({"version":"v0.9.17","platforms":{"linux-x86_64-tgz":)" + platform + "}}"),
       PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}, ""},
      {"pub_date and notes",
       body(
           200,
           R"({"version":"0.9.17","notes":"Fixes","pub_date":"2026-01-02T03:04:05.678+02:00","url":"https://dl.example/p.tgz","signature":"c2ln"})"),
       PhaseAvailable{"0.9.17", "Fixes", "2026-01-02T01:04:05+00:00"}, ""},
      {"second key",
       body(200, R"({"version":"0.9.17","platforms":{"linux-x86_64":)" + platform + "}}"),
       PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}, ""},
      {"key missing",
       body(200, R"({"version":"0.9.17","platforms":{"windows-x86_64":)" + platform + "}}"),
       PhaseFailed{}, "linux-x86_64-tgz"},
      {"array", body(200, R"(["0.9.17",null,null,null,"https://dl.example/p.tgz","c2ln"])"),
       PhaseFailed{}, "expected struct ReleaseDescription"},
      {"platform entry as array",
       body(200, R"({"version":"0.9.17","platforms":{"linux-x86_64":["u","c2ln"]}})"),
       PhaseFailed{}, "expected struct PlatformEntry"},
      {"over 1 MiB", answer(R"({"repeat":{"byte":" ","count":1048577}})"), PhaseFailed{},
       "larger than 1 MiB"},
      {"more than five redirects",
       answer(R"({"status":302,"headers":[["Location","/api/update/linux/x86_64/0.9.16"]]})"),
       PhaseFailed{}, "no answer from"},
      {"redirect to another host over http",
       answer(R"({"status":302,"headers":[["Location","http://192.0.2.1/x"]]})"), PhaseFailed{},
       "no answer from"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.route(kPath, row.route);
    std::string err;
    const UpdateStatus status = check(&err);
    EXPECT_EQ(status.phase, row.phase);
    EXPECT_TRUE(status.checked_at.has_value());
    EXPECT_EQ(status, service.update_status_snapshot());
    if (row.stderr_part.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(row.stderr_part), std::string::npos) << err;
    }
  }
}

TEST_F(CheckFixture, FollowsRedirectsOnTheLoopbackAndKeepsTheRelease) {
  server.route(
      "/moved",
      body(
          200,
          R"({"version":"0.9.17","platforms":{"linux-x86_64":{"url":"https://dl.example/p.tgz","signature":"c2ln"}}})"));
  server.route(kPath, answer(R"({"status":307,"headers":[["Location","/moved"]]})"));
  EXPECT_EQ(check().phase, UpdatePhase(PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], std::string("GET ") + kPath + "?channel=stable");
  EXPECT_EQ(service.take_pending_update().url, "https://dl.example/p.tgz");
}

TEST_F(CheckFixture, FollowsAtMostFiveRedirects) {
  server.route(kPath, answer(R"({"status":302,"headers":[["Location","/api/update/linux/x86_64/0.9.16"]]})"));
  EXPECT_EQ(check().phase, UpdatePhase(PhaseFailed{}));
  EXPECT_EQ(server.requests().size(), 6u);  // the request and five redirects
}

TEST_F(CheckFixture, AFailedCheckDropsTheEarlierRelease) {
  server.route(
      kPath,
      body(200, R"({"version":"0.9.17","url":"https://dl.example/p.tgz","signature":"c2ln"})"));
  EXPECT_EQ(check().phase, UpdatePhase(PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}));
  server.route(kPath, answer(R"({"status":500})"));
  EXPECT_EQ(check().phase, UpdatePhase(PhaseFailed{}));
  EXPECT_THROW(service.take_pending_update(), UpdateError);
}

TEST_F(CheckFixture, AddressesThatAreNotHttpsOrLoopbackAreNeverAsked) {
  setup.inputs.endpoints = {"http://192.0.2.1/api/update/{{target}}"};
  std::string err;
  EXPECT_EQ(check(&err).phase, UpdatePhase(PhaseFailed{}));
  EXPECT_NE(err.find("only https, or http to this computer"), std::string::npos) << err;
}

TEST_F(CheckFixture, AServerThatNeverAnswersEndsFailed) {
  setup.time_limit = std::chrono::milliseconds(1000);
  server.route(kPath, answer(R"({"never_answer":true})"));
  EXPECT_EQ(check().phase, UpdatePhase(PhaseFailed{}));
}

TEST_F(CheckFixture, TwoChecksAtOnceReachTheServerOnce) {
  const fs::path release = dir / "release";
  json::Object route = json::parse(R"({"status":204})").as_object();
  route.set("hold_until", json::Value(release.string()));
  server.route(kPath, json::Value(std::move(route)));
  UpdateStatus first;
  std::thread thread([&] { first = check_for_updates_task(service, setup); });
  while (server.requests().empty()) std::this_thread::yield();
  EXPECT_EQ(check_for_updates_task(service, setup).phase, UpdatePhase(PhaseChecking{}));
  vesk::testing::write_file(release, "");
  thread.join();
  EXPECT_EQ(first.phase, UpdatePhase(PhaseUpToDate{}));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CheckFixture, TheAutomaticLoopChecksWhileTheSettingAllowsAndEndsWhenDestroyed) {
  server.route(kPath, answer(R"({"status":204})"));
  auto shared = std::make_shared<UpdateService>("0.9.16", true, nullptr);
  {
    UpdateCheckLoop loop(
        shared, setup, [] { return true; }, std::chrono::seconds(0), std::chrono::hours(6));
    while (!std::holds_alternative<PhaseUpToDate>(shared->update_status_snapshot().phase))
      std::this_thread::yield();
  }  // the six-hour wait ends with the loop
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CheckFixture, AnUnsupportedCopySendsNothing) {
  UpdateService unsupported("0.9.16", false, nullptr);
  server.route(kPath, answer(R"({"status":204})"));
  EXPECT_EQ(check_for_updates_task(unsupported, setup),
            (UpdateStatus{"0.9.16", std::nullopt, PhaseUnsupported{}}));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vesk::desktop::updates
