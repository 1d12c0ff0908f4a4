// A process that queues signed deliveries, killed with SIGKILL at random moments: afterwards the
// file passes SQLite's integrity check, every receipt has its jobs and no job lacks its receipt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "core/json/json.hpp"
#include "core/sqlite/statement.hpp"
#include "desktop/bots/triggers/jobs.hpp"
#include "desktop/bots/triggers/store_testing.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using testing::StoreHome;

constexpr int kKills = 200;
constexpr int kRules = 3;

// Queues deliveries until killed, telling the parent through `ready` after each one; once a rule's
// queue is full (a parent slowed by a busy machine) it waits for the kill.
[[noreturn]] void deliver_until_killed(const std::filesystem::path& root, int round, int ready) {
  std::shared_ptr<TriggerStore> store = new_trigger_store(root, nullptr);
  for (int n = 0;; ++n) {
    if (n == kTriggerRuleQueueLimit) {
      for (;;) ::pause();
    }
    const std::string body =
        R"({"event_id":"k)" + std::to_string(round) + "-" + std::to_string(n) + R"("})";
    const json::Value payload = json::parse(body);
    try {
      enqueue_direct_delivery(*store, "src", "ana", "o1",
                              *direct_delivery_digests(body, "1700000000", payload), payload,
                              DeliveryPolicy());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the delivery failed: %s\n", e.what());
      _exit(3);
    } catch (...) {
      _exit(3);
    }
    if (::write(ready, "x", 1) != 1) _exit(4);
  }
}

TEST(TriggerQueueKill, EveryReceiptKeepsItsJobsAcrossKills) {
  StoreHome home;
  for (int i = 0; i < kRules; ++i) {
    home.add_rule("r" + std::to_string(i), testing::webhook_rule());
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> deliveries_before(0, 2);
  std::uniform_int_distribution<int> delay_us(0, 3000);

  for (int round = 0; round < kKills; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      deliver_until_killed(home.root(), round, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // Wait for a few finished deliveries, then kill at a random point of the ones after.
    char byte;
    for (int seen = 0, want = deliveries_before(random); seen < want; ++seen) {
      ASSERT_EQ(::read(pipe_fds[0], &byte, 1), 1) << "the child ended on its own";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    // Finished jobs make room, so the queue limits never refuse a delivery.
    home.raw().exec("UPDATE jobs SET status='succeeded' WHERE status='queued'");
  }

  core::sqlite::Connection db = home.raw();
  core::sqlite::Statement check = db.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");

  std::map<int64_t, int> jobs_of_receipt;
  core::sqlite::Statement receipts = db.prepare("SELECT id FROM direct_receipts");
  while (receipts.step()) jobs_of_receipt[receipts.int64(0)] = 0;
  core::sqlite::Statement jobs = db.prepare("SELECT sequence FROM jobs");
  // Retention drops the oldest receipts only; their jobs may stay.
  ASSERT_FALSE(jobs_of_receipt.empty());
  const int64_t oldest_kept = jobs_of_receipt.begin()->first;
  int64_t orphans = 0;
  while (jobs.step()) {
    const int64_t receipt = -jobs.int64(0);
    if (receipt < oldest_kept) continue;
    auto found = jobs_of_receipt.find(receipt);
    if (found == jobs_of_receipt.end()) {
      ++orphans;
    } else {
      ++found->second;
    }
  }
  EXPECT_EQ(orphans, 0) << "jobs without their receipt";
  for (const auto& [receipt, count] : jobs_of_receipt) {
    EXPECT_EQ(count, kRules) << "receipt " << receipt;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
