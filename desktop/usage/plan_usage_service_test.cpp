#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "desktop/config/config_store.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/usage/plan_usage_commands.hpp"
#include "desktop/usage/plan_usage_service.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::usage {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

// Probes that answer from a table and count their runs; a clock the test moves.
struct FakeProbes {
  std::map<HarnessId, std::optional<PlanUsage>> readings;
  std::map<HarnessId, int> runs;
  std::mutex mutex;
  uint32_t next_observed = 100;
  Clock::time_point now{};

  std::shared_ptr<PlanUsageService> service() {
    return std::make_shared<PlanUsageService>(
        [this](HarnessId harness) -> std::optional<PlanUsage> {
          std::lock_guard lock(mutex);
          ++runs[harness];
          auto reading = readings.count(harness) ? readings[harness] : std::nullopt;
          if (reading) reading->observed_at = {next_observed++};
          return reading;
        },
        [this] { return now; });
  }
};

PlanUsage ready(HarnessId harness) {
  return PlanUsage{harness, "plus", PlanUsageState::Ready, std::nullopt,
                   {PlanWindow{WindowKind::Session, 300, 37, std::nullopt}}, 0};
}

std::vector<HarnessId> harnesses(const std::vector<PlanUsage>& usages) {
  std::vector<HarnessId> out;
  for (const auto& usage : usages) out.push_back(usage.harness);
  return out;
}

TEST(PlanUsageServiceTest, ReadingsAreKeptForAMinute) {
  FakeProbes probes;
  probes.readings[HarnessId::Claude] = ready(HarnessId::Claude);
  probes.readings[HarnessId::Codex] = ready(HarnessId::Codex);
  auto service = probes.service();
  const std::vector<HarnessId> both = {HarnessId::Claude, HarnessId::Codex};

  auto first = service->refresh(both, false);
  ASSERT_EQ(harnesses(first), both);
  struct Step {
    std::chrono::milliseconds after;  // since the first refresh
    bool force;
    int runs_each;  // probe runs of each provider so far
  };
  for (const Step& step : std::vector<Step>{{5s, false, 1},
                                            {59900ms, false, 1},
                                            {59900ms, true, 2},
                                            {60s, false, 2},
                                            {119800ms, false, 2},
                                            {119900ms, false, 3}}) {
    SCOPED_TRACE(step.after.count());
    probes.now = Clock::time_point{} + step.after;
    auto answer = service->refresh(both, step.force);
    EXPECT_EQ(probes.runs[HarnessId::Claude], step.runs_each);
    EXPECT_EQ(probes.runs[HarnessId::Codex], step.runs_each);
    ASSERT_EQ(answer.size(), 2u);
    if (step.runs_each == 1) {
      EXPECT_EQ(answer, first);  // the same records, same observedAt
    }
  }
}

TEST(PlanUsageServiceTest, OrderAbsentToolsAndUnknownHarnesses) {
  FakeProbes probes;
  probes.readings[HarnessId::Codex] = ready(HarnessId::Codex);
  auto service = probes.service();

  EXPECT_TRUE(service->refresh({}, true).empty());
  EXPECT_TRUE(probes.runs.empty());

  // Only Codex installed: one record; 30 s later neither is probed again.
  auto answer = service->refresh({HarnessId::Claude, HarnessId::Codex}, false);
  EXPECT_EQ(harnesses(answer), std::vector<HarnessId>{HarnessId::Codex});
  probes.now += 30s;
  service->refresh({HarnessId::Claude, HarnessId::Codex}, false);
  EXPECT_EQ(probes.runs[HarnessId::Claude], 1);
  EXPECT_EQ(probes.runs[HarnessId::Codex], 1);

  probes.readings[HarnessId::Claude] = ready(HarnessId::Claude);
  answer = service->refresh({HarnessId::Codex, HarnessId::Opencode, HarnessId::Claude}, true);
  EXPECT_EQ(harnesses(answer), (std::vector<HarnessId>{HarnessId::Codex, HarnessId::Claude}));
}

TEST(PlanUsageServiceTest, ProbesRunTogetherAndOneFailureStaysItsOwn) {
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  bool met = false;
  PlanUsageService service([&](HarnessId harness) -> std::optional<PlanUsage> {
    {
      // Each probe waits for the other: only probes that run at once get past this.
      std::unique_lock lock(mutex);
      ++waiting;
      arrived.notify_all();
      met = arrived.wait_for(lock, 30s, [&] { return waiting == 2; });
    }
    if (harness == HarnessId::Claude) throw std::runtime_error("probe ended abnormally");
    return ready(harness);
  });
  auto answer = service.refresh({HarnessId::Claude, HarnessId::Codex}, false);
  EXPECT_TRUE(met);
  EXPECT_EQ(harnesses(answer), std::vector<HarnessId>{HarnessId::Codex});
}

// The command over the real tool probes, with the fake tools first on PATH.
TEST(PlanUsageCommandTest, HiddenStartsNothingVisibleProbesTheTools) {
  testing::TempDir temp;
  const stdfs::path log = temp / "tools.log";
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (std::string(VESK_FAKE_USAGE_DIR) + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("FAKE_USAGE_LOG", log.c_str(), 1);
  ::setenv("FAKE_USAGE_SCENARIO", "answer", 1);
  ::setenv("FAKE_USAGE_ANSWER", R"({"error":{"message":"Please run codex login"}})", 1);

  ipc::CommandTable table;
  register_plan_usage_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  testing::write_file(temp / "config.json", R"({"usage":{"visible":false}})");
  auto store = harness.manage(std::make_shared<config::ConfigStore>(temp / "config.json", temp.path()));
  harness.manage(PlanUsageService::with_tool_probes(temp / "home"));

  ipc::testing::expect_command_cases(
      harness, {{"hidden, even forced", "get_plan_usage", R"({"force":true})", true, "[]", ""}});
  EXPECT_FALSE(stdfs::exists(log));

  testing::write_file(temp / "config.json",
                      R"({"usage":{"visible":true,"providers":["codex","opencode"]}})");
  store->reload_config();
  auto reply = harness.call("get_plan_usage", R"({"force":false})");
  ::setenv("PATH", old_path.c_str(), 1);
  ::unsetenv("FAKE_USAGE_LOG");
  ::unsetenv("FAKE_USAGE_SCENARIO");
  ::unsetenv("FAKE_USAGE_ANSWER");
  ASSERT_TRUE(reply.ok) << core::json::to_string(reply.value);
  ASSERT_TRUE(reply.value.is_array());
  ASSERT_EQ(reply.value.as_array().size(), 1u);
  const auto& record = reply.value.as_array()[0];
  EXPECT_EQ(record.get("harness")->as_string(), "codex");
  EXPECT_EQ(record.get("state")->as_string(), "signInNeeded");
  EXPECT_TRUE(stdfs::exists(log));
}

}  // namespace
}  // namespace vesk::desktop::usage
