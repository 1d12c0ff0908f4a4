#include "desktop/remote/remote_workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "testing/eventually.hpp"

namespace vesk::desktop::remote {
namespace {

using namespace std::chrono_literals;
using vesk::testing::eventually;

TEST(RemoteWorkers, StoppingOneSignalsItWithoutWaitingAndLeavesTheOthers) {
  RemoteWorkers workers;
  WorkerStop release;  // held by the test: the stopped worker ends only once it is set
  std::atomic<bool> first_stopped{false}, first_ended{false}, second_stopped{false};
  workers.start("a", [&](const WorkerStop& stop) {
    while (!stop.wait_for(10s)) {
    }
    first_stopped = true;
    release.wait_for(30s);
    first_ended = true;
  });
  workers.start("b", [&](const WorkerStop& stop) {
    while (!stop.wait_for(10s)) {
    }
    second_stopped = true;
  });
  workers.stop("a");  // returns while "a" still runs
  EXPECT_TRUE(eventually([&] { return first_stopped.load(); }));
  EXPECT_FALSE(first_ended);
  EXPECT_FALSE(second_stopped);
  workers.stop("a");
  workers.stop("unknown");
  release.signal();
  EXPECT_TRUE(eventually([&] { return first_ended.load(); }));
  workers.shut_down();
  EXPECT_TRUE(second_stopped);
}

TEST(RemoteWorkers, ShutDownSignalsEveryWorkerBeforeWaitingForAny) {
  std::atomic<bool> b_signalled{false}, a_saw_b{false}, c_ran{false};
  auto b_stop = std::make_shared<WorkerStop>();
  {
    RemoteWorkers workers;
    workers.shut_down();  // an empty table: nothing to do
    // "a" ends only once "b" has been told to stop; joined first, it would wait for ever if "b"
    // were signalled after the wait.
    workers.start("a", [&](const WorkerStop& stop) {
      while (!stop.wait_for(10s)) {
      }
      a_saw_b = b_stop->wait_for(30s);
    });
    workers.start("b", [&](const WorkerStop& stop) {
      while (!stop.wait_for(10s)) {
      }
      b_signalled = true;
      b_stop->signal();
    });
    // A worker that fails ends alone; one started again under its key replaces it.
    workers.start("c", [](const WorkerStop&) { throw std::runtime_error("broken"); });
    workers.start("c", [&](const WorkerStop& stop) {
      c_ran = true;
      while (!stop.wait_for(10s)) {
      }
    });
    workers.shut_down();
    EXPECT_TRUE(b_signalled);
    EXPECT_TRUE(a_saw_b);
    EXPECT_TRUE(c_ran);
  }
}

}  // namespace
}  // namespace vesk::desktop::remote
