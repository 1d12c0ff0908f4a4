#include "desktop/performance/process_metrics.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::performance {
namespace {

TEST(ProcessMetrics, ParsesTheProcFiles) {
  // utime 250 and stime 50 ticks at 100 per second, 7 threads, 1000 pages of 4 KiB.
  const std::string stat =
      "4242 (vesk (ide) x) S 1 4242 4242 0 -1 4194560 500 0 0 0 250 50 0 0 20 0 7 0 1234 56789 1000 "
      "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
  const auto figures = parse_proc_stat(stat, 100, 4096);
  ASSERT_TRUE(figures.has_value());
  EXPECT_EQ(figures->cpu_time_ms, 3000u);
  EXPECT_EQ(figures->threads, 7u);
  EXPECT_EQ(figures->rss_kib, 4000u);
  EXPECT_EQ(parse_proc_stat("4242 (cut) S 1 2 3", 100, 4096), std::nullopt);
  EXPECT_EQ(parse_proc_stat("", 100, 4096), std::nullopt);

  EXPECT_EQ(parse_load_1m("0.52 0.58 0.59 1/389 12345\n"), 0.52);
  EXPECT_EQ(parse_load_1m("x 0.58"), std::nullopt);
  EXPECT_EQ(parse_mem_available_kib("MemTotal:       16000000 kB\nMemFree:  1 kB\nMemAvailable:    8123456 kB\n"),
            8123456u);
  EXPECT_EQ(parse_mem_available_kib("MemTotal: 1 kB\nXMemAvailable: 5 kB\n"), std::nullopt);
}

TEST(ProcessMetrics, ReadsThisProcessAgainAtEveryTick) {
  ProcessMetricsReader reader;
  const auto before = reader.read_process();
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(before->open_fds.has_value());
  const int extra = ::dup(0);
  const auto after = reader.read_process();
  ::close(extra);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after->open_fds, *before->open_fds + 1);
  EXPECT_GE(after->threads.value_or(0), 1u);
  const auto system = reader.read_system();
  ASSERT_TRUE(system.has_value());
  EXPECT_GE(system->load_1m.value_or(-1), 0.0);
}

}  // namespace
}  // namespace vesk::desktop::performance
