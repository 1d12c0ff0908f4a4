// Windowless page views drawn by the front end: frames of the placed page reach the window's
// channel as JPEGs, none while hidden; the view's input reaches its page.
#include "desktop/browser/bridge_page_views.hpp"

#include <gtest/gtest.h>

#include "desktop/browser/browser_commands.hpp"
#include "desktop/browser/frame_jpeg.hpp"
#include "desktop/browser/testing/service_fixture.hpp"
#include "desktop/ipc/testing/command_harness.hpp"

namespace vesk::desktop::browser {
namespace {

using namespace testing;

class RecordingChannel : public ipc::ChannelSink {
 public:
  bool send(const json::Value&) override { return true; }
  bool send_bytes(std::string_view bytes) override {
    std::lock_guard guard(lock_);
    messages_.emplace_back(bytes);
    changed_.notify_all();
    return open_;
  }
  void end() override {}
  bool wait_messages(size_t count) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, 10s, [&] { return messages_.size() >= count; });
  }
  std::vector<std::string> messages() {
    std::lock_guard guard(lock_);
    return messages_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool open_ = true;
};

uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

TEST_F(BrowserServiceTest, ThePlacedPageOfAWindowlessViewReachesItsChannelAsJpeg) {
  install_fake("echo");
  ipc::testing::CommandHarness harness([] {
    ipc::CommandTable table;
    register_browser_commands(table);
    return table;
  }());
  auto views = std::make_shared<BridgePageViews>();
  auto browser = harness.manage(service({}, views));
  views->set_service(browser);
  harness.manage<BrowserWindows>(views);
  harness.manage(views);
  auto channel = std::make_shared<RecordingChannel>();
  ipc::CallContext context;
  context.open_channel = [&](uint32_t) -> std::shared_ptr<ipc::ChannelSink> { return channel; };
  ASSERT_TRUE(harness.call("browser_view_frames", R"({"onFrame":"__CHANNEL__:1"})", context).ok);
  ASSERT_TRUE(harness.call("browser_page_new", R"({"worktreePath":"/w"})").ok);
  // Not placed: the page's frames stay in the program.
  browser->cdp_call(1, "Runtime.evaluate", json::Value(json::Object{}), 5s);
  EXPECT_TRUE(channel->messages().empty());

  ASSERT_TRUE(harness.call("browser_place", R"({"page":1,"x":0,"y":0,"width":4,"height":2})").ok);
  ASSERT_TRUE(channel->wait_messages(1));
  const std::string first = channel->messages()[0];
  ASSERT_GT(first.size(), 14u);
  EXPECT_EQ(u32_at(first, 0), 1u);
  EXPECT_EQ(u32_at(first, 4), 4u);
  EXPECT_EQ(u32_at(first, 8), 2u);
  EXPECT_EQ(first.substr(12, 2), "\xFF\xD8");  // a JPEG's start

  // Hidden, nothing more is sent, whatever the page draws; a closed page's frame is gone.
  ASSERT_TRUE(harness.call("browser_hide").ok);
  const size_t sent = channel->messages().size();
  browser->show_page(1);
  browser->cdp_call(1, "Runtime.evaluate", json::Value(json::Object{}), 5s);
  EXPECT_EQ(channel->messages().size(), sent);
  // The view's input goes nowhere while it shows no page.
  EXPECT_TRUE(harness
                  .call("browser_view_input",
                        R"({"event":{"kind":"down","x":1,"y":1,"button":0,"buttons":1,)"
                        R"("deltaX":0,"deltaY":0,"keyCode":0,"text":"","shift":false,)"
                        R"("control":false,"alt":false,"meta":false,"timeMs":5}})")
                  .ok);
  browser->close_browser();
}

TEST_F(BrowserServiceTest, AnAgentsPointerIsDrawnIntoTheViewsFramesWhileItShows) {
  install_fake("echo");
  auto views = std::make_shared<BridgePageViews>();
  auto browser = service({}, views);
  views->set_service(browser);
  auto channel = std::make_shared<RecordingChannel>();
  views->stream_frames("main", channel);
  browser->start_browser_host();
  browser->create_page(kOwner, false);
  browser->show_page(1);
  views->place_view("main", 1, {0, 0, 4, 2});
  ASSERT_TRUE(channel->wait_messages(1));
  const std::string plain = channel->messages().back();

  // With the agent's pointer on the page the view is drawn again, without a new frame, and
  // again while the pointer shows.
  const SharedPointerSlot pointer = browser->pointer_state_of(1);
  ASSERT_TRUE(pointer);
  pointer->set_agent("session", "claude", "Claude Code", std::chrono::steady_clock::now());
  pointer->begin_move(2, 1, std::chrono::steady_clock::now());
  views->redraw_views();
  const size_t before = channel->messages().size();
  ASSERT_TRUE(channel->wait_messages(before + 3));
  EXPECT_NE(channel->messages().back(), plain);
  browser->close_browser();
}

TEST(FrameJpeg, OverlayCompositesOverTheFrameAndEncodes) {
  std::vector<uint8_t> frame = {100, 100, 100, 255, 10, 20, 30, 255};
  OverlayPixels overlay{2, 1, {0, 0, 0, 0, 128, 0, 0, 128}};  // premultiplied half blue
  composite_overlay(frame, overlay);
  EXPECT_EQ(frame, (std::vector<uint8_t>{100, 100, 100, 255, 133, 10, 15, 255}));
  EXPECT_EQ(encode_frame_jpeg(frame, 3, 1, 80), std::nullopt);  // the size does not match
  const auto jpeg = encode_frame_jpeg(frame, 2, 1, 80);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
}

}  // namespace
}  // namespace vesk::desktop::browser
