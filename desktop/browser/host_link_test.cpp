#include "desktop/browser/host_link.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "browser_protocol/frame_slots.hpp"
#include "desktop/browser/testing/link_recorder.hpp"
#include "testing/child_processes.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser {
namespace {

namespace protocol = browser_protocol;
namespace json = core::json;
using testing::LinkRecorder;
using namespace std::chrono_literals;

bool closed_once(const std::vector<protocol::FromHost>&, int closed) {
  return closed == 1;
}

class HostLinkTest : public ::testing::Test {
 protected:
  // A host program that notes its pid, then runs the fake host in `mode`.
  std::filesystem::path host(const std::string& mode, const std::string& send = "") {
    const auto script = dir_ / ("host-" + mode + std::to_string(hosts_++));
    std::string line = "exec " + std::string(VESK_FAKE_BROWSER_HOST) + " " + mode;
    if (!send.empty()) {
      vesk::testing::write_file(dir_ / "send", send);
      line += " --send " + (dir_ / "send").string();
    }
    vesk::testing::write_file(
        script, "#!/bin/sh\necho $$ > " + pid_file().string() + "\n" + line + " \"$@\"\n");
    ::chmod(script.c_str(), 0700);
    return script;
  }
  std::filesystem::path pid_file() const { return dir_ / "pid"; }
  std::filesystem::path parent() const { return dir_ / "run"; }

  LinkLaunch launch_of(const std::filesystem::path& program) {
    std::filesystem::create_directories(parent());
    LinkLaunch how{program, parent(), {}};
    how.times.connect = 2s;
    how.times.shutdown_grace = 500ms;
    return how;
  }

  // Nothing of a link remains: no folder, no mapping, no host.
  void expect_nothing_left() {
    EXPECT_TRUE(std::filesystem::is_empty(parent()));
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    EXPECT_EQ(text.str().find(parent().string()), std::string::npos);
    if (auto pid = vesk::testing::read_pid_file(pid_file())) {
      EXPECT_TRUE(vesk::testing::wait_process_ended(*pid, 10s));
    }
  }

  vesk::testing::TempDir dir_;
  int hosts_ = 0;
  std::shared_ptr<LinkRecorder> recorder_ = std::make_shared<LinkRecorder>();
};

TEST_F(HostLinkTest, HostsThatNeverConnectFailTheLaunchAndLeaveNothing) {
  struct Row {
    std::string program;  // a fake host mode, or a path that is no program
    HostLinkError::Kind kind;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"exit1", HostLinkError::Kind::ExitedBeforeConnect,
       "the browser host exited before it connected (exit code: 1)"},
      {"signal", HostLinkError::Kind::ExitedBeforeConnect,
       "the browser host exited before it connected (signal: 9)"},
      {"never", HostLinkError::Kind::ConnectTimeout,
       "the browser host did not connect within 2 seconds"},
      {"", HostLinkError::Kind::Start,
       "the browser host could not be started: No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    std::filesystem::remove(pid_file());
    const auto program = row.program.empty() ? dir_ / "no-such-host" : host(row.program);
    try {
      HostLink::launch(launch_of(program), recorder_);
      ADD_FAILURE() << "launched";
    } catch (const HostLinkError& e) {
      EXPECT_EQ(e.kind(), row.kind);
      EXPECT_EQ(e.what(), row.message);
    }
    expect_nothing_left();
  }
  EXPECT_EQ(recorder_->closed(), 0);
}

TEST_F(HostLinkTest, ALinkFolderThatExistsFailsTheLaunch) {
  auto first = HostLink::launch(launch_of(host("echo")), recorder_);
  const std::string name = first->folder().filename().string();
  first.reset();
  const std::string prefix = name.substr(0, name.rfind('-') + 1);
  const int next = std::stoi(name.substr(name.rfind('-') + 1)) + 1;
  std::filesystem::create_directory(parent() / (prefix + std::to_string(next)));
  try {
    HostLink::launch(launch_of(host("echo")), recorder_);
    ADD_FAILURE() << "launched";
  } catch (const HostLinkError& e) {
    EXPECT_EQ(e.kind(), HostLinkError::Kind::Link);
    EXPECT_EQ(e.what(), std::string("link to the browser host: File exists"));
  }
  std::filesystem::remove(parent() / (prefix + std::to_string(next)));
  expect_nothing_left();
}

TEST_F(HostLinkTest, PagesCallsAndFramesTravelAndShutdownEndsTheHost) {
  // A grace time no host that leaves on "shutdown" comes near, however loaded the machine.
  LinkLaunch how = launch_of(host("echo"));
  how.times.shutdown_grace = 30s;
  auto link = HostLink::launch(how, recorder_);
  const auto folder = link->folder();
  EXPECT_TRUE(
      folder.filename().string().starts_with("browser-" + std::to_string(::getpid()) + "-"));
  // Private from the start: what the host saw before it connected, and what stays.
  const std::string report = vesk::testing::read_file(folder / "cache" / "report");
  EXPECT_NE(report.find("folder 700\nframes 600\nsocket 700\n"), std::string::npos) << report;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "host.sock")));
  EXPECT_EQ(std::filesystem::file_size(folder / "frames"), protocol::kFrameFileBytes);
  EXPECT_TRUE(link->is_host_running());

  ASSERT_TRUE(recorder_->wait([](auto& m, int) { return m.size() == 1; }));
  EXPECT_EQ(recorder_->messages()[0], protocol::FromHost(protocol::from_host::Ready{}));

  link->send(protocol::to_host::CreatePage{1});
  link->send(protocol::to_host::Page{1, protocol::command::Visible{true}});
  link->send(protocol::to_host::Page{1, protocol::command::Cdp{7, "Runtime.enable", {}}});
  link->send(protocol::to_host::Page{1, protocol::command::Cdp{8, "Fail.me", {}}});
  ASSERT_TRUE(recorder_->wait([](auto& m, int) { return m.size() == 5; }));
  const auto messages = recorder_->messages();
  EXPECT_EQ(messages[1], protocol::FromHost(protocol::from_host::PageCreated{1}));
  EXPECT_EQ(messages[2],
            protocol::FromHost(protocol::from_host::Page{1, protocol::event::Frame{0, 4, 2}}));
  EXPECT_EQ(
      messages[3],
      protocol::FromHost(protocol::from_host::Page{
          1, protocol::event::CdpResult{7, true, json::parse(R"({"method":"Runtime.enable"})")}}));
  EXPECT_EQ(messages[4],
            protocol::FromHost(protocol::from_host::Page{
                1, protocol::event::CdpResult{8, false, json::parse(R"({"message":"no"})")}}));

  std::vector<uint8_t> pixels(3, 9);
  link->copy_frame(0, 4, 2, pixels);
  ASSERT_EQ(pixels.size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8),
            (std::vector<uint8_t>{0, 1, 2, 255, 1, 2, 3, 255}));
  // The slot is the host's again after frameDone: the next frame may use it.
  link->send(protocol::to_host::FrameDone{0});
  link->send(protocol::to_host::Page{1, protocol::command::Visible{true}});
  ASSERT_TRUE(recorder_->wait([](auto& m, int) { return m.size() == 6; }));
  EXPECT_EQ(recorder_->messages()[5],
            protocol::FromHost(protocol::from_host::Page{1, protocol::event::Frame{0, 4, 2}}));

  const auto pid = *vesk::testing::read_pid_file(pid_file());
  const auto start = std::chrono::steady_clock::now();
  link.reset();
  // The host left on "shutdown", before the grace time ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_TRUE(vesk::testing::process_ended(pid));
  ASSERT_TRUE(recorder_->wait(closed_once));
  expect_nothing_left();
}

TEST_F(HostLinkTest, TheFirstLineThatIsNoMessageEndsTheLink) {
  const std::vector<std::string> bad = {
      "\n",
      "   \n",
      "{\"type\":\"bogus\"}\n",
      "{\"type\":\"page\",\"page\":1,\"event\":{\"type\":\"scroll\"}}\n",
      "{\"type\":\"page\",\"page\":1,\"event\":{\"type\":\"notice\",\"kind\":\"alert\",\"text\":"
      "\"t\"}}\n",
      "{\"type\":\"title\",\"title\":\"\xff\"}\n",
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    recorder_ = std::make_shared<LinkRecorder>();
    // A ready line with a carriage return is read; the bad line ends everything after it.
    auto link =
        HostLink::launch(launch_of(host("echo", "{\"type\":\"ready\",\"v\":1}\r\n" + line +
                                                    "{\"type\":\"pageCreated\",\"page\":5}\n")),
                         recorder_);
    ASSERT_TRUE(recorder_->wait(closed_once));
    EXPECT_EQ(recorder_->messages(), std::vector<protocol::FromHost>{protocol::from_host::Ready{}});
    EXPECT_FALSE(link->is_host_running());
    try {
      link->send(protocol::to_host::CreatePage{1});
      ADD_FAILURE() << "sent";
    } catch (const HostLinkError& e) {
      EXPECT_EQ(e.kind(), HostLinkError::Kind::Closed);
      EXPECT_EQ(e.what(), std::string("the link to the browser host is closed"));
    }
    link.reset();
    expect_nothing_left();
  }
}

TEST_F(HostLinkTest, OnlyTheSpawnedHostIsTakenAndNoOneCanConnectAfterIt) {
  auto link = HostLink::launch(launch_of(host("foreign")), recorder_);
  ASSERT_TRUE(recorder_->wait([](auto& m, int) { return !m.empty(); }));
  link->send(protocol::to_host::CreatePage{1});
  ASSERT_TRUE(recorder_->wait([](auto& m, int) { return m.size() == 2; }));
  EXPECT_EQ(recorder_->messages(),
            (std::vector<protocol::FromHost>{protocol::from_host::Ready{},
                                             protocol::from_host::PageCreated{1}}));
  // The socket is gone once the host is in.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (link->folder() / "host.sock").string();
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  link.reset();
  expect_nothing_left();
}

TEST_F(HostLinkTest, AHostThatIgnoresShutdownIsKilledAfterTheGraceTime) {
  auto link = HostLink::launch(launch_of(host("silent")), recorder_);
  const auto pid = *vesk::testing::read_pid_file(pid_file());
  const auto start = std::chrono::steady_clock::now();
  link.reset();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(vesk::testing::process_ended(pid));
  ASSERT_TRUE(recorder_->wait(closed_once));
  EXPECT_TRUE(recorder_->messages().empty());
  expect_nothing_left();
}

TEST(FrameBufferTest, CopiesCheckSlotThenSizeThenMemory) {
  vesk::testing::TempDir dir;
  FrameBuffer frames(dir / "frames");
  EXPECT_EQ(std::filesystem::status(dir / "frames").permissions(), std::filesystem::perms(0600));
  struct Row {
    uint32_t slot, width, height;
    std::string failure;  // empty: copies width × height × 4 bytes
  };
  const std::vector<Row> rows = {
      {4, 1, 1, "slot 4 does not exist"},
      {4, 4096, 2561, "slot 4 does not exist"},
      {0, 4096, 2561, "a 41959424 byte frame does not fit a slot of 41943040 bytes"},
      {3, 4096, 2560, ""},
      {1, 0, 100, ""},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> into(5, 1);
    try {
      frames.copy(row.slot, row.width, row.height, into);
      EXPECT_EQ(row.failure, "");
      EXPECT_EQ(into.size(), static_cast<size_t>(row.width) * row.height * 4);
    } catch (const FrameError& e) {
      EXPECT_EQ(e.what(), row.failure);
      EXPECT_EQ(into.size(), 5u);
    }
  }
  frames.release();
  std::vector<uint8_t> into;
  try {
    frames.copy(0, 1, 1, into);
    ADD_FAILURE() << "copied";
  } catch (const FrameError& e) {
    EXPECT_EQ(e.what(), std::string("frame memory: the frame memory is released"));
  }
  EXPECT_THROW(FrameBuffer(dir / "frames"), FrameError);
}

}  // namespace
}  // namespace vesk::desktop::browser
