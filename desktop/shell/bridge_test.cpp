#include "desktop/shell/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/error/whole_text.hpp"
#include "desktop/shell/headless_platform.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::shell {
namespace {

// A page socket that records its frames.
class FakeSocket : public Socket {
 public:
  explicit FakeSocket(std::string window) : window_(std::move(window)) {}
  const std::string& window() const override { return window_; }
  void send_text(std::string frame) override { push(std::move(frame)); }
  bool send_stream(std::string frame, bool binary) override {
    push(binary ? "binary:" + frame : std::move(frame));
    return true;
  }

  // Waits for `count` frames in all.
  std::vector<std::string> frames(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
    return frames_;
  }

 private:
  void push(std::string frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
    changed_.notify_all();
  }
  std::string window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> frames_;
};

class RecordingPlatform : public Platform {
 public:
  void destroy_window(const std::string& label) override { destroyed.push_back(label); }
  void dialog_open(const json::Value&, Reply reply) override { reply.resolve(json::Value("/chosen")); }
  bool notification_permission() override { return true; }
  void notify(const json::Value& options) override { notified.push_back(json::to_string(options)); }
  void dialog_save(const json::Value&, std::function<void(json::Value)> done) override { done(json::Value()); }
  void write_clipboard(const std::string&, std::function<void(bool)> done) override { done(false); }
  std::vector<std::string> destroyed;
  std::vector<std::string> notified;
};

struct WholeText : std::runtime_error, core::WholeTextError {
  explicit WholeText(const std::string& text) : std::runtime_error(text), WholeTextError(text) {}
};

// Answers `echo` with its arguments, `whole` with an error whose text holds a NUL, others with an
// error; `slow` answers from another thread.
void test_invoker(Call call, Reply reply) {
  if (call.cmd == "echo") return reply.resolve(json::Value(json::Object{{"args", call.args}, {"window", json::Value(call.window)}}));
  if (call.cmd == "slow") {
    std::thread([reply] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply.resolve(json::Value("late"));
      reply.resolve(json::Value("twice"));
    }).detach();
    return;
  }
  if (call.cmd == "stream") {
    auto channel = call.channels.bind(*call.args.get("onOutput"));
    channel->send(json::Value("a"));
    const uint8_t bytes[] = {0xff, 0x00};
    channel->send_bytes(bytes);
    channel->end();
    channel->send(json::Value("after end"));
    return reply.resolve(json::Value());
  }
  if (call.cmd == "whole") throw WholeText(std::string("broke\0here", 10));
  throw std::runtime_error("unknown command " + call.cmd);
}

// A command that fails with an error keeping its whole text is refused with all of it.
TEST(Bridge, RefusesWithAnErrorsWholeText) {
  RecordingPlatform platform;
  Bridge bridge(test_invoker, platform);
  auto socket = std::make_shared<FakeSocket>("main");
  bridge.attach(socket);
  bridge.receive(socket, R"({"id": 1, "cmd": "whole", "args": {}})");
  const auto frames = socket->frames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], R"({"id":1,"ok":false,"error":"broke\u0000here"})");
}

TEST(Bridge, AnswersCallsInArrivalOrder) {
  RecordingPlatform platform;
  Bridge bridge(test_invoker, platform);
  auto socket = std::make_shared<FakeSocket>("main");
  bridge.attach(socket);
  bridge.receive(socket, R"({"id": 1, "cmd": "slow", "args": {}})");
  bridge.receive(socket, R"({"id": 2, "cmd": "echo", "args": {"a": [1, null]}})");
  bridge.receive(socket, R"({"id": 3, "cmd": "echo"})");
  bridge.receive(socket, R"({"id": 4, "cmd": "nope", "args": {}})");
  bridge.receive(socket, R"({"id": 5, "cmd": 7})");
  bridge.receive(socket, R"(not json)");
  auto frames = socket->frames(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  frames = socket->frames(5);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0], R"({"id":2,"ok":true,"data":{"args":{"a":[1,null]},"window":"main"}})");
  EXPECT_EQ(frames[1], R"({"id":3,"ok":true,"data":{"args":{},"window":"main"}})");
  EXPECT_EQ(frames[2], R"({"id":4,"ok":false,"error":"unknown command nope"})");
  EXPECT_EQ(frames[3], R"({"id":5,"ok":false,"error":"invalid type: integer `7`, expected a string at line 1 column 18"})");
  EXPECT_EQ(frames[4], R"({"id":1,"ok":true,"data":"late"})");
}

// Frames the reader refuses: each one whose id can still be read is answered once, with the
// reader's text; the rest have nobody to answer.
TEST(Bridge, AnswersEveryRefusedFrameWithAReadableIdOnce) {
  RecordingPlatform platform;
  Bridge bridge(test_invoker, platform);
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string frame;
    std::string answer;  // empty: not answered
  } cases[] = {
      {R"({"id": 1, "cmd": "echo"} trailing)", R"({"id":1,"ok":false,"error":"trailing characters at line 1 column 26"})"},
      {R"({"id": 2, "cmd": "echo", "args": {"a": "\ud800"}})", R"({"id":2,"ok":false,"error":"unexpected end of hex escape at line 1 column 47"})"},
      {R"({"id": 3, "cmd": "echo", "args": NaN})", R"({"id":3,"ok":false,"error":"expected value at line 1 column 34"})"},
      {R"({"id": 4, "cmd": "echo", "args": )" + deep + "}", R"({"id":4,"ok":false,"error":"recursion limit exceeded at line 1 column 160"})"},
      {R"({"cmd": "echo", "args": )" + deep + R"(, "id": 5})", R"({"id":5,"ok":false,"error":"recursion limit exceeded at line 1 column 151"})"},
      {R"({"cmd": "echo", "args": {"x": "}\"{"}, "more": NaN, "id": 6})", R"({"id":6,"ok":false,"error":"expected value at line 1 column 48"})"},
      {R"( {"id" : 18446744073709551615, "cmd": 1})", R"({"id":18446744073709551615,"ok":false,"error":"invalid type: integer `1`, expected a string at line 1 column 39"})"},
      {"\xEF\xBB\xBF" R"({"id": 10, "cmd": "echo"})", R"({"id":10,"ok":false,"error":"expected value at line 1 column 1"})"},
      {R"(not json)", ""},
      {R"({"cmd": "echo", "args": NaN})", ""},
      {R"({"id": -1, "cmd": "echo", "args": NaN})", ""},
      {R"({"id": 1.5, "cmd": "echo", "args": NaN})", ""},
      {R"({"id": 18446744073709551616, "cmd": "echo"})", ""},
      {R"([{"id": 7}])", ""},
      {R"({"args": {"id": 8}, "cmd": NaN})", ""},
  };
  for (const Case& c : cases) {
    auto socket = std::make_shared<FakeSocket>("main");
    bridge.attach(socket);
    EXPECT_EQ(bridge.receive(socket, c.frame), !c.answer.empty()) << c.frame;
    bridge.receive(socket, R"({"id": 99, "cmd": "echo"})");
    auto frames = socket->frames(c.answer.empty() ? 1 : 2);
    std::vector<std::string> expected;
    if (!c.answer.empty()) expected.push_back(c.answer);
    expected.push_back(R"({"id":99,"ok":true,"data":{"args":{},"window":"main"}})");
    EXPECT_EQ(frames, expected) << c.frame;
    bridge.detach(socket.get());
  }
}

// Without a window a folder or file dialog is the page's own to draw, unless a test scripts it.
TEST(Bridge, WindowlessDialogsAreDrawnByThePageUnlessScripted) {
  HeadlessPlatform platform([](const std::string&) {});
  Bridge bridge(test_invoker, platform);
  struct Case {
    const char* scripted;  // VESK_FAKE_DIALOG; null: unset
    std::string answer;
  } cases[] = {
      {nullptr, R"({"id":1,"ok":true,"data":{"chooser":"page"}})"},
      {"", R"({"id":1,"ok":true,"data":{"chooser":"page"}})"},
      {R"("/scripted")", R"({"id":1,"ok":true,"data":"/scripted"})"},
      {"null", R"({"id":1,"ok":true,"data":null})"},
  };
  for (const Case& c : cases) {
    if (c.scripted) {
      ::setenv("VESK_FAKE_DIALOG", c.scripted, 1);
    } else {
      ::unsetenv("VESK_FAKE_DIALOG");
    }
    auto socket = std::make_shared<FakeSocket>("main");
    bridge.attach(socket);
    bridge.receive(socket, R"({"id": 1, "cmd": "plugin:dialog|open", "args": {}})");
    EXPECT_EQ(socket->frames(1), std::vector<std::string>{c.answer})
        << (c.scripted ? c.scripted : "unset");
    bridge.detach(socket.get());
  }
  ::unsetenv("VESK_FAKE_DIALOG");
}

// Without a window the save dialog is put to the pages, and the path one of them answers goes
// back to the command that waits; a cancel or the last page leaving answers null.
TEST(Bridge, WindowlessSaveDialogIsAnsweredByAPage) {
  ::unsetenv("VESK_FAKE_DIALOG");
  vesk::testing::TempDir dir;
  vesk::testing::write_file(dir / "old.json", "kept");
  std::filesystem::create_directory(dir / "sub");
  HeadlessPlatform platform([](const std::string&) {});
  Bridge bridge(test_invoker, platform);
  platform.draw_dialogs_on(&bridge);
  std::vector<std::string> answers;
  const auto record = [&answers](json::Value answer) {
    answers.push_back(json::to_string(answer));
  };
  const json::Value options(json::Object{{"defaultPath", json::Value("report.json")}});

  platform.dialog_save(options, record);
  EXPECT_EQ(answers, std::vector<std::string>{"null"}) << "no page to draw it";

  auto socket = std::make_shared<FakeSocket>("main");
  bridge.attach(socket);
  platform.dialog_save(options, record);
  EXPECT_EQ(
      socket->frames(1)[0],
      R"({"event":"dialog-save-requested","payload":{"id":1,"options":{"defaultPath":"report.json"}}})");
  const auto quoted = [](const std::filesystem::path& path) {
    return json::to_string(json::Value(path.string()));
  };
  struct Case {
    std::string args;
    std::string answer;  // of the call with that id
  } cases[] = {
      {R"({"id":7,"path":null})", R"("ok":false,"error":"This save dialog has already closed.")"},
      {R"({"id":1})",
       R"("ok":false,"error":"A save dialog answer needs an id and a path or null.")"},
      {R"({"id":1,"path":"report.json"})",
       R"("ok":false,"error":"Choose a full path that ends in a file name.")"},
      {R"({"id":1,"path":)" + quoted(dir / "sub/") + "}",
       R"("ok":false,"error":"Choose a full path that ends in a file name.")"},
      {R"({"id":1,"path":)" + quoted(dir / "missing" / "r.json") + "}",
       R"("ok":false,"error":"There is no folder at )" + (dir / "missing").string() + R"(.")"},
      // The system would write the file named by the part before the NUL.
      {R"({"id":1,"path":)" + quoted(dir / std::string("new.json\0.x", 11)) + "}",
       R"("ok":false,"error":"Choose a full path that ends in a file name.")"},
      {R"({"id":1,"path":)" + quoted(dir / "sub") + "}",
       R"("ok":false,"error":")" + (dir / "sub").string() + R"( is a folder.")"},
      {R"({"id":1,"path":)" + quoted(dir / "old.json") + "}", R"("ok":true,"data":"exists")"},
      {R"({"id":1,"path":)" + quoted(dir / "old.json") + R"(,"replace":true})",
       R"("ok":true,"data":"chosen")"},
      {R"({"id":1,"path":)" + quoted(dir / "new.json") + "}",
       R"("ok":false,"error":"This save dialog has already closed.")"},
  };
  size_t frames = 1;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string call_id = std::to_string(100 + i);
    bridge.receive(socket, R"({"id":)" + call_id + R"(,"cmd":"plugin:dialog|save_answer","args":)" +
                               cases[i].args + "}");
    // The answer that closes the dialog comes after the event saying so.
    const bool closes = cases[i].answer.ends_with(R"("chosen")");
    frames += closes ? 2 : 1;
    EXPECT_EQ(socket->frames(frames).back(), R"({"id":)" + call_id + "," + cases[i].answer + "}")
        << cases[i].args;
    if (closes) {
      EXPECT_EQ(socket->frames(frames)[frames - 2],
                R"({"event":"dialog-save-closed","payload":{"id":1}})");
    }
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"null", quoted(dir / "old.json")}));

  platform.dialog_save(options, record);
  bridge.receive(socket,
                 R"({"id":200,"cmd":"plugin:dialog|save_answer","args":{"id":2,"path":null}})");
  EXPECT_EQ(socket->frames(frames + 3).back(), R"({"id":200,"ok":true,"data":"cancelled"})");

  platform.dialog_save(options, record);
  socket->frames(frames + 4);
  bridge.detach(socket.get());
  EXPECT_EQ(answers, (std::vector<std::string>{"null", quoted(dir / "old.json"), "null", "null"}));
  bridge.stop();
}

TEST(Bridge, AllowsOnlyTheListedPlatformOperationsOfCoveredWindows) {
  RecordingPlatform platform;
  Bridge bridge(test_invoker, platform);
  struct Case {
    const char* window;
    const char* cmd;
    bool allowed;
  } cases[] = {
      {"main", "plugin:event|listen", true},
      {"main", "plugin:event|unlisten", true},
      {"main", "plugin:window|destroy", true},
      {"browser-page-7", "plugin:window|destroy", true},
      {"browser", "plugin:dialog|open", true},
      {"main", "plugin:notification|notify", true},
      {"main", "plugin:notification|is_permission_granted", true},
      {"main", "plugin:window|close", false},
      {"main", "plugin:window|set_title", false},
      {"main", "plugin:updater|check", false},
      {"main", "plugin:fs|read_file", false},
      {"settings", "plugin:event|listen", false},
      {"browser-page-x", "plugin:window|destroy", false},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    auto socket = std::make_shared<FakeSocket>(c.window);
    bridge.attach(socket);
    bridge.receive(socket, std::string(R"({"id": 9, "cmd": ")") + c.cmd + R"(", "args": {"options": {"title": "t"}}})");
    auto frames = socket->frames(1);
    ASSERT_FALSE(frames.empty()) << c.cmd;
    EXPECT_EQ(frames[0].find(R"("ok":true)") != std::string::npos, c.allowed) << c.window << " " << c.cmd << " " << frames[0];
    bridge.detach(socket.get());
    ++n;
  }
  EXPECT_EQ(platform.destroyed, (std::vector<std::string>{"main", "browser-page-7"}));
  EXPECT_EQ(platform.notified, std::vector<std::string>{R"({"title":"t"})"});
}

TEST(Bridge, PushesEventsToTheirTargetWindow) {
  RecordingPlatform platform;
  Bridge bridge(test_invoker, platform);
  auto main = std::make_shared<FakeSocket>("main");
  auto page = std::make_shared<FakeSocket>("browser-page-1");
  bridge.attach(main);
  bridge.attach(page);
  bridge.emit("config-changed", json::Value(json::Object{{"snapshot", json::Value(1)}}), "main");
  bridge.emit("x", json::Value(2));
  bridge.emit("y", json::Value(), "browser-page-1");
  auto main_frames = main->frames(2);
  auto page_frames = page->frames(2);
  EXPECT_EQ(main_frames, (std::vector<std::string>{R"({"event":"config-changed","payload":{"snapshot":1},"target":"main"})",
                                                   R"({"event":"x","payload":2})"}));
  EXPECT_EQ(page_frames.size(), 2u);
  EXPECT_NE(std::find(page_frames.begin(), page_frames.end(), R"({"event":"y","payload":null,"target":"browser-page-1"})"), page_frames.end());
  EXPECT_TRUE(bridge.has_window("browser-page-1"));
  bridge.detach(page.get());
  EXPECT_FALSE(bridge.has_window("browser-page-1"));
}

// The program's typed events come only from the program: a page that sends one reaches nobody.
TEST(Bridge, RefusesEventsFromPages) {
  RecordingPlatform platform;
  Bridge bridge(test_invoker, platform);
  auto main = std::make_shared<FakeSocket>("main");
  auto page = std::make_shared<FakeSocket>("browser-page-1");
  bridge.attach(main);
  bridge.attach(page);
  const std::string to_main = R"("target": {"kind": "AnyLabel", "label": "main"})";
  const std::string calls[] = {
      R"({"id": 1, "cmd": "plugin:event|emit", "args": {"event": "config-changed", "payload": {"snapshot": null}}})",
      R"({"id": 2, "cmd": "plugin:event|emit_to", "args": {)" + to_main + R"(, "event": "close-requested", "payload": null}})",
      R"({"id": 3, "cmd": "plugin:event|emit_to", "args": {)" + to_main + R"(, "event": "terminal-exit", "payload": {"id": 1}}})",
      R"({"id": 4, "cmd": "plugin:event|emit", "args": {"event": "made-up", "payload": 1}})",
      R"({"id": 5, "cmd": "plugin:event|emit", "args": {"payload": 1}})",
      R"({"id": 6, "cmd": "plugin:event|emit", "args": {"event": 7}})",
  };
  for (const std::string& call : calls) bridge.receive(page, call);
  bridge.receive(page, R"({"id": 7, "cmd": "plugin:event|listen", "args": {"event": "config-changed", "handler": 0}})");
  auto answers = page->frames(7);
  ASSERT_EQ(answers.size(), 7u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_NE(answers[i].find(R"("id":)" + std::to_string(i + 1) + R"(,"ok":false)"), std::string::npos) << answers[i];
  }
  EXPECT_EQ(answers[0], R"({"id":1,"ok":false,"error":"the event \"config-changed\" comes only from the program"})");
  EXPECT_NE(answers[6].find(R"("id":7,"ok":true)"), std::string::npos);
  // Only the program's own emit reaches the main window.
  bridge.emit("config-changed", json::Value(1), "main");
  EXPECT_EQ(main->frames(1), std::vector<std::string>{R"({"event":"config-changed","payload":1,"target":"main"})"});
}

TEST(Bridge, ChannelsNumberTheirMessagesAndEndOnce) {
  RecordingPlatform platform;
  Bridge bridge(test_invoker, platform);
  auto socket = std::make_shared<FakeSocket>("main");
  bridge.attach(socket);
  bridge.receive(socket, R"({"id": 1, "cmd": "stream", "args": {"onOutput": "__CHANNEL__:12"}})");
  auto frames = socket->frames(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], R"({"channel":12,"index":0,"data":"a"})");
  EXPECT_EQ(frames[1], std::string("binary:\x01\x0c\0\0\0\x01\0\0\0\xff\0", 18));
  EXPECT_EQ(frames[2], R"({"channel":12,"index":2,"end":true})");
  EXPECT_EQ(frames[3], R"({"id":1,"ok":true,"data":null})");
  EXPECT_EQ(ChannelBinder().bind(json::Value("__CHANNEL__:x")), nullptr);
  EXPECT_EQ(ChannelBinder().bind(json::Value(3)), nullptr);
}

TEST(Bridge, ReadsPageWindowLabels) {
  EXPECT_EQ(page_of_window_label("browser-page-7"), 7u);
  EXPECT_EQ(page_of_window_label("browser-page-+7"), 7u);
  EXPECT_EQ(page_of_window_label("browser-page-4294967295"), 4294967295u);
  EXPECT_EQ(page_of_window_label("browser-page-4294967296"), std::nullopt);
  EXPECT_EQ(page_of_window_label("browser-page-abc"), std::nullopt);
  EXPECT_EQ(page_of_window_label("browser-page-"), std::nullopt);
  EXPECT_EQ(page_of_window_label("main"), std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::shell
