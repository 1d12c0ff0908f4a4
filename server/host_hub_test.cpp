// The host's hook hub and the session's bridge to the desktop: real `vesk-server --cli`,
// `--agent-hook` and `--agent-gate` runs reaching the hub socket of a session, `agentTool`,
// `agentHook` and `agentToolReply` on the attachments' channels, and the hook queue's bound.
#include "server/host_hub.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include "server/host_hub_test_support.hpp"
#include "server/managed_checkouts.hpp"
#include "server/stdio_session.hpp"
#include "testing/server_client.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
namespace msg = rpc::message;
using testing::ServerHome;
using namespace hub_test;

// ----- the bridge to the desktop
// ------------------------------------------------------------------------------

TEST(HostHubBridge, ToolCallsAndHooksTravelOverTheAttachmentsChannel) {
  ServerHome home;
  HubSession session(home);
  session.create_terminal("s1");
  session.attach(3, "s1");
  const Env env = session.env("s1");

  // A tool call: announced on channel 3; a reply on another channel is ignored.
  auto call = std::async(std::launch::async, [&] {
    return run_server({"--cli", "vesk_shot", R"({"a":1})"}, env);
  });
  const rpc::event::AgentTool tool = as_tool_call(session.agent_event_on(3));
  EXPECT_EQ(tool.session, "s1");
  EXPECT_EQ(tool.tool, "vesk_shot");
  EXPECT_EQ(json::to_string(tool.arguments), R"({"a":1})");
  session.server.send(5, msg::AgentToolReply{tool.id, json::parse(R"({"content":[]})")});
  session.server.send(
      3, msg::AgentToolReply{tool.id, json::parse(R"({"content":[{"type":"text","text":"hello"},)"
                                                  R"({"type":"image","data":"iVBORw0KGgo="}]})")});
  const Outcome answered = call.get();
  const fs::path images = home.home() / "tmp" / "vesk-images";
  ASSERT_EQ(answered.code, 0) << answered.err;
  ASSERT_TRUE(answered.out.starts_with("hello\nimage saved: " + images.string() + "/"))
      << answered.out;
  const fs::path image = answered.out.substr(answered.out.find(": ") + 2,
                                             answered.out.size() - answered.out.find(": ") - 3);
  EXPECT_EQ(testing::read_file(image), std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(mode_of(images), fs::perms::owner_all);
  EXPECT_EQ(mode_of(image), fs::perms::owner_read | fs::perms::owner_write);

  // A hook: the event name completes the payload; it goes out as agentHook.
  const Outcome hooked = run_server({"--agent-hook", "claude", "Stop"}, env, "{}");
  EXPECT_EQ(hooked.out, "{}\n");
  EXPECT_EQ(stamp_as_n(json::to_string(session.agent_event_on(3))),
            R"({"event":"agentHook","data":{"session":"s1","report":)"
            R"({"harness":"claude","payload":{"hook_event_name":"Stop","vesk_hook_order":N}}}})");

  // An error result goes to standard error with exit 1.
  call = std::async(std::launch::async, [&] { return run_server({"--cli", "t"}, env); });
  const rpc::event::AgentTool failing = as_tool_call(session.agent_event_on(3));
  EXPECT_EQ(json::to_string(failing.arguments), "{}");
  session.server.send(3, msg::AgentToolReply{failing.id, json::parse(R"({"isError":true,)"
                                                                     R"("content":[{"type":"text",)"
                                                                     R"("text":"no page"}]})")});
  const Outcome refused = call.get();
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "no page\n");

  // Detaching while a call waits answers it at once; afterwards the session is unknown.
  call = std::async(std::launch::async, [&] { return run_server({"--cli", "t"}, env); });
  as_tool_call(session.agent_event_on(3));
  session.server.send(3, msg::TerminalDetach{});
  const Outcome dropped = call.get();
  EXPECT_EQ(dropped.code, 1);
  EXPECT_EQ(dropped.err, std::string(kDesktopSilentText) + "\n");
  EXPECT_EQ(run_server({"--cli", "t"}, env).err, kForgottenText);
  shut_down_daemon(home);
}

TEST(HostHubBridge, ANewerAttachmentOfTheSessionTakesOver) {
  ServerHome home;
  HubSession session(home);
  session.create_terminal("s1");
  session.attach(3, "s1");
  session.server.send(7, msg::TerminalAttach{"s1", 0, 80, 24});
  while (session.hook_channel("s1") != 7) {
  }
  // The older attachment ending leaves the newer one's routes alone.
  session.server.send(3, msg::TerminalDetach{});
  auto call = std::async(std::launch::async, [&] {
    return run_server({"--cli", "t"}, session.env("s1"));
  });
  const rpc::event::AgentTool tool = as_tool_call(session.agent_event_on(7));
  session.server.send(7, msg::AgentToolReply{tool.id, json::parse(R"({"content":[]})")});
  EXPECT_EQ(call.get().code, 0);
  shut_down_daemon(home);
}

TEST(HostHubBridge, AToolCallNobodyAnswersGivesTheErrorResult) {
  testing::TempDir temp;
  int sink[2];
  ASSERT_EQ(::pipe2(sink, O_CLOEXEC), 0);
  auto output = std::make_shared<SessionOutput>(sink[1]);
  output->gates[4] = std::make_shared<CreditGate>();
  const auto hub = run_hook_listener(temp / "hub", output, std::chrono::milliseconds(300));
  ASSERT_TRUE(hub->running());
  const std::string call = R"({"sessionId":"s1","tool":"t","arguments":null})";
  const auto ask = [&] {
    core::agents::HubConnection connection(core::agents::HubEndpoint{hub->socket_path()},
                                           std::chrono::seconds(5));
    connection.set_read_limit(std::chrono::seconds(30));
    connection.write_all(core::agents::hub_request_text("/agent-tool", hub->token(), call));
    const std::string answer = connection.read_to_end(65536);
    return answer.substr(answer.find("\r\n\r\n") + 4);
  };
  const auto joined = hub->join("s1", 4);
  // The call goes out on channel 4; a reply on channel 5 does not end its wait.
  auto answer = std::async(std::launch::async, ask);
  FrameReader frames(sink[0]);
  const rpc::Frame frame = *frames.read_frame();
  EXPECT_EQ(frame.channel, 4u);
  const auto& event =
      std::get<rpc::ServerEvent>(static_cast<const rpc::Message::variant&>(frame.body));
  hub->take_tool_reply(5, as_tool_call(event).id, json::Value("wrong channel"));
  EXPECT_EQ(answer.get(), json::to_string(desktop_silent_result()));
  joined->leave();
  ::close(sink[0]);
  ::close(sink[1]);
}

// ----- the hook queue
// ------------------------------------------------------------------------------------------

TEST(HostHubQueue, ThirtyThreeUndrainedReportsOverflowAndEndTheAttachment) {
  testing::TempDir temp;
  int sink[2];
  ASSERT_EQ(::pipe2(sink, O_CLOEXEC | O_NONBLOCK), 0);
  SessionOutput output(sink[1]);
  output.gates[4] = std::make_shared<CreditGate>();
  HookQueue queue;
  const rpc::HookReport report{core::agents::HarnessId::Codex, json::Value(1)};
  for (size_t i = 0; i < HookQueue::kCapacity; ++i) ASSERT_TRUE(queue.offer(report)) << i;
  EXPECT_FALSE(queue.offer(report));  // no room within its wait: lost, the queue overflowed
  EXPECT_FALSE(queue.offer(report));
  EXPECT_FALSE(drain_hook_queue(queue, "s", 4, output));
  EXPECT_EQ(output.last_sent, 0u);

  // Drained reports leave in order; a report that cannot be sent goes back to the front.
  HookQueue second;
  for (int i = 0; i < 3; ++i) second.offer({core::agents::HarnessId::Claude, json::Value(i)});
  EXPECT_TRUE(drain_hook_queue(second, "s", 4, output));
  EXPECT_EQ(output.last_sent, 3u);
  second.offer({core::agents::HarnessId::Claude, json::Value(9)});
  EXPECT_FALSE(drain_hook_queue(second, "s", 5, output));  // no stream on channel 5
  const auto left = second.take_all();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].payload, json::Value(9));
  second.close();
  EXPECT_FALSE(second.offer(report));
  ::close(sink[0]);
  ::close(sink[1]);
}

// A report that waits for room in its session's full queue holds no other session's hook: that
// one is answered while the first still waits.
TEST(HostHubQueue, AReportWaitingForRoomHoldsNoOtherSessionsHook) {
  testing::TempDir temp;
  int sink[2];
  ASSERT_EQ(::pipe2(sink, O_CLOEXEC | O_NONBLOCK), 0);
  const auto hub = run_hook_listener(temp.path() / "hub", std::make_shared<SessionOutput>(sink[1]));
  ASSERT_TRUE(hub->running()) << hub->failure().value_or("");
  const auto full = hub->join("full", 3);
  const auto other = hub->join("other", 4);
  auto report = [&](const std::string& session) {
    return hub_status(hub->socket_path(), "/agent-hook", hub->token(),
                      R"({"sessionId":")" + session + R"(","harness":"claude","payload":{}})");
  };
  for (size_t i = 0; i < HookQueue::kCapacity; ++i)
    ASSERT_EQ(report("full"), "HTTP/1.1 204 No Content");
  auto waiting = std::async(std::launch::async, [&] { return report("full"); });
  // The waiting report is sent first, and waits 200 ms for room.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(report("other"), "HTTP/1.1 204 No Content");
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the other session's hook was answered only after the wait";
  EXPECT_EQ(waiting.get(), "HTTP/1.1 404 Not Found");
  ::close(sink[0]);
  ::close(sink[1]);
}

}  // namespace
}  // namespace vesk::server
