// Answering a bot's access requests through the commands, over real bot folders, a real thread
// store, a real team database and the fake engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "desktop/bots/conversations/channel_chat.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/events.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/events.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/bots/tools/access_request_commands.hpp"
#include "desktop/bots/tools/executor.hpp"
#include "desktop/bots/tools/project_grant.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/teams/team_commands.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;

constexpr std::string_view kThread = "0123456789abcdef0123456789abcdef";

ipc::CommandTable request_table() {
  ipc::CommandTable table;
  register_access_request_commands(table);
  return table;
}

// The registered projects: "One" with one main worktree, "Two" with two.
class Projects final : public worktrees::RegisteredRepos {
 public:
  std::vector<worktrees::ProjectEntry> list_projects() override {
    return {{"p1", "One"}, {"p2", "Two"}};
  }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(const std::string&) override {
    return std::string("not used");
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string& id) override {
    using List = std::vector<worktrees::WorktreePathEntry>;
    if (id == "p1") return List{{"/w/one-feature", false}, {"/w/one", true}};
    if (id == "p2") return List{{"/w/two-a", true}, {"/w/two-b", true}};
    return List{};
  }
};

AccessRequest asking(RequestKind kind, std::optional<std::string> repo = std::nullopt,
                     std::vector<std::string> items = {}) {
  AccessRequest request;
  request.kind = kind;
  request.repo_id = std::move(repo);
  request.items = std::move(items);
  return request;
}

class AccessRequests : public ::testing::Test {
 protected:
  AccessRequests() {
    testing::write_file(root() / "ana" / "bot.json", R"({"name": "Ana"})");
    testing::write_file(root() / "ana" / "INSTRUCTIONS.md", "Be brief.");
    create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
    replies(R"({"replies": [
      {"endsWith": "Retome a tarefa de onde parou.", "text": "On it."},
      {"endsWith": "diga isso a ela.", "text": "Understood, nothing changes."}]})");
    engine = std::make_shared<FakeBotEngine>(dir / "replies.json");
    chat = BotChat::create(root(), engine);
    chat->set_message_notifier([this](const std::string&, const ChatMessage& message) {
      std::lock_guard lock(mutex);
      delivered.push_back(message.text);
      changed.notify_all();
    });
    auto events = std::make_shared<ipc::EventRegistry>();
    teams::declare_team_events(*events);
    declare_conversation_events(*events);
    declare_bot_events(*events);
    harness.manage(events);
    harness.app().set_broadcast([this](std::string_view event, const core::json::Value&,
                                       const std::optional<std::string>&) {
      std::lock_guard lock(mutex);
      events_sent.emplace_back(event);
      return std::optional<std::string>();
    });
    harness.manage(chat);
    harness.manage(std::make_shared<BotsRoot>(root()));
    harness.manage(std::shared_ptr<worktrees::RegisteredRepos>(std::make_shared<Projects>()));
    harness.manage(
        std::shared_ptr<teams::TeamService>(std::shared_ptr<teams::TeamService>(), &db.service()));
  }
  ~AccessRequests() override { chat->shut_down(); }

  std::filesystem::path root() const { return dir / "bots"; }
  HeldFolder thread() const {
    return existing_thread_folder(open_bot_folder(root(), "ana"), kThread);
  }
  void replies(std::string_view json) { testing::write_file(dir / "replies.json", json); }
  // The request, posted outside any turn; its message id.
  std::string post(const AccessRequest& request) {
    return chat->post_access_request("ana", std::string(kThread), request, "May I?")->id;
  }
  std::string args(const std::string& message_id, std::string_view thread_id = kThread) {
    return R"({"id": "ana", "thread": ")" + std::string(thread_id) + R"(", "messageId": ")" +
           message_id + R"("})";
  }
  // Each message as "author text [state]".
  std::vector<std::string> conversation() {
    std::vector<std::string> lines;
    for (const ChatMessage& message : all_messages(thread())) {
      std::string line = std::string(author_name(message.author)) + " " + message.text;
      if (message.request) {
        line += message.request->state == AccessState::Pending    ? " [pending]"
                : message.request->state == AccessState::Approved ? " [approved]"
                                                                  : " [denied]";
      }
      lines.push_back(line);
    }
    return lines;
  }
  bool wait_delivered(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return delivered.size() >= count; });
  }
  size_t sent(std::string_view event) {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count(events_sent.begin(), events_sent.end(), event));
  }

  testing::TempDir dir;
  teams::testing::TeamDatabase db{{"ana"}};
  std::shared_ptr<FakeBotEngine> engine;
  std::shared_ptr<BotChat> chat;
  CommandHarness harness{request_table()};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> delivered;
  std::vector<std::string> events_sent;
};

TEST_F(AccessRequests, AnApprovedProjectPutsTheBotOnTheMainTeamAndItGoesOn) {
  const std::string id = post(asking(RequestKind::Project, "p1", {"One"}));
  expect_command_cases(
      harness,
      {
          {"approved", "bots_approve_access", args(id), true, R"({"ok":true,"text":"On it."})", ""},
          {"only once", "bots_approve_access", args(id), false,
           R"({"kind":"invalidBot","message":"there is no access request waiting for an answer with that id"})",
           ""},
      });
  EXPECT_EQ(db.rows("SELECT bot_id, worktree, kind, role FROM team_members"),
            "ana|/w/one|bot|Ana\n");
  EXPECT_EQ(read_bot_grants(root(), "ana"), (std::vector<Grant>{{"p1", "One"}}));
  EXPECT_EQ(conversation(), (std::vector<std::string>{"bot May I? [approved]", "bot On it."}));
  EXPECT_EQ(sent("team-changed"), 1u);
  EXPECT_EQ(sent("chat-message-added"), 1u);

  // The same project asked again: one grant, and a membership that went missing comes back.
  db.exec("DELETE FROM team_members");
  const std::string again = post(asking(RequestKind::Project, "p1", {"One"}));
  EXPECT_TRUE(harness.call("bots_approve_access", args(again)).ok);
  EXPECT_EQ(db.rows("SELECT bot_id, worktree FROM team_members"), "ana|/w/one\n");
  EXPECT_EQ(read_bot_grants(root(), "ana"), (std::vector<Grant>{{"p1", "One"}}));
}

TEST_F(AccessRequests, ARefusedApprovalLeavesTheRequestPendingAndChangesNothing) {
  const std::string gone = post(asking(RequestKind::Project, "p9", {"Nine"}));
  const std::string two_mains = post(asking(RequestKind::Project, "p2", {"Two"}));
  const std::string stale = post(asking(RequestKind::Workers, "p1", {"One"}));
  const std::string bad_pattern = post(asking(RequestKind::Commands, std::nullopt, {"sudo *"}));
  const std::string no_change = post(asking(RequestKind::Configuration));
  const auto refused = [](std::string_view message) {
    return R"({"kind":"invalidBot","message":")" + std::string(message) + R"("})";
  };
  const std::string waiting = "there is no access request waiting for an answer with that id";
  expect_command_cases(
      harness,
      {
          {"project gone", "bots_approve_access", args(gone), false,
           refused("that project is no longer registered in Vesk"), ""},
          {"two main worktrees", "bots_approve_access", args(two_mains), false,
           refused("could not update the bot's project team: the project does not have exactly one "
                   "registered main worktree"),
           ""},
          {"workers without the grant", "bots_approve_access", args(stale), false,
           refused("this old request cannot restore project access; ask for project access again"),
           ""},
          {"refused pattern", "bots_approve_access", args(bad_pattern), false, "", "invalidBot"},
          {"configuration without a change", "bots_approve_access", args(no_change), false,
           refused(waiting), ""},
          {"no such message", "bots_deny_access", args("nope"), false, refused(waiting), ""},
          {"no such thread", "bots_deny_access", args(gone, "fedcba9876543210fedcba9876543210"),
           false, refused("there is no thread with that id"), ""},
      });
  EXPECT_EQ(conversation(), std::vector<std::string>(5, "bot May I? [pending]"));
  EXPECT_EQ(db.rows("SELECT bot_id FROM team_members"), "");
  EXPECT_TRUE(read_bot_grants(root(), "ana").empty());
  EXPECT_TRUE(read_allowed_commands(root(), "ana").empty());
  EXPECT_EQ(sent("team-changed"), 0u);
}

TEST_F(AccessRequests, AnApprovedMcpServerProposalIsAddedToTheBotsList) {
  testing::write_file(root() / "ana" / "mcp.json",
                      R"({"mcpServers":{"web":{"url":"https://x.test/mcp"}}})");
  AccessRequest proposal = asking(RequestKind::Configuration);
  proposal.configuration =
      configuration_change::AddMcpCommand{"docs", "docs-server", {"--port", "1"}};
  const std::string added = post(proposal);
  proposal.configuration = configuration_change::AddMcpUrl{"web", "https://other.test/mcp"};
  const std::string taken = post(proposal);
  expect_command_cases(
      harness,
      {
          {"added", "bots_approve_access", args(added), true,
           R"({"ok":true,"text":"A pessoa aprovou a configuração. O servidor MCP docs foi )"
           R"(adicionado a este bot. Informe o resultado à pessoa."})",
           ""},
          {"a name in use", "bots_approve_access", args(taken), false,
           R"({"kind":"invalidBot","message":"the MCP servers are not valid: web: that name is )"
           R"(already in use"})",
           ""},
      });
  EXPECT_EQ(
      testing::read_file(root() / "ana" / "mcp.json"),
      "{\n  \"mcpServers\": {\n    \"web\": {\n      \"url\": \"https://x.test/mcp\"\n    },\n"
      "    \"docs\": {\n      \"type\": \"stdio\",\n      \"command\": \"docs-server\",\n      "
      "\"args\": [\n"
      "        \"--port\",\n        \"1\"\n      ]\n    }\n  }\n}");
}

TEST_F(AccessRequests, ADenialIsRecordedOnceAndTheBotHearsOnlyOfRefusedChanges) {
  const std::string commands = post(asking(RequestKind::Commands, std::nullopt, {"make *"}));
  ConfigurationChange change = configuration_change::UpdateInstructions{"Be kind."};
  AccessRequest configuration = asking(RequestKind::Configuration);
  configuration.configuration = change;
  const std::string config = post(configuration);
  expect_command_cases(
      harness, {
                   {"commands denied", "bots_deny_access", args(commands), true, "null", ""},
                   {"denied twice", "bots_deny_access", args(commands), false, "", "invalidBot"},
                   {"approving a denied one", "bots_approve_access", args(commands), false, "",
                    "invalidBot"},
                   {"configuration denied", "bots_deny_access", args(config), true, "null", ""},
               });
  ASSERT_TRUE(wait_delivered(1));
  EXPECT_EQ(delivered, (std::vector<std::string>{"Understood, nothing changes."}));
  EXPECT_EQ(conversation(), (std::vector<std::string>{"bot May I? [denied]", "bot May I? [denied]",
                                                      "bot Understood, nothing changes."}));
  EXPECT_TRUE(read_allowed_commands(root(), "ana").empty());
  EXPECT_EQ(read_bot_instructions(open_bot_folder(root(), "ana")), "Be brief.");
}

TEST_F(AccessRequests, ARequestOfTheReplyBeingWrittenWaitsForItsReply) {
  replies(R"({"replies": [
    {"endsWith": "go", "text": "a long answer that takes its time", "delayMs": 20000,
     "request": {"kind": "commands", "items": ["make *"]}},
    {"endsWith": "Retome a tarefa de onde parou.", "text": "Running make now."}]})");
  std::promise<std::string> posted;
  FakeEngineHooks hooks;
  hooks.request_raised = [&](const BotConversation& c, const AccessRequest& r,
                             const std::string& t) {
    posted.set_value(chat->post_access_request(c.bot, c.id, r, t)->id);
  };
  engine->set_hooks(hooks);
  auto turn = std::async(std::launch::async, [&] {
    return chat->submit_person_message("ana", std::string(kThread), {"q1", "go", std::nullopt},
                                       false, {});
  });
  const std::string id = posted.get_future().get();
  expect_command_cases(harness,
                       {
                           {"busy approve", "bots_approve_access", args(id), false, "", "botBusy"},
                           {"busy deny", "bots_deny_access", args(id), false, "", "botBusy"},
                       });
  EXPECT_EQ(conversation().back(), "bot a long answer that takes its time [pending]");
  ASSERT_TRUE(chat->request_stop("ana", std::string(kThread), std::nullopt));
  turn.get();
  expect_command_cases(harness, {
                                    {"approved after the reply", "bots_approve_access", args(id),
                                     true, R"({"ok":true,"text":"Running make now."})", ""},
                                });
  EXPECT_EQ(read_allowed_commands(root(), "ana"), (std::vector<std::string>{"make *"}));
  const std::vector<std::string> lines = conversation();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "bot a long answer that takes its time [approved]");
  EXPECT_EQ(lines[3], "bot Running make now.");
}

TEST_F(AccessRequests, AReviewIsNeverPostedWithoutAConnectionAndARefusalIsTold) {
  replies(
      R"({"replies": [{"endsWith": "without a new request.", "text": "I will not post it."}]})");
  AccessRequest review = asking(RequestKind::GithubReview);
  review.github_review = PreparedGitHubReview{"octo/repo", "g1", {}};
  const std::string approved = post(review);
  review.github_review->generation = "g2";
  const std::string refused = post(review);
  expect_command_cases(harness,
                       {
                           {"approved", "bots_approve_access", args(approved), true,
                            R"({"ok":false,"text":"Connected accounts are unavailable."})", ""},
                           {"refused", "bots_deny_access", args(refused), true, "null", ""},
                       });
  ASSERT_TRUE(wait_delivered(1));
  EXPECT_EQ(conversation(),
            (std::vector<std::string>{"bot May I? [approved]", "bot May I? [denied]",
                                      "error Connected accounts are unavailable.",
                                      "bot I will not post it."}));
  EXPECT_EQ(sent("team-changed"), 0u);
}

TEST_F(AccessRequests, AnApprovalWhileTheThreadAnswersWaitsInItsQueue) {
  const std::string id = post(asking(RequestKind::Commands, std::nullopt, {"make *"}));
  replies(R"({"replies": [
    {"endsWith": "slow", "text": "a long answer that takes its time", "delayMs": 20000,
     "tools": ["Read"]},
    {"endsWith": "Retome a tarefa de onde parou.", "text": "Running make now."}]})");
  std::promise<void> running;
  FakeEngineHooks hooks;
  hooks.tool_used = [&](const std::string&) { running.set_value(); };
  engine->set_hooks(hooks);
  auto turn = std::async(std::launch::async, [&] {
    return chat->submit_person_message("ana", std::string(kThread), {"q1", "slow", std::nullopt},
                                       false, {});
  });
  running.get_future().get();
  const std::string notice =
      "A pessoa liberou estes comandos para você: make *. Retome a tarefa de onde parou.";
  expect_command_cases(harness, {
                                    {"queued while busy", "bots_approve_access", args(id), true,
                                     R"({"ok":true,"text":")" + notice + R"("})", ""},
                                });
  EXPECT_EQ(read_allowed_commands(root(), "ana"), (std::vector<std::string>{"make *"}));
  ASSERT_TRUE(chat->request_stop("ana", std::string(kThread), std::nullopt));
  turn.get();
  // The thread's release starts its chat task, which delivers the notice.
  ASSERT_TRUE(wait_delivered(1));
  EXPECT_EQ(delivered, (std::vector<std::string>{"Running make now."}));
  const std::vector<std::string> lines = conversation();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "bot May I? [approved]");
  EXPECT_EQ(lines[1], "user slow");
  EXPECT_EQ(lines[3], "bot Running make now.");
}

TEST(ProjectGrant, AGrantThatCannotBeWrittenTakesItsNewMemberBack) {
  testing::TempDir dir;
  const std::filesystem::path root = dir / "bots";
  BotSettings ana;
  ana.name = "Ana";
  for (int i = 0; i < 4000; ++i) {
    ana.projects.push_back({"p" + std::to_string(i), std::string(200, 'x')});
  }
  testing::write_file(root / "ana" / "bot.json", bot_json_text(ana));
  testing::write_file(root / "ana" / "INSTRUCTIONS.md", "Be brief.");
  teams::testing::TeamDatabase db({"ana"});
  // Files may not grow past 640 KiB: the team store's few pages are written, the record is not.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 640 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(grant_project_access(root, "ana", {"new", "New"}, db.service(), "/w/new"), BotError);
  ::setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(db.rows("SELECT bot_id FROM team_members"), "");
  EXPECT_EQ(read_bot_grants(root, "ana").size(), 4000u);
}

// A bot answering in a channel asks there: the request is stored once in the channel under the
// bot's name and announced, the person answers it with the empty thread, the grant holds, and the
// bot goes on in the channel.
TEST_F(AccessRequests, ARequestAskedInAChannelIsAnsweredThereAndGrants) {
  const std::filesystem::path channels = dir / "channels";
  ASSERT_EQ(create_channel(channels, root(), NewChannel{"Room", {"ana"}}).id, "room");
  auto room = std::make_shared<ChannelChat>(channels, root(), [this] { return engine; });
  std::vector<std::string> announced;
  room->set_message_notifier([&](const std::string& channel, const ChatMessage& message) {
    announced.push_back(channel + " " + message.text);
  });
  harness.manage(room);
  const BotToolServices services{root(), nullptr, std::make_shared<Projects>(),
                                 chat,   nullptr, room};
  const auto ask = [&](std::string_view arguments) {
    const core::json::Value answer =
        dispatch_bot_tool(services, "bot:ana:ch-room", "bot_request", core::json::parse(arguments));
    return answer.get("content")->as_array()[0].get("text")->as_string();
  };
  EXPECT_EQ(ask(R"({"kind":"project","items":["One"],"reason":"Need the code"})"),
            "Pedi à pessoa: acessar One. Ela aprova no chat, e você retoma a tarefa depois da "
            "aprovação.");
  EXPECT_EQ(ask(R"({"kind":"project","items":["p1"],"reason":"Again"})"),
            "O pedido (acessar One) já está esperando a aprovação da pessoa.");
  EXPECT_EQ(ask(R"({"kind":"commands","items":["make *"],"reason":"Tests"})"),
            "Pedi à pessoa: rodar make *. Ela aprova no chat, e você retoma a tarefa depois da "
            "aprovação.");
  const std::vector<ChatMessage> asked = room->channel_conversation("room");
  ASSERT_EQ(asked.size(), 2u);
  for (const ChatMessage& message : asked) {
    EXPECT_EQ(message.speaker, "ana");
    EXPECT_EQ(message.request->state, AccessState::Pending);
  }
  EXPECT_EQ(announced, (std::vector<std::string>{"room Need the code", "room Tests"}));
  EXPECT_TRUE(conversation().empty());

  const std::string waiting =
      R"({"kind":"invalidBot","message":"there is no access request waiting for an answer with that id"})";
  const auto answer = [&](std::string_view bot, const ChatMessage& message) {
    return R"({"id": ")" + std::string(bot) + R"(", "thread": "", "messageId": ")" + message.id +
           R"("})";
  };
  expect_command_cases(
      harness,
      {
          {"another bot's request", "bots_approve_access", answer("bo", asked[0]), false, waiting,
           ""},
          {"approved", "bots_approve_access", answer("ana", asked[0]), true,
           R"({"ok":true,"text":"On it."})", ""},
          {"only once", "bots_approve_access", answer("ana", asked[0]), false, waiting, ""},
          {"denied", "bots_deny_access", answer("ana", asked[1]), true, "null", ""},
      });
  EXPECT_EQ(read_bot_grants(root(), "ana"), (std::vector<Grant>{{"p1", "One"}}));
  EXPECT_EQ(db.rows("SELECT bot_id, worktree FROM team_members"), "ana|/w/one\n");
  EXPECT_TRUE(read_allowed_commands(root(), "ana").empty());
  const std::vector<ChatMessage> answered = room->channel_conversation("room");
  ASSERT_EQ(answered.size(), 3u);
  EXPECT_EQ(answered[0].request->state, AccessState::Approved);
  EXPECT_EQ(answered[1].request->state, AccessState::Denied);
  EXPECT_EQ(answered[2].speaker, "ana");
  EXPECT_EQ(answered[2].text, "On it.");
  EXPECT_EQ(sent("team-changed"), 1u);
}

}  // namespace
}  // namespace vesk::desktop::bots
