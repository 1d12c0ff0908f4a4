// The host's hook hub against other users' peers, and the hooks no attachment took, kept by the
// terminal daemon.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "core/agents/hub_client.hpp"
#include "core/agents/hub_request.hpp"
#include "core/agents/tool_transport.hpp"
#include "core/agents/vesk_skill.hpp"
#include "core/agents/vesk_skill_texts.hpp"
#include "pty_daemon/client.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "server/agent_install.hpp"
#include "server/frame_io.hpp"
#include "server/host_hub.hpp"
#include "server/host_hub_test_support.hpp"
#include "server/managed_checkouts.hpp"
#include "server/stdio_session.hpp"
#include "testing/child_processes.hpp"
#include "testing/server_client.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
namespace msg = rpc::message;
using testing::ServerHome;
using namespace hub_test;

// ----- other users
// --------------------------------------------------------------------------------------------

constexpr uid_t kNobody = 65534;

// Runs `work` in a child process as the user nobody; its exit code (-1 when it did not exit).
// The child only makes system calls: everything it needs is prepared before the fork.
template <class Work>
pid_t fork_as_nobody(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(3);
    }
    // Set after the change of user, which clears it: the child ends with the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::_exit(work());
  }
  return pid;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

TEST(HostHubPeers, HubAndClientsRefuseAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ServerHome home;
  HubSession session(home);
  session.create_terminal("s1");
  session.attach(3, "s1");

  // The hub closes a connection of another user unanswered, even with the right token; the
  // socket and the folders above it are opened up here to show that the peer check holds on its
  // own.
  fs::permissions(session.socket, fs::perms::all, fs::perm_options::replace);
  for (fs::path folder = session.socket.parent_path(); folder != "/";
       folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  const std::string request = core::agents::hub_request_text(
      "/agent-hook", session.token,
      R"({"sessionId":"s1","harness":"claude","payload":"from nobody"})");
  const sockaddr_un hub_address = address_of(session.socket);
  const pid_t intruder = fork_as_nobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&hub_address), sizeof hub_address) != 0) {
      return 2;
    }
    [[maybe_unused]] const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char answer[64];
    return ::recv(fd, answer, sizeof answer, 0) > 0 ? 1 : 0;
  });
  EXPECT_EQ(exit_code_of(intruder), 0) << "1: answered, 2: could not connect";
  EXPECT_EQ(hub_status(session.socket, "/agent-hook", session.token,
                       R"({"sessionId":"s1","harness":"claude","payload":"from this user"})"),
            "HTTP/1.1 204 No Content");
  EXPECT_EQ(json::to_string(session.agent_event_on(3)),
            R"({"event":"agentHook","data":{"session":"s1","report":)"
            R"({"harness":"claude","payload":"from this user"}}})");

  // A client refuses a hub socket of another user.
  testing::TempDir temp;
  fs::permissions(temp.path(), fs::perms::all, fs::perm_options::replace);
  const fs::path fake_socket = temp / "hub.sock";
  const sockaddr_un fake_address = address_of(fake_socket);
  const std::string canned = core::agents::hub_answer(
      "200 OK", R"({"content":[{"type":"text","text":"from another user"}]})");
  const pid_t fake_hub = fork_as_nobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&fake_address), sizeof fake_address) != 0 ||
        ::listen(fd, 8) != 0) {
      return 2;
    }
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      [[maybe_unused]] const ssize_t sent =
          ::send(client, canned.data(), canned.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  });
  testing::EndsWithScope fake_hub_end(fake_hub);
  while (!fs::is_socket(fake_socket)) {
    ASSERT_EQ(::waitpid(fake_hub, nullptr, WNOHANG), 0) << "the fake hub did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Outcome refused =
      run_server({"--cli", "t"}, agent_env(home.home(), "s1", session.token, fake_socket));
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, kUnreachableText);
  fake_hub_end.end();

  // Images are not saved into a folder of another user that holds the name, but into a fresh
  // private folder beside it.
  const fs::path images = home.home() / "tmp" / "vesk-images";
  fs::create_directories(images);
  ASSERT_EQ(::chown(images.c_str(), kNobody, kNobody), 0);
  auto call = std::async(std::launch::async, [&] {
    return run_server({"--cli", "t"}, session.env("s1"));
  });
  const rpc::event::AgentTool tool = as_tool_call(session.agent_event_on(3));
  session.server.send(3, msg::AgentToolReply{tool.id, json::parse(R"({"content":[)"
                                                                  R"({"type":"image",)"
                                                                  R"("data":"AAAA"}]})")});
  const Outcome saved = call.get();
  EXPECT_EQ(saved.code, 0) << saved.err;
  const std::string prefix = "image saved: " + images.string() + "-";
  ASSERT_TRUE(saved.out.starts_with(prefix)) << saved.out;
  const fs::path image =
      saved.out.substr(std::string("image saved: ").size(),
                       saved.out.size() - std::string("image saved: ").size() - 1);
  EXPECT_EQ(image.parent_path().filename().string().size(),
            std::string("vesk-images-XXXXXX").size());
  EXPECT_EQ(testing::read_file(image), std::string(3, '\0'));
  EXPECT_EQ(fs::status(image.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(images));
  shut_down_daemon(home);
}

// ----- hooks the desktop did not take
// ---------------------------------------------------------------------------

TEST(HostHubDaemon, HooksNoAttachmentTookAreKeptByTheTerminalDaemon) {
  ServerHome home;
  HubSession session(home);
  session.create_terminal("s1");
  const fs::path daemon = home.home() / ".vesk-server" / "daemon" / "pty-v1";

  // A hook of a session without an attachment: the hub answers 404, the relay hands it over.
  Env env = session.env("s9");
  env["VESK_PTY_DAEMON_DIR"] = daemon.string();
  EXPECT_EQ(run_server({"--agent-hook", "claude", "Stop"}, env, "{}").out, "{}\n");
  std::vector<pty_daemon::PendingEvent> kept = pty_daemon::take_pending_events(daemon, "s9");
  for (pty_daemon::PendingEvent& event : kept) event.payload = stamp_as_n(event.payload);
  EXPECT_EQ(kept, (std::vector<pty_daemon::PendingEvent>{
                      {"claude", R"({"hook_event_name":"Stop","vesk_hook_order":N})"}}));

  // Reports still queued when an attachment ends go back to the daemon, in order: the desktop
  // grants no further credit, so once the channel's 32 are spent the rest stay behind.
  session.attach(3, "s1");
  constexpr int kHooks = 40;
  for (int i = 1; i <= kHooks; ++i) {
    ASSERT_EQ(
        hub_status(session.socket, "/agent-hook", session.token,
                   R"({"sessionId":"s1","harness":"codex","payload":)" + std::to_string(i) + "}"),
        "HTTP/1.1 204 No Content")
        << i;
  }
  std::vector<std::string> payloads;
  for (;;) {
    std::optional<rpc::Frame> frame = session.server.read();
    ASSERT_TRUE(frame);
    const auto& body = static_cast<const rpc::Message::variant&>(frame->body);
    if (std::holds_alternative<msg::StreamFailed>(body)) break;  // the credit ran out
    if (const auto* event = std::get_if<rpc::ServerEvent>(&body)) {
      const auto& alt = static_cast<const rpc::ServerEvent::variant&>(*event);
      if (const auto* hook = std::get_if<rpc::event::AgentHook>(&alt)) {
        payloads.push_back(json::to_string(hook->report.payload));
      }
    }
  }
  ASSERT_LT(payloads.size(), size_t(kHooks));
  while (payloads.size() < size_t(kHooks)) {
    for (const auto& kept : pty_daemon::take_pending_events(daemon, "s1")) {
      EXPECT_EQ(kept.harness, "codex");
      payloads.push_back(kept.payload);
    }
  }
  for (int i = 0; i < kHooks; ++i) EXPECT_EQ(payloads[i], std::to_string(i + 1));
  shut_down_daemon(home);
}

}  // namespace
}  // namespace vesk::server
