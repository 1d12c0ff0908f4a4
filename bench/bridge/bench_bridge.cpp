// The bridge's bounds against the same bridge without them, measured in the same run.
//
// One page's WebSocket to the loopback server sends `app_info` calls through the real command
// dispatcher, keeping 64 calls in flight. Bounded: the program's limits (calls in flight per
// socket, unsent bytes). Reference: a second server with those bounds off. Rounds alternate
// between the two so that drift of the machine touches both alike.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/app_info/app_info.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/shell/access.hpp"
#include "desktop/shell/assets.hpp"
#include "desktop/shell/bridge.hpp"
#include "desktop/shell/dispatch_invoker.hpp"
#include "desktop/shell/headless_platform.hpp"
#include "desktop/shell/http_server.hpp"
#include "testing/bridge_client.hpp"

namespace ipc = vesk::desktop::ipc;
namespace shell = vesk::desktop::shell;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kCalls = 100'000;
constexpr uint64_t kInFlight = 64;
constexpr int kRounds = 10;

std::string app_info_call(uint64_t id) { return R"({"id":)" + std::to_string(id) + R"(,"cmd":"app_info","args":{}})"; }

// One server and one page socket to it.
struct Served {
  Served(const shell::AssetTable& assets, shell::Bridge& bridge, shell::ServerLimits limits)
      : server(assets, bridge, shell::new_token(), limits) {
    server.start();
    page.emplace(server.port(), server.token());
  }
  ~Served() {
    page.reset();
    server.stop();
  }

  // Seconds for `calls` calls.
  double run(uint64_t calls) {
    uint64_t answered = 0;
    const auto begin = Clock::now();
    page->pipeline(calls, kInFlight, app_info_call, [&](std::string_view frame) {
      answered += frame.find(R"("ok":true)") != std::string_view::npos;
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (answered != calls) std::abort();
    return seconds;
  }

  shell::HttpServer server;
  std::optional<vesk::testing::BridgeClient> page;
};

}  // namespace

int main() {
  vesk::core::tasks::BlockingPool pool;
  ipc::AppHandle app(pool);
  ipc::CommandTable table;
  vesk::desktop::app_info::register_commands(table);
  const ipc::Dispatcher dispatcher(app, table);
  shell::HeadlessPlatform platform(nullptr);
  shell::Bridge bridge(shell::dispatch_invoker(dispatcher), platform);
  const shell::AssetTable assets(shell::embedded_assets());

  Served bounded(assets, bridge, shell::ServerLimits{});
  Served unbounded(assets, bridge, shell::ServerLimits::unbounded());
  bounded.run(kCalls / 10);  // warm up both paths
  unbounded.run(kCalls / 10);
  double bounded_seconds = 0;
  double unbounded_seconds = 0;
  for (int round = 0; round < kRounds; ++round) {
    unbounded_seconds += unbounded.run(kCalls / kRounds);
    bounded_seconds += bounded.run(kCalls / kRounds);
  }
  std::printf("%-24s %9.0f calls/s\n", "bounds off", static_cast<double>(kCalls) / unbounded_seconds);
  std::printf("%-24s %9.0f calls/s\n", "bounds on", static_cast<double>(kCalls) / bounded_seconds);
  std::printf("ratio bridge_backpressure: %.3f\n", bounded_seconds / unbounded_seconds);
  return 0;
}
