// A remote terminal on a host reached through the loopback sshd, with the real vesk-server and
// its terminal daemon.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "desktop/remote/remote_terminal.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/remote/ssh_test_host.hpp"

namespace vesk::desktop::remote {
namespace {

const std::filesystem::path kResources = VESK_RESOURCE_FOLDER;

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Reads until `shown` holds `part`; false at the end of the output.
bool read_until(RemotePty& pty, std::string& shown, const std::string& part) {
  char buffer[4096];
  while (shown.find(part) == std::string::npos) {
    const size_t n = pty.read(buffer, sizeof buffer);
    if (n == 0) return false;
    shown.append(buffer, n);
  }
  return true;
}

// Output typed before and after the ssh child is killed is shown once, in order; the shell on
// the host lives on, and the kill ends it.
TEST(RemoteTerminalSsh, SurvivesAKilledLinkLosingNothing) {
  Host host;
  REQUIRE_HOST(host);
  const std::string host_id = "3e1f0d52-8a0b-4c43-9a57-2f4b6c1d7e90";
  auto entry =
      std::make_shared<HostServerEntry>(HostServerConfig{host_id, "box", std::nullopt, kResources});
  const auto pid = create_remote_terminal(*entry, "t1", host.home().native(), 80, 24);
  ASSERT_TRUE(pid.has_value());
  auto pty = start_remote_pty("t1", entry, nullptr, 80, 24, pid);
  std::string shown;
  pty->write("echo one-$((40+2))\r");
  ASSERT_TRUE(read_until(*pty, shown, "one-42")) << shown;

  // The second line's output comes while the link is down: the next attach replays it.
  pty->write("sleep 1; echo two-$((50+5))\r");
  ASSERT_TRUE(read_until(*pty, shown, "sleep 1;")) << shown;
  const pid_t ssh = ssh_child_for(host_id);
  ASSERT_GT(ssh, 0);
  ::kill(ssh, SIGKILL);
  ASSERT_TRUE(read_until(*pty, shown, "two-55")) << shown;
  EXPECT_NE(ssh_child_for(host_id), ssh);
  EXPECT_EQ(count_of(shown, "one-42"), 1u) << shown;
  EXPECT_EQ(count_of(shown, "two-55"), 1u) << shown;
  EXPECT_LT(shown.find("one-42"), shown.find("two-55"));

  pty->kill();
  char buffer[4096];
  while (pty->read(buffer, sizeof buffer) != 0) {
  }
  EXPECT_TRUE(pty->ended());
  close_entry_and_wait(*entry);
}

}  // namespace
}  // namespace vesk::desktop::remote
