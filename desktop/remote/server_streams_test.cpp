#include "desktop/remote/server_streams.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/remote/fake_server_support.hpp"
#include "desktop/remote/server_calls.hpp"

namespace vesk::desktop::remote {
namespace {

using namespace std::chrono_literals;
namespace event = rpc::event;

rpc::ServerEvent change(std::string directory) {
  return event::WatchChanged{{std::move(directory)}, false, false};
}

std::string text_of(const rpc::ServerEvent& e) {
  return core::json::to_string(e);
}

TEST(ServerStreams, QueuesThatOverflow) {
  std::map<uint32_t, StreamEntry> streams;
  auto watch = std::make_shared<EventQueue>(64);
  auto terminal = std::make_shared<EventQueue>(64);
  auto tunnel_credits = std::make_shared<CreditSlot>();
  streams[1] = {watch, nullptr, StreamMark::Watch};
  streams[2] = {terminal, tunnel_credits, StreamMark::Never};
  for (int i = 0; i < 100; ++i) {
    route_event(streams, 1, change("d" + std::to_string(i)));
    route_event(streams, 2, event::TerminalOutput{"s", static_cast<uint32_t>(i), {}});
  }
  route_event(streams, 7, change("nobody"));  // no such stream: dropped
  // The watch keeps its 64 events and notes that changes were dropped; the terminal is gone.
  ASSERT_TRUE(streams.contains(1));
  EXPECT_EQ(streams[1].mark, StreamMark::WatchDropped);
  EXPECT_FALSE(streams.contains(2));
  EXPECT_TRUE(terminal->closed());
  EXPECT_FALSE(tunnel_credits->take(0ms));
  int queued = 0;
  while (watch->pop_until(Clock::now())) ++queued;
  EXPECT_EQ(queued, 64);

  // A queue whose owner closed it loses its stream.
  watch->close();
  route_event(streams, 1, change("late"));
  EXPECT_TRUE(streams.empty());
}

TEST(ServerStreams, CreditsStayWithinTheWindow) {
  CreditSlot slot;
  slot.add();  // already 32: no change
  int taken = 0;
  while (slot.take(0ms)) ++taken;
  EXPECT_EQ(taken, 32);
  slot.add();
  EXPECT_TRUE(slot.take(0ms));
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    slot.add();
  });
  EXPECT_TRUE(slot.take(5s));
  later.join();
  slot.close();
  slot.add();
  EXPECT_FALSE(slot.take(5s));
}

TEST(ServerStreams, TableLimitAbortsAndServerMessages) {
  auto link = spawn_connection(fake_server("normal"), std::make_shared<StatusCell>());
  std::vector<uint32_t> channels;
  for (int i = 0; i < 64; ++i) {
    channels.push_back(
        open_stream(*link, std::make_shared<EventQueue>(4), StreamMark::Never, nullptr));
  }
  try {
    open_stream(*link, std::make_shared<EventQueue>(4), StreamMark::Never, nullptr);
    ADD_FAILURE() << "a 65th stream opened";
  } catch (const ServerConnectionError& error) {
    EXPECT_EQ(error.kind(), ConnectionErrorKind::Busy);
  }
  close_stream(*link, channels.back());
  // A message on a closed stream is refused; an abort is still written.
  EXPECT_THROW(send_message(*link, channels.back(), rpc::message::TerminalResize{80, 24}),
               ServerConnectionError);
  send_message(*link, channels.back(), rpc::message::StreamAbort{});
  const uint32_t next =
      open_stream(*link, std::make_shared<EventQueue>(4), StreamMark::Never, nullptr);
  EXPECT_GT(next, channels.back());
  for (size_t i = 1; i < 63; ++i) close_stream(*link, channels[i]);

  // Credits from the server fill a tunnel's slot; a failed stream is closed.
  auto credits = std::make_shared<CreditSlot>(0);
  auto tunnel = std::make_shared<EventQueue>(4);
  const uint32_t tunnel_channel = open_stream(*link, tunnel, StreamMark::Never, credits);
  send_message(*link, tunnel_channel, rpc::message::WatchSubscribe{"credits:40"});
  auto failing = std::make_shared<EventQueue>(4);
  const uint32_t failing_channel = open_stream(*link, failing, StreamMark::Never, nullptr);
  send_message(*link, failing_channel, rpc::message::WatchSubscribe{"fail-stream"});
  bool closed = false;
  EXPECT_FALSE(failing->pop_until(Clock::now() + 5s, &closed));
  EXPECT_TRUE(closed);
  // The server sent the credits before the failure.
  int taken = 0;
  while (credits->take(0ms)) ++taken;
  EXPECT_EQ(taken, 32);  // 40 sent, the window holds 32

  // Events reach the stream of their channel.
  auto events = std::make_shared<EventQueue>(4);
  const uint32_t watch = open_stream(*link, events, StreamMark::Watch, nullptr);
  send_message(*link, watch, rpc::message::WatchSubscribe{"/w"});
  auto got = events->pop_until(Clock::now() + 5s);
  ASSERT_TRUE(got);
  EXPECT_EQ(text_of(*got), text_of(change("/w")));

  // The end of the link closes every stream.
  drop_connection(*link);
  events->pop_until(Clock::now() + 1s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(credits->take(0ms));
  EXPECT_TRUE(agent_tool_reply("no tool").is_object());
  EXPECT_EQ(core::json::to_string(agent_tool_reply("no tool")),
            R"({"isError":true,"content":[{"type":"text","text":"no tool"}]})");
}

// Records what the watch hands over; the first hand-over waits until the test lets it go.
class RecordingSink : public WorktreeChangeSink {
 public:
  void changed(const rpc::ServerEvent& e) override {
    std::unique_lock lock(mutex_);
    seen_.push_back(text_of(e));
    woken_.notify_all();
    woken_.wait(lock, [&] { return released_; });
  }
  void release() {
    std::lock_guard guard(mutex_);
    released_ = true;
    woken_.notify_all();
  }
  std::vector<std::string> seen() {
    std::lock_guard guard(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::vector<std::string> seen_;
  bool released_ = false;
};

TEST(RemoteWorktreeWatch, CoalescesAnOverflowAndResubscribesAfterALostLink) {
  FakeHost host;
  RecordingSink sink;
  std::atomic<bool> watching{true};
  std::thread watch([&] { watch_remote_worktree(host.entry, "burst:100", sink, watching); });
  struct Stop {
    std::atomic<bool>& watching;
    RecordingSink& sink;
    std::thread& watch;
    ~Stop() {
      watching = false;
      sink.release();
      watch.join();
    }
  } stop{watching, sink, watch};
  // The sink holds the first event while the other 99 arrive: 64 fit, the rest are dropped.
  // The server sends them only once the watch holds the first, so that the first is handed over
  // as it is however late the watch's thread runs.
  ASSERT_TRUE(eventually([&] { return sink.seen().size() == 1; }));
  auto link = host.link();
  call_server_value(host.entry, rpc::request::Inspect{"burst-rest"});
  // Every event of the burst has arrived (frames 1 to 100) and some were dropped.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(link->link_mutex);
    if (link->link.last_received < 100) return false;
    for (auto& [channel, stream] : link->link.streams) {
      if (stream.mark == StreamMark::WatchDropped) return true;
    }
    return false;
  }));
  sink.release();
  ASSERT_TRUE(eventually([&] { return sink.seen().size() >= 65; })) << sink.seen().size();
  std::this_thread::sleep_for(100ms);
  const auto seen = sink.seen();
  ASSERT_EQ(seen.size(), 65u) << seen.back();
  EXPECT_EQ(seen[0], text_of(change("d0")));
  EXPECT_EQ(seen[1], text_of(everything_changed()));
  EXPECT_EQ(seen[2], text_of(change("d2")));
  EXPECT_EQ(seen[64], text_of(change("d64")));

  // The link is lost: the watch reconnects and first reports that everything changed.
  drop_connection(*link);
  ASSERT_TRUE(eventually([&] { return sink.seen().size() > 65; }));
  EXPECT_EQ(sink.seen()[65], text_of(everything_changed()));
  EXPECT_NE(host.link(), link);
}

// The host's watcher ended with an error: the watch hands it over and ends on its own, for good.
TEST(RemoteWorktreeWatch, AWatchErrorEndsTheWatchForGood) {
  FakeHost host;
  RecordingSink sink;
  sink.release();
  std::atomic<bool> watching{true};
  std::atomic<bool> ended{false};
  std::thread watch([&] {
    watch_remote_worktree(host.entry, "error", sink, watching);
    ended = true;
  });
  EXPECT_TRUE(eventually([&] { return ended.load(); }));  // without being told to stop
  watching = false;
  watch.join();
  ASSERT_EQ(sink.seen().size(), 1u);
  EXPECT_EQ(sink.seen()[0], text_of(event::WatchError{"gone"}));
}

}  // namespace
}  // namespace vesk::desktop::remote
