#include "core/tasks/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <regex>

#include "core/error/whole_text.hpp"

namespace vesk::core::tasks {
namespace {

struct WholeText : std::runtime_error, core::WholeTextError {
  explicit WholeText(const std::string& text) : std::runtime_error(text), WholeTextError(text) {}
};

// The failure text of a body that throws `thrown`.
std::string reported_failure(std::function<void()> thrown) {
  BlockingPool pool;
  std::promise<std::string> failure;
  pool.spawn(std::move(thrown), [&](const std::string& text) { failure.set_value(text); });
  return failure.get_future().get();
}

TEST(BlockingPool, DescribesABodyThatThrew) {
  struct Case {
    std::function<void()> body;
    std::string ending;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("disk full"); }, " panicked with message \"disk full\""},
      {[] { throw std::logic_error("say \"hi\"\\\n\r\t"); },
       " panicked with message \"say \\\"hi\\\"\\\\\\n\\r\\t\""},
      {[] { throw std::runtime_error("bell\x07 \xC2\x85 caf\xC3\xA9 \xFF"); },
       " panicked with message \"bell\\u{7} \\u{85} caf\xC3\xA9 \xEF\xBF\xBD\""},
      // Every character that does not print is escaped: format characters, separators other
      // than the space, private use and unassigned ones; letters, marks and symbols are not.
      {[] {
         throw std::runtime_error(
             "a\u200Bb\u2028c\u200Ed\u00A0e\u3000f\uE000g\u0378h\U000E0001 \u00E9\u0301\u2603");
       },
       " panicked with message "
       "\"a\\u{200b}b\\u{2028}c\\u{200e}d\\u{a0}e\\u{3000}f\\u{e000}g\\u{378}"
       "h\\u{e0001} \u00E9\u0301\u2603\""},
      // The whole text of an error that keeps it, past a NUL.
      {[] { throw WholeText(std::string("cut\0here", 8)); },
       " panicked with message \"cut\\0here\""},
      {[] { throw 42; }, " panicked"},
  };
  for (const auto& c : cases) {
    const std::string text = reported_failure(c.body);
    SCOPED_TRACE(text);
    EXPECT_TRUE(
        std::regex_match(text.substr(0, text.size() - c.ending.size()), std::regex("task [0-9]+")));
    EXPECT_EQ(text.substr(text.size() - c.ending.size()), c.ending);
  }
}

TEST(BlockingPool, CancelsQueuedTasksAtShutdown) {
  BlockingPool pool(BlockingPool::Options{.max_threads = 1});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch started(1);
  pool.spawn([&] { started.count_down(), released.wait(); }, nullptr);
  started.wait();
  std::promise<std::string> cancelled;
  bool ran = false;
  const auto id =
      pool.spawn([&] { ran = true; }, [&](const std::string& text) { cancelled.set_value(text); });
  std::thread stopper([&] { pool.shutdown(); });
  EXPECT_EQ(cancelled.get_future().get(), "task " + std::to_string(id) + " was cancelled");
  release.set_value();
  stopper.join();  // shutdown waited for the running body
  EXPECT_FALSE(ran);

  std::string after;
  pool.spawn([] {}, [&](const std::string& text) { after = text; });
  EXPECT_NE(after.find(" was cancelled"), std::string::npos);
}

TEST(BlockingPool, LongBodiesRunSideBySide) {
  BlockingPool pool;
  constexpr int kBodies = 6;
  std::latch all_running(kBodies);
  std::vector<std::future<void>> done;
  for (int i = 0; i < kBodies; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    // Each body waits until every body runs: this ends only when they run at the same time.
    pool.spawn([&, finished] { all_running.arrive_and_wait(), finished->set_value(); }, nullptr);
  }
  for (auto& d : done) d.get();
  EXPECT_GE(pool.thread_count(), static_cast<size_t>(kBodies));
}

TEST(BlockingPool, IdleThreadsRetireAndNewOnesStart) {
  BlockingPool pool(BlockingPool::Options{.keep_alive = std::chrono::milliseconds(20)});
  for (int round = 0; round < 3; ++round) {
    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); }, nullptr);
    ran.get_future().get();
    for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(pool.thread_count(), 0u);
  }
}

}  // namespace
}  // namespace vesk::core::tasks
