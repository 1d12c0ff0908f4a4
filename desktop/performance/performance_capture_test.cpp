#include "desktop/performance/performance_capture.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/performance/process_metrics.hpp"

namespace vesk::desktop::performance {
namespace {

using namespace std::chrono_literals;
using Kind = UiObservationKind;

// A capture on hand-driven clocks, without its sampler thread: the test runs the ticks.
class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest()
      : capture_(CaptureOptions{CaptureClock{[this] { return now_; }, [this] { return unix_ms_; }}, false}) {}

  void advance(std::chrono::milliseconds step) {
    now_ += step;
    unix_ms_ += step.count();
  }
  uint32_t start() { return capture_.start([] { return true; }, {}).generation; }
  bool tick(uint64_t counter = 1, const SamplerSources& sources = {}) {
    return capture_.sample_tick(capture_.status().generation, counter, sources, nullptr);
  }
  PerformanceReport rows() { return capture_.export_snapshot().report; }

  MonotonicInstant now_ = MonotonicInstant(1000s);
  int64_t unix_ms_ = 1'700'000'000'000;
  PerformanceCapture capture_;
};

std::string thrown_text(const std::function<void()>& body) {
  try {
    body();
  } catch (const PerformanceError& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

TEST_F(CaptureTest, StartStopAndTheSetting) {
  EXPECT_EQ(capture_.status(), (PerformanceStatus{false, 0, false}));
  EXPECT_EQ(thrown_text([&] { capture_.start([] { return false; }, {}); }),
            "Enable performance capture in Settings first");

  EXPECT_EQ(capture_.start([] { return true; }, {}), (PerformanceStatus{true, 1, false}));
  EXPECT_EQ(capture_.start([] { return true; }, {}), (PerformanceStatus{true, 1, false}));
  // Refused while running too, and nothing changes.
  EXPECT_EQ(thrown_text([&] { capture_.start([] { return false; }, {}); }),
            "Enable performance capture in Settings first");
  EXPECT_TRUE(capture_.recording());

  ASSERT_TRUE(tick());
  EXPECT_EQ(capture_.stop(), (PerformanceStatus{false, 1, true}));
  EXPECT_EQ(capture_.stop(), (PerformanceStatus{false, 1, true}));
  EXPECT_FALSE(tick()) << "the sampler of a stopped capture ends";

  // A new start clears the old rows and counts on.
  EXPECT_EQ(capture_.start([] { return true; }, {}), (PerformanceStatus{true, 2, false}));
}

TEST_F(CaptureTest, UiDelaysKeepTheLargestPer250Milliseconds) {
  const uint32_t generation = start();
  capture_.report_ui_delay(generation, 49);
  capture_.report_ui_delay(generation, 300001);
  capture_.report_ui_delay(generation + 1, 500);  // another capture's report
  EXPECT_FALSE(capture_.status().has_data);

  capture_.report_ui_delay(generation, 120);
  advance(100ms);
  const int64_t second = unix_ms_;
  capture_.report_ui_delay(generation, 300);
  advance(100ms);
  capture_.report_ui_delay(generation, 200);  // smaller: the bucket keeps 300
  advance(50ms);                              // 250 ms after the bucket's first row
  capture_.report_ui_delay(generation, 50);
  advance(1ms);
  capture_.report_ui_delay(generation, 300000);

  const std::vector<UiDelaySample> expected{{second, 300}, {second + 151, 300000}};
  EXPECT_EQ(rows().ui_delays, expected);
}

TEST_F(CaptureTest, ObservationsAreCheckedOneByOne) {
  const uint32_t generation = start();
  // Six at once are ignored as a whole.
  capture_.report_ui_observations(generation, std::vector<UiObservationInput>(6, {Kind::TeamPan, 0, 0}));
  EXPECT_FALSE(capture_.status().has_data);

  capture_.report_ui_observations(generation, {
                                                  {Kind::FrameGap, 33, 0},      // below its range
                                                  {Kind::InputToFrame, 0, 0},   // below its range
                                                  {Kind::TeamPan, 1, 0},        // must be 0
                                                  {Kind::TeamPan, 0, 300000},   // too old
                                                  {Kind::TeamPan, 0, 40},       // stored, made 40 ms ago
                                              });
  capture_.report_ui_observations(generation, {
                                                  {Kind::FrameGap, 34, 10},
                                                  {Kind::InputToFrame, 300000, 0},
                                                  {Kind::BotStream, 0, 900},
                                                  {Kind::TeamNodeExpand, 0, 0},
                                                  {Kind::FrameGap, 300001, 0},  // above its range
                                              });
  // Ordered by when they were made, not by arrival.
  const std::vector<UiObservationSample> expected{
      {unix_ms_ - 900, Kind::BotStream, 0},      {unix_ms_ - 40, Kind::TeamPan, 0},
      {unix_ms_ - 10, Kind::FrameGap, 34},       {unix_ms_, Kind::InputToFrame, 300000},
      {unix_ms_, Kind::TeamNodeExpand, 0},
  };
  EXPECT_EQ(rows().ui_observations, expected);
}

TEST_F(CaptureTest, TheWindowHoldsAtMost3000Observations) {
  const uint32_t generation = start();
  for (uint32_t i = 0; i < 3001; ++i) {
    capture_.report_ui_observations(generation, {{Kind::InputToFrame, i + 1, 0}});
    advance(1ms);
  }
  const auto kept = rows().ui_observations;
  ASSERT_EQ(kept.size(), 3000u);
  EXPECT_EQ(kept.front().duration_ms, 2u) << "the oldest one was pushed out";
  EXPECT_EQ(kept.back().duration_ms, 3001u);
}

TEST_F(CaptureTest, RowsLeaveTheWindowAfter300Seconds) {
  const uint32_t generation = start();
  capture_.report_ui_delay(generation, 100);
  ASSERT_TRUE(tick());
  advance(100ms);
  capture_.report_ui_observations(generation, {{Kind::TeamPan, 0, 0}});
  advance(299900ms);  // the delay and the sample are 300 s old, the observation 299.9 s
  ASSERT_TRUE(tick());
  const PerformanceReport report = rows();
  EXPECT_TRUE(report.ui_delays.empty());
  ASSERT_EQ(report.ui_observations.size(), 1u);
  EXPECT_EQ(report.ui_observations[0].unix_ms, unix_ms_ - 299900);
  ASSERT_EQ(report.samples.size(), 1u);
  EXPECT_EQ(report.samples[0].unix_ms, unix_ms_);

  // A stopped capture keeps what it held, however old.
  capture_.stop();
  advance(1000s);
  EXPECT_EQ(rows().samples.size(), 1u);
}

TEST_F(CaptureTest, EveryEighthTickAsksTheDaemon) {
  start();
  int asked = 0;
  SamplerSources sources;
  sources.daemon_usage = [&asked]() -> std::optional<DaemonSessionsSample> {
    ++asked;
    return DaemonSessionsSample{3, 2048, 70};
  };
  for (uint64_t counter = 0; counter <= 16; ++counter) ASSERT_TRUE(tick(counter, sources));
  EXPECT_EQ(asked, 3);
  const auto samples = rows().samples;
  ASSERT_EQ(samples.size(), 17u);
  EXPECT_EQ(samples[0].daemon_sessions, (DaemonSessionsSample{3, 2048, 70}));
  EXPECT_EQ(samples[1].daemon_sessions, std::nullopt);
  EXPECT_EQ(samples[8].daemon_sessions, (DaemonSessionsSample{3, 2048, 70}));

  // A daemon that cannot answer leaves the totals out.
  sources.daemon_usage = [] { return std::optional<DaemonSessionsSample>(); };
  ASSERT_TRUE(tick(24, sources));
  EXPECT_EQ(rows().samples.back().daemon_sessions, std::nullopt);
}

TEST_F(CaptureTest, DiscardOnlyAStoppedCaptureOfItsGeneration) {
  const uint32_t generation = start();
  ASSERT_TRUE(tick());
  const std::string refused = "Stop recording before discarding, or reload the current capture";
  EXPECT_EQ(thrown_text([&] { capture_.discard(generation); }), refused);
  capture_.stop();
  EXPECT_EQ(thrown_text([&] { capture_.discard(generation - 1); }), refused);
  EXPECT_TRUE(capture_.status().has_data);
  EXPECT_EQ(capture_.discard(generation), (PerformanceStatus{false, generation, false}));
  EXPECT_EQ(thrown_text([&] { capture_.export_snapshot(); }), "Collect a performance sample before exporting");
}

TEST_F(CaptureTest, TurningTheSettingOffEndsRecordingAndKeepsTheRows) {
  const uint32_t generation = start();
  ASSERT_TRUE(capture_.live_connection([] { return true; }).has_value());
  EXPECT_FALSE(capture_.live_connection([] { return false; }).has_value());
  ASSERT_TRUE(tick());
  capture_.stop_if_disabled([] { return true; });
  EXPECT_TRUE(capture_.recording());
  capture_.stop_if_disabled([] { return false; });
  EXPECT_EQ(capture_.status(), (PerformanceStatus{false, generation, true}));
  EXPECT_FALSE(capture_.live_connection([] { return true; }).has_value());
  EXPECT_FALSE(tick());
}

TEST(CaptureSampler, TheThreadSamplesTheProgramAndTheSystem) {
  PerformanceCapture capture;
  capture.start([] { return true; }, {});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!capture.status().has_data) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(10ms);
  }
  const PerformanceSample sample = capture.export_snapshot().report.samples.at(0);
  ASSERT_TRUE(sample.process.has_value());
  EXPECT_GT(sample.process->rss_kib.value_or(0), 0u);
  EXPECT_GE(sample.process->threads.value_or(0), 2u) << "at least this thread and the sampler";
  EXPECT_GT(sample.process->open_fds.value_or(0), 2u);
  ASSERT_TRUE(sample.system.has_value());
  EXPECT_TRUE(sample.system->load_1m.has_value());
  EXPECT_GT(sample.system->mem_available_kib.value_or(0), 0u);
  EXPECT_EQ(sample.daemon_sessions, std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::performance
