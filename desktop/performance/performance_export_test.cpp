#include "desktop/performance/performance_export.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::performance {
namespace {

using namespace std::chrono_literals;
namespace json = core::json;
namespace fs = std::filesystem;
using vesk::testing::read_file;
using vesk::testing::TempDir;
using vesk::testing::write_file;

const ReportHeader kHeader{"0.9.16", "linux", "x86_64"};

class ExportTest : public ::testing::Test {
 protected:
  ExportTest()
      : capture_(CaptureOptions{CaptureClock{[this] { return now_; }, [this] { return unix_ms_; }},
                                false}) {}

  // A stopped capture with samples (with and without daemon totals), delays and observations.
  uint32_t record_a_capture() {
    const uint32_t generation = capture_.start([] { return true; }, {}).generation;
    SamplerSources sources;
    sources.daemon_usage = [] {
      return std::optional<DaemonSessionsSample>(DaemonSessionsSample{2, 51200, 1500});
    };
    capture_.sample_tick(generation, 0, sources, nullptr);
    capture_.report_ui_delay(generation, 180);
    capture_.report_ui_observations(generation, {{UiObservationKind::InputToFrame, 12, 0},
                                                 {UiObservationKind::FrameGap, 90, 1500}});
    now_ += 2s;
    unix_ms_ += 2000;
    capture_.sample_tick(generation, 1, sources, nullptr);
    capture_.stop();
    return generation;
  }

  // Exports with a dialog that answers `choice`, handing it the default name.
  bool export_to(json::Value choice) {
    return export_performance_report(
        capture_,
        [this, choice](const std::string& name) {
          offered_ = name;
          return choice;
        },
        kHeader);
  }

  std::string export_failure(json::Value choice) {
    try {
      export_to(std::move(choice));
    } catch (const PerformanceError& error) {
      return error.what();
    }
    return "(saved)";
  }

  TempDir dir_;
  MonotonicInstant now_ = MonotonicInstant(5000s);
  int64_t unix_ms_ = 1'797'444'900'000;  // 2026-12-16T18:15:00Z
  std::string offered_;
  PerformanceCapture capture_;
};

TEST_F(ExportTest, AStoppedCaptureIsWrittenAndThenDiscarded) {
  const uint32_t generation = record_a_capture();
  const fs::path target = dir_ / "report.json";
  ASSERT_TRUE(export_to(json::Value(target.string())));
  EXPECT_EQ(offered_, "vesk-performance-20261216T181502Z.json");
  EXPECT_EQ(read_file(target), read_file(fs::path(VESK_PERFORMANCE_TESTDATA) / "report.json"));
  EXPECT_EQ(capture_.status(), (PerformanceStatus{false, generation, false}));
}

// The report is written to a new file whose name begins ".tmp", then moved over the chosen one.
TEST_F(ExportTest, TheReportIsWrittenThroughATemporaryFileBeginningTmp) {
  record_a_capture();
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir_.path().c_str(), IN_CREATE | IN_MOVED_FROM), 0);
  const std::string chosen(245, 'r');  // 250 bytes with ".json", near the limit of 255
  ASSERT_TRUE(export_to(json::Value((dir_ / (chosen + ".json")).string())));
  alignas(inotify_event) char buffer[4096];
  const ssize_t got = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  ASSERT_GT(got, 0);
  std::vector<std::string> created;
  std::vector<std::string> moved;
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    (event->mask & IN_CREATE ? created : moved).emplace_back(event->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(created[0].starts_with(".tmp")) << created[0];
  EXPECT_EQ(moved, created);
  EXPECT_TRUE(fs::exists(dir_ / (chosen + ".json")));
}

TEST_F(ExportTest, ReportForms) {
  EXPECT_EQ(report_text(PerformanceReport{2, "0.9.16", "linux", "x86_64", 7, {}, {}, {}}),
            "{\n  \"schema_version\": 2,\n  \"vesk_version\": \"0.9.16\",\n  \"os\": \"linux\",\n"
            "  \"arch\": \"x86_64\",\n  \"exported_unix_ms\": 7,\n  \"samples\": [],\n  "
            "\"ui_delays\": [],\n"
            "  \"ui_observations\": []\n}");
  // Figures that could not be read are null in the report.
  PerformanceSample sample{5, std::nullopt, ProcessSample{100, 2048, 9, std::nullopt},
                           SystemSample{std::nullopt, 4096}};
  EXPECT_EQ(
      json::to_string(sample),
      R"({"unix_ms":5,"daemon_sessions":null,"process":{"cpu_time_ms":100,"rss_kib":2048,"threads":9,)"
      R"("open_fds":null},"system":{"load_1m":null,"mem_available_kib":4096}})");
  EXPECT_EQ(default_report_name(0), "vesk-performance-19700101T000000Z.json");
}

TEST_F(ExportTest, ExportingWhileRecordingKeepsTheRecording) {
  const uint32_t generation = capture_.start([] { return true; }, {}).generation;
  EXPECT_EQ(export_failure(json::Value((dir_ / "r.json").string())),
            "Collect a performance sample before exporting");
  ASSERT_TRUE(capture_.sample_tick(generation, 0, {}, nullptr));
  ASSERT_TRUE(export_to(json::Value((dir_ / "r.json").string())));
  EXPECT_EQ(capture_.status(), (PerformanceStatus{true, generation, true}));
  EXPECT_NE(read_file(dir_ / "r.json").find("\"daemon_sessions\": null"), std::string::npos);
}

TEST_F(ExportTest, CancellingChangesNothing) {
  const uint32_t generation = record_a_capture();
  EXPECT_FALSE(export_to(json::Value()));
  EXPECT_EQ(capture_.status(), (PerformanceStatus{false, generation, true}));
}

TEST_F(ExportTest, AFailedSaveLeavesTheTargetAlone) {
  const uint32_t generation = record_a_capture();
  write_file(dir_ / "kept.json", "old report");
  fs::create_directory(dir_ / "a folder");
  struct Case {
    std::string name;
    json::Value choice;
  };
  const std::vector<Case> cases{
      {"not a file-system path",
       json::Value(json::Object{{"uri", json::Value(std::string("sftp://host/r.json"))}})},
      {"a relative path", json::Value(std::string("r.json"))},
      {"a missing folder", json::Value((dir_ / "missing" / "r.json").string())},
      {"a folder in the way", json::Value((dir_ / "a folder").string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(export_failure(c.choice), "Could not save the performance report");
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "a folder"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // A disk that takes no more than 16 bytes per file.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string failure = export_failure(json::Value((dir_ / "kept.json").string()));
  ::setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(failure, "Could not save the performance report");
  EXPECT_EQ(read_file(dir_ / "kept.json"), "old report");

  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
  EXPECT_EQ(capture_.status(), (PerformanceStatus{false, generation, true}));

  // Saving over the file replaces it.
  ASSERT_TRUE(export_to(json::Value((dir_ / "kept.json").string())));
  EXPECT_TRUE(read_file(dir_ / "kept.json").starts_with("{\n  \"schema_version\": 2,"));
}

TEST_F(ExportTest, OneExportAtATime) {
  record_a_capture();
  std::promise<void> dialog_open;
  std::promise<void> close_dialog;
  auto first = std::async(std::launch::async, [&] {
    return export_performance_report(
        capture_,
        [&](const std::string&) {
          dialog_open.set_value();
          close_dialog.get_future().wait();
          return json::Value();
        },
        kHeader);
  });
  dialog_open.get_future().wait();
  EXPECT_EQ(export_failure(json::Value((dir_ / "r.json").string())),
            "A performance report is already being exported");
  close_dialog.set_value();
  EXPECT_FALSE(first.get());
  EXPECT_TRUE(export_to(json::Value((dir_ / "r.json").string())));
}

}  // namespace
}  // namespace vesk::desktop::performance
