// The approval commands through the dispatcher over a real bot folder, and the gate as the
// program wires it: behind the hook hub's /agent-gate route, telling the screens of changes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/agents/hook_hub.hpp"
#include "core/agents/testing/loopback_server.hpp"
#include "core/json/bindings.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/mcp/approval_commands.hpp"
#include "desktop/bots/mcp/approval_records.hpp"
#include "desktop/bots/mcp/approval_rules_store.hpp"
#include "desktop/bots/mcp/gate.hpp"
#include "desktop/bots/mcp/gate_startup.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/bots/tools/startup.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using core::agent_forms::RuleMode;
using ipc::testing::CommandHarness;

constexpr const char* kTurn = "bot:ana:0123456789abcdef0123456789abcdef";

ipc::CommandTable gate_table() {
  ipc::CommandTable table;
  register_mcp_gate_commands(table);
  return table;
}

std::string gate_request(const std::string& token, const std::string& body) {
  return "POST /agent-gate HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vesk-Token: " + token +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class McpApprovalCommands : public ::testing::Test {
 protected:
  McpApprovalCommands() {
    vesk::testing::write_file(root() / "ana" / "bot.json", R"({"name": "Ana"})");
    vesk::testing::write_file(
        root() / "ana" / "mcp.json",
        R"({"mcpServers":{"fs":{"command":"npx","args":["server-filesystem"]},"web":{"url":"https://x.test/mcp"}}})");
    create_thread_folder(open_bot_folder(root(), "ana"), "0123456789abcdef0123456789abcdef", "");
    vesk::testing::write_file(dir / "replies.json",
                              R"({"replies":[{"endsWith":"vale uma vez. Se a chamada abrir uma )"
                              R"(proposta de configuração, ela ainda pede a aprovação da pessoa )"
                              R"(no próprio cartão.","text":"Done again."}]})");
    chat = BotChat::create(root(), std::make_shared<FakeBotEngine>(dir / "replies.json"));
    chat->set_message_notifier([this](const std::string&, const ChatMessage& message) {
      std::lock_guard lock(mutex);
      delivered.push_back(message.text);
      changed.notify_all();
    });
    auto events = std::make_shared<ipc::EventRegistry>();
    declare_mcp_gate_events(*events);
    harness.manage(events);
    harness.app().set_broadcast([this](std::string_view event, const json::Value& payload,
                                       const std::optional<std::string>&) {
      std::lock_guard lock(mutex);
      events_sent.push_back(std::string(event) + " " + json::to_string(payload));
      return std::optional<std::string>();
    });
    hub->shared = std::make_shared<core::agents::HubState>("tok");
    harness.manage(hub);
    harness.manage(chat);
    harness.manage(std::make_shared<BotsRoot>(root()));
    start_mcp_gate(harness.app(), dir.path());
    gate = harness.app().states().get<McpGate>();
    server = core::agents::testing::serve_hub(hub->shared);
    hub->shared->register_session(kTurn,
                                  [](core::agents::HarnessId, const json::Value&) { return true; });
    gate->register_turn(
        kTurn,
        {{"fs", TurnServer{RuleMode::All, {}, std::string(64, 'e'), "npx server-filesystem"}}});
  }
  ~McpApprovalCommands() override { chat->shut_down(); }

  std::filesystem::path root() const { return dir / "bots"; }
  // The body of the hub's answer to one gate request of the turn.
  std::string ask(const std::string& payload) {
    const std::string answer = core::agents::testing::exchange(
        server->port(),
        {gate_request("tok", R"({"sessionId":")" + std::string(kTurn) +
                                 R"(","harness":"claude","payload":)" + payload + "}")});
    return answer.substr(answer.find("\r\n\r\n") + 4);
  }
  ipc::Reply call(const std::string& command, const std::string& args,
                  const std::string& window = "main") {
    ipc::CallContext context;
    context.window = window;
    return harness.call(command, args, context);
  }
  std::string pending_json() {
    return json::to_string(
        call(
            "bots_mcp_pending",
            R"({"bot":"ana","conversation":{"kind":"thread","id":"0123456789abcdef0123456789abcdef"}})")
            .value);
  }
  std::string answer(const std::string& id, const std::string& decision,
                     const std::string& conversation =
                         R"({"kind":"thread","id":"0123456789abcdef0123456789abcdef"})") {
    const ipc::Reply reply =
        call("bots_mcp_answer", R"({"answer":{"bot":"ana","conversation":)" + conversation +
                                    R"(,"id":")" + id + R"(","decision":")" + decision + R"("}})");
    return (reply.ok ? "ok " : "") + json::to_string(reply.value);
  }

  vesk::testing::TempDir dir;
  std::shared_ptr<BotChat> chat;
  std::shared_ptr<core::agents::Hub> hub = std::make_shared<core::agents::Hub>();
  CommandHarness harness{gate_table()};
  std::shared_ptr<McpGate> gate;
  std::unique_ptr<core::agents::testing::LoopbackServer> server;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> delivered;
  std::vector<std::string> events_sent;
};

constexpr const char* kWrite =
    R"({"tool_name":"mcp__fs__write_file","tool_input":{"path":"/tmp/a","content":"x"}})";

TEST_F(McpApprovalCommands, AHeldCallIsShownRejectedThenApprovedAndRunsOnce) {
  const std::string held =
      std::string(R"({"allow":false,"reason":")") + std::string(kGateHeld) + "\"}";
  EXPECT_EQ(ask(kWrite), held);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(
        events_sent,
        (std::vector<std::string>{
            R"(mcp-approvals-changed {"bot":"ana","conversation":{"kind":"thread","id":"0123456789abcdef0123456789abcdef"}})"}));
  }
  const auto views = json::parse(pending_json());
  ASSERT_TRUE(views.is_array()) << pending_json();
  ASSERT_EQ(views.as_array().size(), 1u);
  const json::Value& view = views.as_array()[0];
  const std::string id = view.get("id")->as_string();
  EXPECT_EQ(
      json::to_string(view),
      R"({"id":")" + id +
          R"(","server":"fs","tool":"write_file","target":"npx server-filesystem",)"
          R"("fingerprint":"eeeeeeeeeeee","argumentsText":"{\n  \"path\": \"/tmp/a\",\n  \"content\": \"x\"\n}"})");

  EXPECT_EQ(answer(id, "reject"), "ok null");
  EXPECT_EQ(pending_json(), "[]");
  EXPECT_EQ(
      answer(id, "reject"),
      R"({"kind":"invalidBot","message":"there is no approval waiting with that id in this conversation"})");
  EXPECT_EQ(ask(kWrite), held);

  EXPECT_EQ(answer(id, "approve", R"({"kind":"thread","id":"t2"})"),
            R"({"kind":"invalidBot","message":"there is no thread with that id"})");
  EXPECT_EQ(
      answer(id, "approve", R"({"kind":"channel","id":"t1"})"),
      R"({"kind":"invalidBot","message":"there is no approval waiting with that id in this conversation"})");
  EXPECT_EQ(answer(id, "approve"), "ok null");
  {
    // The bot is told to make the call again, as its next message.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered.front(), "Done again.");
  }
  EXPECT_EQ(
      ask(R"({"tool_name":"mcp__fs__write_file","tool_input":{"content":"x","path":"/tmp/a"}})"),
      std::string(R"({"allow":true,"reason":")") + std::string(kGateApproved) + "\"}");
  EXPECT_EQ(ask(kWrite), held);
}

TEST_F(McpApprovalCommands, RulesListTheBotsServersAndSetOneAtATime) {
  // The rules follow the server listing, sorted by name, whatever the file's order.
  vesk::testing::write_file(
      root() / "ana" / "mcp.json",
      R"({"mcpServers":{"web":{"url":"https://x.test/mcp"},"fs":{"command":"npx"}}})");
  const std::string none =
      R"([{"server":"fs","mode":"none","tools":[]},{"server":"web","mode":"none","tools":[]}])";
  EXPECT_EQ(json::to_string(call("bots_mcp_rules", R"({"bot":"ana"})").value), none);
  struct Case {
    std::string args;
    std::string answer;
  };
  const auto set = [](const std::string& rest) { return R"({"bot":"ana",)" + rest + "}"; };
  const std::string invalid = R"({"kind":"invalidBot","message":"the approval rule is not valid: )";
  const Case cases[] = {
      {set(R"("server":"web","mode":"tools","tools":["fetch","Fetch","fetch"])"),
       R"([{"server":"fs","mode":"none","tools":[]},{"server":"web","mode":"tools","tools":["Fetch","fetch"]}])"},
      {set(R"("server":"fs","mode":"all","tools":["ignored"])"),
       R"([{"server":"fs","mode":"all","tools":[]},{"server":"web","mode":"tools","tools":["Fetch","fetch"]}])"},
      {set(R"("server":"web","mode":"tools","tools":[])"),
       invalid + R"(a tool rule names at least one tool"})"},
      {set(R"("server":"web","mode":"tools","tools":["ok","has space"])"),
       invalid +
           R"(\"has space\" is not a tool name: use letters, digits, dashes, underscores and dots, up to 128 characters"})"},
      {set(R"("server":"gone","mode":"all","tools":[])"),
       R"({"kind":"invalidBot","message":"the bot has no MCP server with that name"})"},
      {R"({"bot":"nobody","server":"fs","mode":"all","tools":[]})",
       R"({"kind":"invalidBot","message":"there is no bot with that id"})"},
      {set(R"("server":"web","mode":"none","tools":[])"),
       R"([{"server":"fs","mode":"all","tools":[]},{"server":"web","mode":"none","tools":[]}])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_string(call("bots_mcp_set_rule", c.args).value), c.answer) << c.args;
  }
  EXPECT_EQ(vesk::testing::read_file(dir / "mcp-approvals.json"), R"({"ana":{"fs":"all"}})");
  std::string many;
  for (int i = 0; i < 65; ++i) many += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
  EXPECT_EQ(json::to_string(call("bots_mcp_set_rule",
                                 set(R"("server":"web","mode":"tools","tools":[)" + many + "]"))
                                .value),
            invalid + R"(a tool rule names at most 64 tools"})");

  vesk::testing::write_file(dir / "mcp-approvals.json", "{damaged");
  EXPECT_EQ(
      json::to_string(call("bots_mcp_rules", R"({"bot":"ana"})").value),
      invalid +
          R"(the approval rules file cannot be read, so the rules cannot be changed until it is fixed or removed"})");
}

TEST_F(McpApprovalCommands, OnlyTheMainWindowManagesThem) {
  const std::string refused =
      R"({"kind":"changeRefused","message":"Open the bot in Vesk to manage its MCP servers."})";
  const std::pair<const char*, const char*> calls[] = {
      {"bots_mcp_pending",
       R"({"bot":"nobody","conversation":{"kind":"thread","id":"0123456789abcdef0123456789abcdef"}})"},
      {"bots_mcp_answer",
       R"({"answer":{"bot":"nobody","conversation":{"kind":"thread","id":"0123456789abcdef0123456789abcdef"},"id":"x","decision":"approve"}})"},
      {"bots_mcp_rules", R"({"bot":"nobody"})"},
      {"bots_mcp_set_rule", R"({"bot":"nobody","server":"fs","mode":"all","tools":[]})"},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(json::to_string(call(command, args, "preview").value), refused) << command;
  }
}

// A turn key names a conversation only in the work-origin form; any other key tells no screen.
TEST(McpApprovalTypes, TurnKeysNameTheirConversation) {
  const auto of = [](std::string_view key) {
    const auto changed = conversation_of_turn_key(key);
    return changed ? json::to_string(*changed) : std::string("none");
  };
  EXPECT_EQ(of("bot:ana:t1"), R"({"bot":"ana","conversation":{"kind":"thread","id":"t1"}})");
  EXPECT_EQ(of("bot:ana:ch-c1"), R"({"bot":"ana","conversation":{"kind":"channel","id":"c1"}})");
  for (const char* key : {"bot:ana:ch-", "bot:ana:t1:x", "bot::t1", "bot:ana:", "ana:t1"}) {
    EXPECT_EQ(of(key), "none") << key;
  }
}

// The screens' types are registered in the modules of the approval commands and of the MCP
// commands.
TEST(McpApprovalTypes, AreRegisteredInTheirModules) {
  json::TypeCollection types;
  types.ref<RuleMode>();
  types.ref<ConversationKind>();
  types.ref<ApprovalDecision>();
  types.ref<ConversationRef>();
  types.ref<ServerRule>();
  types.ref<PendingView>();
  types.ref<McpAnswer>();
  types.ref<McpApprovalsChanged>();
  for (const char* path : {"vesk_ide_lib::bots::mcp_approval_commands::RuleMode",
                           "vesk_ide_lib::bots::mcp_approval_commands::ConversationKind",
                           "vesk_ide_lib::bots::mcp_approval_commands::ApprovalDecision",
                           "vesk_ide_lib::bots::mcp_approval_commands::ConversationRef",
                           "vesk_ide_lib::bots::mcp_approval_commands::ServerRule",
                           "vesk_ide_lib::bots::mcp_approval_commands::PendingView",
                           "vesk_ide_lib::bots::mcp_commands::McpAnswer",
                           "vesk_ide_lib::bots::mcp_commands::McpApprovalsChanged"}) {
    EXPECT_NE(types.find(path), nullptr) << path;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

TEST_F(McpApprovalCommands, AnApprovedConfigurationCallBecomesAProposalAndNeverRuns) {
  harness.manage(held_configuration(chat, std::filesystem::path("/opt/vesk/vesk_ide")));
  gate->register_turn(
      kTurn, {{"vesk-actions",
               TurnServer{RuleMode::All, {}, std::string(64, 'a'), "Vesk team and bot actions"}}});
  const std::string change =
      R"({"reason":"r","change":{"operation":"updateInstructions","instructions":"Seja curta."}})";
  const auto bash = [](const std::string& command) {
    return json::to_string(json::Value(
        json::Object{{"tool_name", "Bash"}, {"tool_input", json::Object{{"command", command}}}}));
  };
  const auto held_id = [&] {
    const json::Value pending = json::parse(pending_json());
    return pending.as_array().back().get("id")->as_string();
  };
  const auto proposals = [&] {
    size_t count = 0;
    for (const ChatMessage& message : all_messages(existing_thread_folder(
             open_bot_folder(root(), "ana"), "0123456789abcdef0123456789abcdef"))) {
      if (message.request && message.request->kind == RequestKind::Configuration) ++count;
    }
    return count;
  };

  // Through the program's command line, as a Claude turn runs it.
  ask(bash("\"/opt/vesk/vesk_ide\" --cli bot_configure '" + change + "'"));
  EXPECT_EQ(answer(held_id(), "approve"), "ok null");
  EXPECT_EQ(pending_json(), "[]");
  EXPECT_EQ(proposals(), 1u);

  // Its argument is not JSON: the held call is gone, and the bot's own refusal says why.
  ask(bash("/opt/vesk/vesk_ide --cli bot_configure '{broken'"));
  const std::string refused = answer(held_id(), "approve");
  EXPECT_NE(refused.find(R"("kind":"invalidBot")"), std::string::npos) << refused;
  EXPECT_NE(refused.find("the configuration request is invalid: Configuração inválida. Informe "
                         "change.operation"),
            std::string::npos)
      << refused;
  EXPECT_EQ(pending_json(), "[]");

  // As a ChatGPT turn's function call of the program's own server.
  ask(json::to_string(json::Value(json::Object{
      {"tool_name", "mcp__vesk-actions__bot_configure"},
      {"tool_input", json::parse(R"({"reason":"r","change":{"operation":"addMcpUrl","name":"docs",)"
                                 R"("url":"https://mcp.example.com/mcp"}})")}})));
  EXPECT_EQ(answer(held_id(), "approve"), "ok null");
  EXPECT_EQ(proposals(), 2u);
  {
    // No reply carries a proposal posted between turns: each reaches the screen at once.
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "r"), 2);
  }

  // Another shell command is an ordinary approval: the bot is told to run it again.
  ask(bash("ls"));
  EXPECT_EQ(answer(held_id(), "approve"), "ok null");
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] {
    return std::find(delivered.begin(), delivered.end(), "Done again.") != delivered.end();
  }));
  EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "Done again."), 1);
}

}  // namespace
}  // namespace vesk::desktop::bots
