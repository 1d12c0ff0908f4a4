// The stored form of activity runs: what reads, what is refused, and what is written back.
#include "desktop/bots/conversations/activity_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/golden_file.hpp"
#include "testing/json_table.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

ActivityRun finished_run() {
  return {"5f1c0a9e-3a43-4c39-9d55-0b6b4f0c2a11",
          "reply-1",
          "ana",
          1700000000123.5,
          1700000004000.25,
          ActivityOutcome::Finished,
          {{0, ActivityKind::Read, ActivityOutcome::Finished},
           {1, ActivityKind::Command, ActivityOutcome::Failed},
           {2, ActivityKind::Tool, ActivityOutcome::Interrupted}},
          3};
}

TEST(ActivityRecords, RunWritesItsGoldenAndReadsBack) {
  const std::string text = json::to_string(finished_run());
  testing::expect_golden_file(std::filesystem::path(VESK_BOTS_TESTDATA) / "activity_run.json",
                              text + "\n");
  EXPECT_EQ(json::from_str<ActivityRun>(text), finished_run());

  ActivityRun running = finished_run();
  running.state = ActivityOutcome::Running;
  running.finished_at_ms.reset();
  running.steps.clear();
  running.omitted = 0;
  testing::expect_json_rows<ActivityRun>({
      {"running",
       R"({"id":"5f1c0a9e-3a43-4c39-9d55-0b6b4f0c2a11","replyId":"reply-1","author":"ana",)"
       R"("startedAtMs":1700000000123.5,"finishedAtMs":null,"state":"running","steps":[],)"
       R"("omitted":0})",
       running, "omitted"},
  });
  testing::expect_json_rows<ActivityStep>({
      {"step",
       R"({"id":65535,"kind":"review","state":"running"})",
       {65535, ActivityKind::Review, ActivityOutcome::Running},
       "kind"},
  });
}

TEST(ActivityRecords, ReadingTakesLenientTimesAndRefusesTheRest) {
  const std::string head = R"({"id":"r","replyId":"m","author":"a",)";
  const std::string tail = R"("state":"finished","steps":[],"omitted":0})";
  const struct {
    std::string name;
    std::string text;
    std::string written;  // what the run writes back as; "" when refused
    std::string failure;  // a part of the refusal
  } cases[] = {
      {"without finish", head + R"("startedAtMs":5,)" + tail,
       head + R"("startedAtMs":5.0,"finishedAtMs":null,)" + tail, ""},
      {"extra key dropped", head + R"("startedAtMs":1.5,"x":[1],"finishedAtMs":2,)" + tail,
       head + R"("startedAtMs":1.5,"finishedAtMs":2.0,)" + tail, ""},
      {"positional", R"(["r","m","a",1,null,"stopped",[[0,"edit","finished"]],2])",
       R"({"id":"r","replyId":"m","author":"a","startedAtMs":1.0,"finishedAtMs":null,)"
       R"("state":"stopped","steps":[{"id":0,"kind":"edit","state":"finished"}],"omitted":2})",
       ""},
      {"positional short", R"(["r","m","a",1])", "", "expected struct ActivityRun with 8 elements"},
      {"without omitted", head + R"("startedAtMs":1,"state":"running","steps":[]})", "",
       "missing field `omitted`"},
      {"repeated key", head + R"("startedAtMs":1,"startedAtMs":2,)" + tail, "",
       "duplicate field `startedAtMs`"},
      {"omitted fraction", head + R"("startedAtMs":1,"state":"running","steps":[],"omitted":1.5})",
       "", "invalid type"},
      {"omitted negative", head + R"("startedAtMs":1,"state":"running","steps":[],"omitted":-1})",
       "", "invalid value"},
      {"step id too large",
       head + R"("startedAtMs":1,"state":"running","steps":[{"id":70000,"kind":"read",)"
              R"("state":"running"}],"omitted":0})",
       "", "invalid value"},
      {"kind in capitals",
       head + R"("startedAtMs":1,"state":"running","steps":[{"id":1,"kind":"Read",)"
              R"("state":"running"}],"omitted":0})",
       "", "unknown variant `Read`"},
      {"trailing text", head + R"("startedAtMs":1,)" + tail + " x", "", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const ActivityRun run = json::from_str<ActivityRun>(c.text);
      EXPECT_EQ(c.failure, "");
      EXPECT_EQ(json::to_string(run), c.written);
    } catch (const json::Error& e) {
      EXPECT_NE(c.failure, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
    }
  }
}

TEST(ActivityRecords, NonFiniteFinishIsWrittenAsNull) {
  ActivityRun run = finished_run();
  run.finished_at_ms = std::numeric_limits<double>::infinity();
  EXPECT_NE(json::to_string(run).find(R"("finishedAtMs":null)"), std::string::npos);
}

TEST(ActivityRecords, SnapshotAndEventTravelInCamelCase) {
  EXPECT_EQ(json::to_string(ActivitySnapshot{7, {}, {"m1"}}),
            R"({"revision":7,"runs":[],"removedReplies":["m1"]})");
  EXPECT_EQ(json::to_string(BotActivityChanged{"bot:ana:t1"}), R"({"thread":"bot:ana:t1"})");
}

}  // namespace
}  // namespace vesk::desktop::bots
