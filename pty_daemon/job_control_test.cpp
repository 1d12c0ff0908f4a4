// Job control of sessions: hibernate, wake, foreground, and hanging up on kill.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "pty_daemon/test_daemon.hpp"
#include "testing/eventually.hpp"

namespace vesk::pty_daemon {
namespace {

char process_state(uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

using vesk::testing::eventually;

class JobControlTest : public ::testing::Test {
 protected:
  TempDir dir;
  DaemonProcess daemon{dir.path()};
  RawClient control{dir.path()};

  message::Created start(std::string program, std::vector<std::string> args) {
    return expect_variant<message::Created>(control.ask(create_request(program, args)));
  }
  std::optional<int32_t> foreground(const std::string& id) {
    return expect_variant<message::Foreground>(control.ask(request::Foreground{id})).group;
  }
  void ok(const Request& request) { expect_variant<message::Ok>(control.ask(request)); }
};

TEST_F(JobControlTest, AShellAtItsPromptIsStoppedAndContinued) {
  const auto created = start("bash", {"--norc", "--noprofile", "-i"});
  const uint32_t pid = *created.pid;
  ASSERT_TRUE(eventually([&] { return foreground(created.id) == static_cast<int32_t>(pid); }));
  ok(request::Hibernate{created.id});
  EXPECT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
  ok(request::Hibernate{created.id});  // already hibernated: nothing more happens
  ok(request::Wake{created.id});
  EXPECT_TRUE(eventually([&] { return process_state(pid) != 'T'; }));
  ok(request::Wake{created.id});  // not hibernated: nothing changes
}

TEST_F(JobControlTest, AForegroundJobIsStoppedAndBroughtBackWithFg) {
  const auto created = start("bash", {"--norc", "--noprofile", "-i"});
  const int32_t shell = static_cast<int32_t>(*created.pid);
  ok(request::Write{created.id, "sleep 100\r"});
  std::optional<int32_t> job;
  ASSERT_TRUE(eventually([&] {
    job = foreground(created.id);
    return job && *job != shell;
  }));
  ok(request::Hibernate{created.id});
  EXPECT_EQ(process_state(static_cast<uint32_t>(*job)), 'T');
  EXPECT_EQ(foreground(created.id), shell);  // the shell took the terminal back
  ok(request::Wake{created.id});  // types fg; the job owns the terminal once the shell ran it
  EXPECT_TRUE(eventually([&] { return foreground(created.id) == job; }));
  EXPECT_TRUE(eventually([&] { return process_state(static_cast<uint32_t>(*job)) != 'T'; }));
}

TEST_F(JobControlTest, WritingOrAttachingWakesAHibernatedSession) {
  const auto created = start("sh", {"-c", "while read -r l; do echo \"<$l>\"; done"});
  ok(request::Hibernate{created.id});
  ASSERT_TRUE(eventually([&] { return process_state(*created.pid) == 'T'; }));
  RawClient reader(dir.path());
  reader.send(request::Attach{created.id});
  expect_variant<message::Snapshot>(reader.next());
  EXPECT_TRUE(eventually([&] { return process_state(*created.pid) != 'T'; }));

  ok(request::Hibernate{created.id});
  ASSERT_TRUE(eventually([&] { return process_state(*created.pid) == 'T'; }));
  ok(request::Write{created.id, "hi\r"});
  reader.output_until(created.id, "<hi>");
}

TEST_F(JobControlTest, KillHangsUpAndFinishesOffWhatIgnoresTheHangUp) {
  const auto created = start("sh", {"-c", "trap '' HUP; echo ready; sleep 100"});
  RawClient reader(dir.path());
  reader.send(request::Attach{created.id});
  reader.output_until(created.id, "ready");
  ok(request::Hibernate{created.id});
  ok(request::Kill{created.id});
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(::kill(static_cast<pid_t>(*created.pid), 0), 0) << "ended before SIGKILL";
  const auto exit = expect_variant<message::Exit>(reader.next_matching(
      [](const Message& m) { return std::holds_alternative<message::Exit>(m); }, 15s));
  EXPECT_EQ(exit.code, std::nullopt);  // ended by a signal
}

}  // namespace
}  // namespace vesk::pty_daemon
