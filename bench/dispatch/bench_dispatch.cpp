// Command dispatch against a bare blocking-pool round trip, measured in the same run.
//
// Dispatch: one asynchronous command call through the dispatcher (arguments decoded from a JSON
// object, a trivial body run on the blocking pool, the answer encoded as JSON). Reference: the same
// pool running a trivial closure and handing its result back through a future. Calls are made one
// after another, so each figure is the full round trip of one call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <vector>

#include "desktop/ipc/dispatcher.hpp"

namespace ipc = vesk::desktop::ipc;
namespace json = vesk::core::json;
using Clock = std::chrono::steady_clock;

namespace {

struct SavedHost {
  std::optional<std::string> id;
  std::string label;
  std::string alias;
  std::optional<std::string> server_directory;
};
VESK_JSON_RECORD(SavedHost,
                 .module("bench").fields(VESK_FIELD(id), VESK_FIELD(label), VESK_FIELD(alias),
                                         VESK_FIELD(server_directory)))

// Round-trip times of one kind of call, in microseconds.
struct Sample {
  std::vector<double> micros;
  double seconds = 0;

  void run(int calls, const std::function<void()>& one_call) {
    const auto begin = Clock::now();
    for (int i = 0; i < calls; ++i) {
      const auto start = Clock::now();
      one_call();
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    seconds += std::chrono::duration<double>(Clock::now() - begin).count();
  }

  double mean_us() const { return seconds * 1e6 / static_cast<double>(micros.size()); }

  void print(const char* name) {
    std::sort(micros.begin(), micros.end());
    std::printf("%-22s %9.0f calls/s  mean %7.2f us  p50 %7.2f us  p99 %7.2f us\n", name,
                static_cast<double>(micros.size()) / seconds, mean_us(), micros[micros.size() / 2],
                micros[micros.size() * 99 / 100]);
  }
};

}  // namespace

int main() {
  vesk::core::tasks::BlockingPool pool;
  ipc::AppHandle app(pool);
  ipc::CommandTable table;
  table.add("remote_host_save", {"id", "label", "alias", "server_directory"}, "",
            [](std::optional<std::string> id, std::string label, std::string alias,
               std::optional<std::string> server_directory) {
              return SavedHost{std::move(id), std::move(label), std::move(alias),
                               std::move(server_directory)};
            });
  const ipc::Dispatcher dispatcher(app, table);
  const json::Value args =
      json::parse(R"({"id":"host-1","label":"Build box","alias":"build","serverDirectory":null})");

  const auto dispatch_call = [&] {
    const ipc::Reply reply = dispatcher.call("remote_host_save", args).get();
    if (!reply.ok) std::abort();
  };
  const auto pool_call = [&] {
    std::promise<int> done;
    auto answer = done.get_future();
    pool.spawn([&done] { done.set_value(1); }, nullptr);
    if (answer.get() != 1) std::abort();
  };

  constexpr int kCalls = 50'000;
  constexpr int kRounds = 10;
  Sample warm_up;
  warm_up.run(kCalls / 10, pool_call);  // start the pool's threads
  warm_up.run(kCalls / 10, dispatch_call);
  // Alternate the two so that drift of the machine touches both alike.
  Sample reference, dispatch;
  for (int round = 0; round < kRounds; ++round) {
    reference.run(kCalls / kRounds, pool_call);
    dispatch.run(kCalls / kRounds, dispatch_call);
  }
  reference.print("bare pool round trip");
  dispatch.print("command dispatch");
  std::printf("ratio dispatch: %.3f\n", dispatch.mean_us() / reference.mean_us());
  return 0;
}
