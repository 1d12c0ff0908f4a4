#include "desktop/updates/update_service.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/json/bindings.hpp"
#include "core/json/json.hpp"
#include "desktop/updates/semantic_version.hpp"
#include "desktop/updates/update_endpoint.hpp"
#include "desktop/updates/update_install.hpp"

namespace vesk::desktop::updates {
namespace {

TEST(UpdateStatus, WritesEveryMemberWithNullsForAbsentValues) {
  struct Row {
    UpdateStatus status;
    std::string json;
  };
  const std::vector<Row> rows = {
      {{"0.9.16", std::nullopt, PhaseIdle{}},
       R"({"currentVersion":"0.9.16","checkedAt":null,"phase":{"kind":"idle"}})"},
      {{"0.9.16", "2026-01-02T01:04:05+00:00",
        PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}},
       R"({"currentVersion":"0.9.16","checkedAt":"2026-01-02T01:04:05+00:00","phase":{"kind":"available","version":"0.9.17","notes":null,"date":null}})"},
      {{"0.9.16", std::nullopt, PhaseDownloading{"0.9.17", std::nullopt}},
       R"({"currentVersion":"0.9.16","checkedAt":null,"phase":{"kind":"downloading","version":"0.9.17","percent":null}})"},
      {{"0.9.16", std::nullopt, PhaseReadyToRestart{"0.9.17"}},
       R"({"currentVersion":"0.9.16","checkedAt":null,"phase":{"kind":"readyToRestart","version":"0.9.17"}})"},
      {{"0.9.16", std::nullopt, PhaseUpToDate{}},
       R"({"currentVersion":"0.9.16","checkedAt":null,"phase":{"kind":"upToDate"}})"},
      {{"0.9.16", std::nullopt, PhaseUnsupported{}},
       R"({"currentVersion":"0.9.16","checkedAt":null,"phase":{"kind":"unsupported"}})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(json::to_string(row.status), row.json);
    EXPECT_EQ(json::from_str<UpdateStatus>(row.json), row.status);
  }
  // `percent` is registered as an unsigned 32-bit integer.
  EXPECT_EQ(
      json::from_str<UpdatePhase>(R"({"kind":"downloading","version":"1","percent":4294967295})"),
      UpdatePhase(PhaseDownloading{"1", 4294967295u}));

  // The status and its phase are registered for the front end under the update state's module.
  json::TypeCollection types;
  types.ref<UpdateStatus>();
  EXPECT_NE(types.find("vesk_ide_lib::updates::update_state::UpdateStatus"), nullptr);
  const json::Registration* phase = types.find("vesk_ide_lib::updates::update_state::UpdatePhase");
  ASSERT_NE(phase, nullptr);
  // Its container rules are the key renaming and the tag; its fields carry no renaming rule.
  EXPECT_EQ(phase->rules.rename_for_writing, json::Rename::Camel);
  EXPECT_EQ(phase->rules.rename_for_reading, json::Rename::Camel);
  EXPECT_EQ(phase->rules.tag, "kind");
  EXPECT_FALSE(phase->rules.field_rename_for_writing || phase->rules.field_rename_for_reading);
}

TEST(UpdateService, EachChangeSendsOneEventEqualToTheSnapshot) {
  std::vector<UpdateStatus> sent;
  UpdateService service("0.9.16", true, [&](const UpdateStatus& s) { sent.push_back(s); });
  EXPECT_EQ(service.update_status_snapshot(), (UpdateStatus{"0.9.16", std::nullopt, PhaseIdle{}}));
  EXPECT_THROW(service.take_pending_update(), UpdateError);
  EXPECT_TRUE(sent.empty());

  ASSERT_TRUE(service.begin_update_check());
  EXPECT_FALSE(service.begin_update_check());  // one check at a time
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back(), service.update_status_snapshot());

  FoundRelease release{"0.9.17", std::nullopt, std::nullopt, "https://x/p.tgz", "sig"};
  service.finish_update_check(release, PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}, "t");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back(), service.update_status_snapshot());

  ASSERT_TRUE(service.begin_update_check());  // a check keeps the release until it ends...
  EXPECT_THROW(service.take_pending_update(),
               UpdateError);  // ...but it cannot be installed meanwhile
  service.finish_update_check(release, PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}, "t");
  sent.resize(2);
  EXPECT_EQ(service.take_pending_update().url, "https://x/p.tgz");
  EXPECT_EQ(service.update_status_snapshot().phase,
            UpdatePhase(PhaseDownloading{"0.9.17", std::nullopt}));
  EXPECT_FALSE(service.begin_update_check());  // not during a download
  EXPECT_THROW(service.take_pending_update(), UpdateError);
  service.set_update_phase(PhaseReadyToRestart{"0.9.17"});
  EXPECT_FALSE(service.begin_update_check());
  EXPECT_EQ(service.update_status_snapshot().phase, UpdatePhase(PhaseReadyToRestart{"0.9.17"}));
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.back(), service.update_status_snapshot());
}

TEST(UpdateService, UnsupportedCopyStartsUnsupported) {
  UpdateService service("0.9.16", false, nullptr);
  EXPECT_EQ(service.update_status_snapshot().phase, UpdatePhase(PhaseUnsupported{}));
}

TEST(DownloadPercent, RoundsDownAndCaps) {
  struct Row {
    uint64_t received;
    std::optional<uint64_t> total;
    std::optional<uint8_t> percent;
  };
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  for (const Row& row :
       std::vector<Row>{{1, 1000, 0},
                        {10, 1000, 1},
                        {999, 1000, 99},
                        {1000, 1000, 100},
                        {2000, 1000, 100},
                        {5, std::nullopt, std::nullopt},
                        {5, 0, std::nullopt},
                        {max, max, 1}}) {  // held at the largest value before dividing
    EXPECT_EQ(download_percent(row.received, row.total), row.percent) << row.received;
  }
}

TEST(SemanticVersion, OrdersReleasesAndPreReleases) {
  const std::vector<std::string> ascending = {
      "0.9.15",        "0.9.16-alpha",   "0.9.16-alpha.1", "0.9.16-alpha.beta",
      "0.9.16-beta.2", "0.9.16-beta.11", "0.9.16-rc.1",    "0.9.16",
      "0.10.0",        "1.0.0"};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto a = parse_semantic_version(ascending[i]),
               b = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
  }
  for (const char* bad :
       {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "v1.2.3"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
  EXPECT_EQ(strip_leading_v("vv0.9.17"), "0.9.17");
}

TEST(UpdateTimes, PublicationTimeBecomesUtcWholeSeconds) {
  EXPECT_EQ(utc_whole_seconds("2026-01-02T03:04:05.678+02:00"), "2026-01-02T01:04:05+00:00");
  EXPECT_EQ(utc_whole_seconds("2026-01-02T03:04:05Z"), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(utc_whole_seconds("yesterday"), std::nullopt);
  // The check time keeps as many digits of the fraction as the clock gives.
  const std::chrono::seconds at{1767323045};  // 2026-01-02T03:04:05Z
  const std::pair<std::chrono::nanoseconds, std::string> times[] = {
      {at, "2026-01-02T03:04:05+00:00"},
      {at + std::chrono::milliseconds(120), "2026-01-02T03:04:05.120+00:00"},
      {at + std::chrono::microseconds(123'400), "2026-01-02T03:04:05.123400+00:00"},
      {at + std::chrono::nanoseconds(5), "2026-01-02T03:04:05.000000005+00:00"},
  };
  for (const auto& [since, text] : times) EXPECT_EQ(check_time_at(since), text);
  EXPECT_TRUE(check_time_now().ends_with("+00:00"));
}

TEST(UpdateEndpoint, FillsTemplatesAndReplacesTheServer) {
  CheckInputs inputs;
  inputs.current_version = "0.9.16";
  inputs.arch = "x86_64";
  EXPECT_EQ(
      fill_endpoint_template(
          "https://u/api/update/{{target}}/%7B%7Barch%7D%7D/{{current_version}}?b={{bundle_type}}",
          inputs),
      "https://u/api/update/linux/x86_64/0.9.16?b=tgz");
  const std::vector<std::string> built = {
      "https://updates.vesk.dev/api/update/{{target}}?channel=stable"};
  EXPECT_EQ(endpoints_for_server(built, std::nullopt), built);
  EXPECT_EQ(endpoints_for_server(built, std::string("http://127.0.0.1:9/")),
            std::vector<std::string>{"http://127.0.0.1:9/api/update/{{target}}?channel=stable"});
}

}  // namespace
}  // namespace vesk::desktop::updates
