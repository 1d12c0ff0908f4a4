// The bot tool executor on a real bots root: who may call, the exact-name table, the channel
// refusals that come before any argument, the stand-ins, and the self, memory and command tools
// (the commands on real pseudo-terminals).
#include "desktop/bots/tools/executor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/home/image.hpp"
#include "desktop/bots/home/png_testing.hpp"
#include "desktop/bots/registry/execution_policy.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/processes.hpp"
#include "desktop/bots/registry/quiet_terminal_sink.hpp"
#include "desktop/bots/registry/terminal_command_host.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json::Object;
using json::Value;

// The registered projects as the workspace service would list them.
class FixedRepos : public worktrees::RegisteredRepos {
 public:
  std::vector<worktrees::ProjectEntry> projects;
  std::vector<worktrees::WorktreeInfo> worktrees;
  std::vector<worktrees::ProjectEntry> list_projects() override { return projects; }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(
      const std::string& id) override {
    if (id == "p1") return worktrees;
    return std::string("could not list the worktrees");
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string&) override {
    return std::vector<worktrees::WorktreePathEntry>{};
  }
};

struct Answer {
  std::string text;
  bool error = false;
  bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.error ? "error: " : "ok: ") << a.text;
}

class BotToolExecutor : public ::testing::Test {
 protected:
  BotToolExecutor() {
    vesk::testing::write_file(root() / "ana" / "bot.json",
                              R"({"name":"Ana","color":"sky","provider":"claude",)"
                              R"("commands":["echo *","sleep *"],)"
                              R"("projects":[{"id":"p1","name":"Web"}]})");
    vesk::testing::write_file(root() / "ana" / "INSTRUCTIONS.md", "Seja breve.");
    vesk::testing::write_file(root() / "bo" / "bot.json",
                              R"({"name":"Bo","commands":["sleep *"]})");
    vesk::testing::write_file(root() / "bo" / "INSTRUCTIONS.md", "");
  }
  ~BotToolExecutor() override {
    if (services_.processes) {
      for (const char* bot : {"ana", "bo"}) services_.processes->stop_bot_commands(bot);
    }
  }

  std::filesystem::path root() const { return home_.path() / "bots"; }

  void with_processes() {
    terminals_ = std::make_shared<terminal::TerminalManager>(
        [] {
          return terminal::ShellCommand{"/bin/sh", {}};
        },
        std::make_shared<QuietSink>(), nullptr);
    services_.processes =
        BotProcesses::create(root(), std::make_shared<TerminalCommandHost>(terminals_), 20ms);
    for (const char* bot : {"ana", "bo"}) {
      write_execution_mode(root(), bot, ExecutionMode::Legacy);
    }
  }

  Answer call_with(const std::string& origin, const std::string& tool, const Value& arguments) {
    const Value result = dispatch_bot_tool(services_, origin, tool, arguments);
    EXPECT_EQ(result.as_object().size(), 2u);
    EXPECT_EQ(result.get("content")->as_array().size(), 1u);
    return {result.get("content")->as_array()[0].get("text")->as_string(),
            result.get("isError")->as_bool()};
  }
  Answer call(const std::string& origin, const std::string& tool, std::string_view arguments) {
    return call_with(origin, tool, json::parse(arguments));
  }

  vesk::testing::TempDir home_;
  BotToolServices services_{root(), nullptr};
  std::shared_ptr<terminal::TerminalManager> terminals_;
};

TEST_F(BotToolExecutor, RefusalsComeInOrder) {
  struct Case {
    const char* origin;
    const char* tool;
    const char* arguments;
    Answer answer;
  };
  const Case cases[] = {
      {"agent-7", "no_such_tool", "{}", {"Só um bot pode usar esta ferramenta.", true}},
      {"bot:ana", "bot_read_self", "{}", {"Só um bot pode usar esta ferramenta.", true}},
      {"bot:ana:t1",
       "bot_trigger_event",
       "{}",
       {"A ferramenta bot_trigger_event não existe para bots.", true}},
      {"bot:ana:t1",
       "BOT_READ_SELF",
       "{}",
       {"A ferramenta BOT_READ_SELF não existe para bots.", true}},
      {"bot:ana:ch-c1",
       "bot_attach_image",
       "[1]",
       {"Imagens só podem ser anexadas no chat direto.", true}},
      {"bot:ana:ch-c1",
       "bot_adjust_self",
       "{}",
       {"Ajustes pessoais só podem ser feitos no chat direto.", true}},
      {"bot:ana:ch-c1",
       "bot_ui_catalog",
       "{}",
       {"O catálogo de UI pertence ao chat direto.", true}},
      // The handler itself refuses a channel, before the bot's folder: also for no bot at all.
      {"bot:gone:ch-c1",
       "bot_read_self",
       "{}",
       {"Configurações pessoais só podem ser lidas no chat direto.", true}},
      {"bot:ana:t1",
       "bot_ui_catalog",
       R"({"query":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})",
       {"A busca do catálogo aceita até 100 caracteres.", true}},
      {"bot:gone:t1", "bot_read_self", "{}", {"there is no bot with that id", true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.origin, c.tool, c.arguments), c.answer) << c.origin << " " << c.tool;
  }
  for (const char* tool : {"bot_connector_list", "bot_connector_read",
                           "bot_github_read_pull_request", "bot_github_prepare_review"}) {
    EXPECT_EQ(call("bot:ana:ch-c1", tool, "{}"),
              (Answer{"Connected accounts are available only in direct bot chats.", true}));
    EXPECT_EQ(call("bot:ana:t1", tool, "\"not arguments\""),
              (Answer{"Connected accounts are unavailable.", true}));
  }
}

TEST_F(BotToolExecutor, ReadSelfShowsSettingsWithoutSecrets) {
  EXPECT_EQ(call("bot:ana:t1", "bot_read_self", "{}"),
            (Answer{R"({"profile":{"name":"Ana","title":null,"color":"sky","provider":"claude",)"
                    R"("model":null,"teamLabel":null},"instructions":"Seja breve.",)"
                    R"("approvalMode":"ask","projects":[{"id":"p1","name":"Web"}],)"
                    R"("defaultProjectId":null,"commands":["echo *","sleep *"],"skills":[],)"
                    R"("mcpServers":[]})",
                    false}));
  vesk::testing::write_file(root() / "bo" / "bot.json", "{not json");
  const Answer broken = call("bot:bo:t1", "bot_read_self", "{}");
  EXPECT_TRUE(broken.error);
  EXPECT_FALSE(broken.text.empty());
  // A file that cannot be read is answered with the system's message alone: no local path.
  fs::remove(root() / "ana" / "INSTRUCTIONS.md");
  EXPECT_EQ(call("bot:ana:t1", "bot_read_self", "{}"), (Answer{"No such file or directory", true}));
  fs::create_hard_link(root() / "ana" / "bot.json", home_.path() / "second-link");
  services_.repos = std::make_shared<FixedRepos>();
  EXPECT_EQ(call("bot:ana:t1", "bot_list_workspaces", "{}"),
            (Answer{"the file has more than one hard link", true}));
}

TEST_F(BotToolExecutor, MemoryToolsWorkInBothConversationsAndAnswerTheirSentences) {
  EXPECT_EQ(call("bot:ana:ch-c1", "bot_memory_update", R"({"add":"   "})"),
            (Answer{"Informe add (uma nota para guardar) ou remove (um trecho da nota a apagar).",
                    true}));
  EXPECT_EQ(call("bot:ana:ch-c1", "bot_memory_update", R"({"add":"Prefere café sem açúcar"})"),
            (Answer{"Anotei.", false}));
  EXPECT_EQ(call("bot:ana:t1", "bot_memory_update", R"({"remove":"café","add":"Prefere chá"})"),
            (Answer{"Apaguei 1 nota(s) que citavam \"café\". Anotei.", false}));
  // A failing removal stops the call: the note of the same call is not stored.
  const Answer short_fragment =
      call("bot:ana:t1", "bot_memory_update", R"({"remove":"ch","add":"Mora em Lisboa"})");
  EXPECT_EQ(short_fragment.text.rfind("the memory note is not valid: ", 0), 0u) << short_fragment;
  EXPECT_TRUE(short_fragment.error);
  const std::string memory = vesk::testing::read_file(root() / "ana" / "MEMORY.md");
  EXPECT_NE(memory.find("Prefere chá"), std::string::npos);
  EXPECT_EQ(memory.find("café"), std::string::npos);
  EXPECT_EQ(memory.find("Lisboa"), std::string::npos);

  EXPECT_EQ(call("bot:ana:t1", "bot_memory_topic", R"({"add":"x"})"),
            (Answer{"Informe o tópico com o campo topic.", true}));
  EXPECT_EQ(call("bot:ana:t1", "bot_memory_topic",
                 R"({"topic":" viagem-lisboa ","add":"Voo às 9h","write":"tudo novo"})"),
            (Answer{"Anotei no tópico viagem-lisboa.", false}));
  const Answer read = call("bot:ana:t1", "bot_memory_topic", R"({"topic":"viagem-lisboa"})");
  EXPECT_NE(read.text.find("Voo às 9h"), std::string::npos) << read;
  EXPECT_EQ(read.text.find("tudo novo"), std::string::npos) << read;
  // A rewrite keeps the text's blanks at both ends; masking stores it with no final line break.
  EXPECT_EQ(call("bot:ana:t1", "bot_memory_topic",
                 R"({"topic":"viagem-lisboa","write":"  Novo\n\tplano  \n"})"),
            (Answer{"Reescrevi o tópico viagem-lisboa.", false}));
  EXPECT_EQ(call("bot:ana:t1", "bot_memory_topic", R"({"topic":"viagem-lisboa"})").text,
            "  Novo\n\tplano  ");
  EXPECT_TRUE(call("bot:ana:t1", "bot_memory_topic", R"({"topic":"Viagem Lisboa"})").error);
}

TEST_F(BotToolExecutor, CommandToolsOnRealProcesses) {
  EXPECT_EQ(call("bot:ana:t1", "bot_commands_status", "{}"),
            (Answer{"Os comandos de bots não estão disponíveis.", true}));
  with_processes();
  EXPECT_EQ(call("bot:ana:t1", "bot_commands_status", "{}"),
            (Answer{"Você não iniciou nenhum comando.", false}));
  EXPECT_EQ(call("bot:ana:t1", "bot_start_command", R"({"command":5})"),
            (Answer{"Informe o comando com o campo command.", true}));
  EXPECT_EQ(call("bot:ana:t1", "bot_start_command", R"({"command":"echo a | sh"})").text,
            "O comando tem algo que um shell leria como outro comando (; & | < > $ ` ( ) { } \\ !)"
            " ou uma quebra de linha. Use só o programa e os argumentos.");

  const Answer echo = call("bot:ana:t1", "bot_start_command", R"({"command":"  echo pronto  "})");
  ASSERT_FALSE(echo.error) << echo;
  const std::string prefix = "Iniciei \"echo pronto\". Id: ";
  ASSERT_EQ(echo.text.rfind(prefix, 0), 0u) << echo;
  const std::string id = echo.text.substr(prefix.size(), echo.text.find(". Ele") - prefix.size());
  EXPECT_EQ(echo.text.substr(prefix.size() + id.size()),
            ". Ele continua rodando depois da sua resposta. Use bot_commands_status para ver a "
            "saída e bot_stop_command para parar.");
  EXPECT_TRUE(vesk::testing::eventually([&] {
    return call("bot:ana:t1", "bot_commands_status", "{}").text ==
           "- echo pronto (id: " + id + ", terminou)\npronto";
  })) << call("bot:ana:t1", "bot_commands_status", "{}");

  // Five running, then a sixth is refused; another bot cannot stop one of them.
  std::string sleeper;
  for (int i = 0; i < 5; ++i) {
    const Answer started = call("bot:ana:ch-c1", "bot_start_command", R"({"command":"sleep 30"})");
    ASSERT_FALSE(started.error) << started;
    sleeper = started.text.substr(std::string("Iniciei \"sleep 30\". Id: ").size());
    sleeper = sleeper.substr(0, sleeper.find(". Ele"));
  }
  EXPECT_EQ(call("bot:ana:t1", "bot_start_command", R"({"command":"sleep 1"})"),
            (Answer{"Você já tem 5 comandos rodando. Pare algum com bot_stop_command.", true}));
  EXPECT_EQ(
      call_with("bot:bo:t1", "bot_stop_command", Object{{"id", sleeper}}),
      (Answer{"that command pattern is not allowed: the bot did not start that command", true}));
  EXPECT_EQ(call("bot:ana:t1", "bot_stop_command", R"({"id":7})"),
            (Answer{"Informe o id do comando com o campo id.", true}));
  EXPECT_EQ(call_with("bot:ana:t1", "bot_stop_command", Object{{"id", sleeper}}),
            (Answer{"Parei o comando.", false}));

  write_execution_mode(root(), "bo", ExecutionMode::Worktree);
  EXPECT_EQ(call("bot:bo:t1", "bot_start_command", "{}"),
            (Answer{"Worktree only does not run legacy background commands. Use "
                    "vesk_task_command for isolated commands in a current task.",
                    true}));
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

TEST_F(BotToolExecutor, ListWorkspacesShowsAccessDefaultAndWorktrees) {
  auto repos = std::make_shared<FixedRepos>();
  services_.repos = repos;
  EXPECT_EQ(call("bot:ana:ch-c1", "bot_list_workspaces", "{}"),
            (Answer{"Nenhum projeto está registrado no Vesk.", false}));
  repos->projects = {{"p1", "Web"}, {"p2", "Api"}};
  vesk::testing::write_file(root() / "ana" / "bot.json",
                            R"({"name":"Ana","projects":[{"id":"p1","name":"Web"}],)"
                            R"("defaultProjectId":"p2"})");
  EXPECT_EQ(call("bot:ana:t1", "bot_list_workspaces", R"({"projectId":null})"),
            (Answer{"Projetos registrados:\n- Web (id: p1) — acesso liberado\n- Api (id: p2) — "
                    "contexto padrão (não concede acesso)",
                    false}));
  repos->projects = {{"p1", "Web"}};
  EXPECT_EQ(call("bot:ana:t1", "bot_list_workspaces", "{}"),
            (Answer{"Projetos registrados:\n- Web (id: p1) — acesso liberado\nO projeto padrão "
                    "não está mais registrado. Peça à pessoa que escolha outro.",
                    false}));

  repos->worktrees = {
      {"/src/web", "web", "main", std::nullopt, std::nullopt, true, false, false, std::nullopt},
      {"/src/web-old", "web-old", std::nullopt, std::nullopt, std::nullopt, false, false, true,
       std::nullopt},
      {"wt-9", "feature", std::nullopt, std::nullopt, std::nullopt, false, false, false,
       worktrees::WorktreeDestination{"h1", "Build box", "/srv/web"}}};
  EXPECT_EQ(call("bot:ana:t1", "bot_list_workspaces", R"({"projectId":"p1"})"),
            (Answer{R"({"projectId":"p1","worktrees":[{"worktree":"/src/web","name":"web",)"
                    R"("branch":"main","isMain":true,"host":"Local","hostId":"local"},)"
                    R"({"worktree":"wt-9","name":"feature","branch":null,"isMain":false,)"
                    R"("host":"Build box","hostId":"h1"}]})",
                    false}));
  EXPECT_EQ(call("bot:ana:t1", "bot_list_workspaces", R"({"projectId":"p1 "})"),
            (Answer{"A pessoa ainda não liberou acesso a esse projeto.", true}));
  EXPECT_EQ(call("bot:ana:t1", "bot_list_workspaces", R"({"projectId":42})"),
            (Answer{"projectId must be an exact string ID", true}));
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

TEST_F(BotToolExecutor, AdjustSelfChecksTheOperationBeforeChangingAnything) {
  struct Case {
    const char* arguments;
    Answer answer;
  };
  const Case cases[] = {
      {R"({"name":"x"})", {"Ajuste inválido. Confira operation e os campos aceitos.", true}},
      {R"({"operation":"grantProject"})",
       {"Ajuste inválido. Confira operation e os campos aceitos.", true}},
      {R"({"operation":"removeCommand","pattern":"echo *","name":"x"})",
       {"Ajuste inválido. Confira operation e os campos aceitos.", true}},
      {R"({"operation":"updateInstructions","instructions":5})",
       {"Ajuste inválido. Confira operation e os campos aceitos.", true}},
      {R"({"operation":"updateProfile","title":"A","title":"B"})",
       {"Ajuste inválido. Confira operation e os campos aceitos.", true}},
      {R"({"operation":"updateProfile"})",
       {"Informe pelo menos um campo de perfil para atualizar.", true}},
      {R"({"operation":"updateProfile","title":null})",
       {"Informe pelo menos um campo de perfil para atualizar.", true}},
      {R"({"operation":"updateProfile","title":"Revisora","team":"web"})",
       {"Atualizei seu perfil. A mudança vale na próxima resposta.", false}},
      {R"({"operation":"updateInstructions","instructions":"Responda em inglês."})",
       {"Atualizei suas instruções. A mudança vale na próxima resposta.", false}},
      {R"({"operation":"removeCommand","pattern":"echo *"})",
       {"Removi o padrão de comando echo *.", false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("bot:ana:t1", "bot_adjust_self", c.arguments), c.answer) << c.arguments;
  }
  const std::string self = call("bot:ana:t1", "bot_read_self", "{}").text;
  EXPECT_NE(self.find(R"("title":"Revisora")"), std::string::npos) << self;
  EXPECT_NE(self.find(R"("teamLabel":"web")"), std::string::npos) << self;
  EXPECT_NE(self.find(R"("instructions":"Responda em inglês.")"), std::string::npos) << self;
  EXPECT_NE(self.find(R"("commands":["sleep *"])"), std::string::npos) << self;
  EXPECT_TRUE(
      call("bot:ana:t1", "bot_adjust_self", R"({"operation":"removeCommand","pattern":"x"})")
          .error);
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kThread = "0123456789abcdef0123456789abcdef";

TEST_F(BotToolExecutor, RequestsWaitInTheChatOnceAndNameTheProject) {
  create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
  auto repos = std::make_shared<FixedRepos>();
  repos->projects = {{"p1", "Web"}, {"p2", "Api"}, {"p3", "Api"}, {"Web", "Site"}};
  services_.repos = repos;
  services_.chat = BotChat::create(root(), std::make_shared<NoEngine>());
  // No turn runs here, so no reply carries the requests: each is shown as it is stored.
  std::vector<std::string> shown;
  services_.chat->set_message_notifier([&](const std::string& key, const ChatMessage& message) {
    shown.push_back(key + " " + message.id);
  });
  const std::string origin = "bot:ana:" + std::string(kThread);
  struct Case {
    const char* arguments;
    Answer answer;
  };
  const Case cases[] = {
      {R"({"kind":"repo","items":["p2"],"reason":"x"})",
       {"Informe kind: \"project\" ou \"commands\".", true}},
      {R"({"kind":"project","items":["  "],"reason":"x"})",
       {"Informe de 1 a 20 itens em items.", true}},
      {R"({"kind":"project","items":["p2","p3"],"reason":"x"})",
       {"Para project, informe um só projeto em items (nome ou id).", true}},
      {R"({"kind":"project","items":["p2"],"reason":"  "})",
       {"Informe o motivo com o campo reason.", true}},
      {R"({"kind":"project","items":["Api"],"reason":"x"})",
       {"Há mais de um projeto com o nome \"Api\". Use bot_list_workspaces e informe o id exato.",
        true}},
      {R"({"kind":"project","items":["No \"such\""],"reason":"x"})",
       {"Não há projeto registrado com o nome ou id \"No \\\"such\\\"\". Use "
        "bot_list_workspaces para ver a lista.",
        true}},
      // DEL and C1 controls are escaped like the others.
      {"{\"kind\":\"project\",\"items\":[\"del\x7f c1\xc2\x85\\ttab\"],\"reason\":\"x\"}",
       {"Não há projeto registrado com o nome ou id \"del\\u{7f} c1\\u{85}\\ttab\". Use "
        "bot_list_workspaces para ver a lista.",
        true}},
      // An id is taken before a name: "Web" is the id of the project named Site.
      {R"({"kind":"project","items":["Web"],"reason":"x"})",
       {"Pedi à pessoa: acessar Site. Ela aprova no chat, e você retoma a tarefa depois da "
        "aprovação.",
        false}},
      {R"({"kind":"workers","items":["Web"],"reason":"x"})",
       {"O pedido (acessar Site) já está esperando a aprovação da pessoa.", false}},
      {R"({"kind":"project","items":["p1"],"reason":"x"})",
       {"Você já pode acessar Web: ler o contexto e coordenar workers.", false}},
      {R"({"kind":"commands","items":["echo *"],"reason":"x"})",
       {"Você já pode rodar esses comandos.", false}},
      {R"({"kind":"commands","items":["echo *"," make test ","make test"],"reason":"testes"})",
       {"Pedi à pessoa: rodar make test. Ela aprova no chat, e você retoma a tarefa depois da "
        "aprovação.",
        false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(origin, "bot_request", c.arguments), c.answer) << c.arguments;
  }
  EXPECT_TRUE(
      call(origin, "bot_request", R"({"kind":"commands","items":["bash *"],"reason":"x"})").error);
  // A refusal that quotes a NUL comes back whole.
  const auto nul =
      call(origin, "bot_request", R"({"kind":"commands","items":["ls\u0000x *"],"reason":"x"})");
  EXPECT_TRUE(nul.error);
  EXPECT_NE(nul.text.find("x *"), std::string::npos) << nul.text;
  services_.chat->shut_down();
  // Two requests stored: the project, then only the new pattern with its reason.
  const std::vector<ChatMessage> messages =
      all_messages(existing_thread_folder(open_bot_folder(root(), "ana"), kThread));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].request->repo_id, "Web");
  EXPECT_EQ(messages[1].request->items, std::vector<std::string>{"make test"});
  EXPECT_EQ(messages[1].text, "testes");
  EXPECT_EQ(shown, (std::vector<std::string>{origin + " " + messages[0].id,
                                             origin + " " + messages[1].id}));
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

// The tools that check a bot's grants answer a bot.json they cannot read with the bot error
// that says so.
TEST_F(BotToolExecutor, AnUnreadableRecordIsTheFolderAccessError) {
  create_thread_folder(open_bot_folder(root(), "bo"), kThread, "");
  auto repos = std::make_shared<FixedRepos>();
  repos->projects = {{"p1", "Web"}};
  services_.repos = repos;
  services_.chat = BotChat::create(root(), std::make_shared<NoEngine>());
  vesk::testing::write_file(root() / "bo" / "bot.json", "{not json");
  const std::string origin = "bot:bo:" + std::string(kThread);
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"bot_request", R"({"kind":"project","items":["p1"],"reason":"x"})"},
           {"bot_request", R"({"kind":"commands","items":["make *"],"reason":"x"})"},
           {"bot_attach_image", R"({"projectId":"p1","path":"shot.png"})"}}) {
    const Answer answer = call(origin, tool, arguments);
    EXPECT_TRUE(answer.error) << arguments;
    EXPECT_TRUE(answer.text.starts_with("could not read or write the bot's folder: "))
        << arguments << ": " << answer.text;
  }
  services_.chat->shut_down();
}

TEST_F(BotToolExecutor, ConfigureProposesOnceWithItsReason) {
  create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
  services_.chat = BotChat::create(root(), std::make_shared<NoEngine>());
  const std::string origin = "bot:ana:" + std::string(kThread);
  const std::string invalid =
      "Configuração inválida. Informe change.operation e os campos da operação. Para um MCP "
      "HTTP, use "
      R"({"reason":"motivo","change":{"operation":"addMcpUrl","name":"exemplo",)"
      R"("url":"http://127.0.0.1:1234/mcp"}})"
      ". Não inclua credenciais ou campos extras.";
  const std::string reason(600, 'r');
  struct Case {
    std::string origin;
    std::string arguments;
    Answer answer;
  };
  const Case cases[] = {
      {"bot:gone:ch-c1",
       "{}",
       {"Propostas de configuração precisam ser feitas no chat direto.", true}},
      {origin, R"({"change":{}})", {"Informe o motivo com o campo reason.", true}},
      {origin, R"({"reason":"r"})", {"Informe a mudança em change.", true}},
      {origin,
       R"({"reason":"r","change":{"operation":"updateInstructions","instructions":"x","k":1}})",
       {invalid, true}},
      {origin,
       R"({"reason":")" + reason +
           R"(","change":{"operation":"updateInstructions","instructions":"Seja curta."}})",
       {"Pedi à pessoa: alteração de configuração. Ela aprova no chat, e você retoma a tarefa "
        "depois da aprovação.",
        false}},
      {origin,
       R"({"reason":"outra","change":{"operation":"updateInstructions","instructions":"Seja curta."}})",
       {"O pedido (alteração de configuração) já está esperando a aprovação da pessoa.", false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.origin, "bot_configure", c.arguments), c.answer) << c.arguments;
  }
  services_.chat->shut_down();
  const std::vector<ChatMessage> messages =
      all_messages(existing_thread_folder(open_bot_folder(root(), "ana"), kThread));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, std::string(500, 'r'));
  EXPECT_EQ(messages[0].request->kind, RequestKind::Configuration);
  // Nothing changes before the person approves.
  EXPECT_EQ(vesk::testing::read_file(root() / "ana" / "INSTRUCTIONS.md"), "Seja breve.");
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

TEST_F(BotToolExecutor, ConfigureReviewsAProposedMcpServerAgainstTheBotsList) {
  create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
  services_.chat = BotChat::create(root(), std::make_shared<NoEngine>());
  vesk::testing::write_file(root() / "ana" / "mcp.json",
                            R"({"mcpServers":{"web":{"url":"https://x.test/mcp"}}})");
  const std::string origin = "bot:ana:" + std::string(kThread);
  EXPECT_EQ(
      call(
          origin, "bot_configure",
          R"({"reason":"r","change":{"operation":"addMcpUrl","name":"web","url":"https://y.test/mcp"}})"),
      (Answer{"the MCP servers are not valid: web: that name is already in use", true}));
  EXPECT_EQ(
      call(
          origin, "bot_configure",
          R"({"reason":"r","change":{"operation":"addMcpCommand","name":"docs","command":"docs-server","args":[]}})"),
      (Answer{"Pedi à pessoa: alteração de configuração. Ela aprova no chat, e você retoma a "
              "tarefa depois da aprovação.",
              false}));
  services_.chat->shut_down();
  EXPECT_EQ(all_messages(existing_thread_folder(open_bot_folder(root(), "ana"), kThread)).size(),
            1u);
}

TEST_F(BotToolExecutor, AttachImageRefusesInOrderAndNeedsARunningTurn) {
  create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
  const std::string tree = (home_.path() / "web").string();
  ASSERT_EQ(std::system(("git init -q " + tree + " >/dev/null 2>&1").c_str()), 0);
  vesk::testing::write_file(fs::path(tree) / "shot.png", png_testing::png(64, 32));
  vesk::testing::write_file(fs::path(tree) / "wide.png", png_testing::png(4097, 32));
  auto repos = std::make_shared<FixedRepos>();
  repos->projects = {{"p1", "Web"}, {"p2", "Api"}};
  repos->worktrees = {
      {tree, "web", "main", std::nullopt, std::nullopt, true, false, false, std::nullopt}};
  services_.repos = repos;
  services_.chat = BotChat::create(root(), std::make_shared<NoEngine>());
  const std::string origin = "bot:ana:" + std::string(kThread);
  struct Case {
    const char* arguments;
    Answer answer;
  };
  const Case cases[] = {
      {R"({"projectId":"p1"})", {"Informe projectId e path; worktree é opcional.", true}},
      {R"({"projectId":"p1","path":"shot.png","extra":"x"})",
       {"Informe projectId e path; worktree é opcional.", true}},
      {R"({"projectId":null,"path":"shot.png"})",
       {"Informe projectId e path; worktree é opcional.", true}},
      {R"({"projectId":"p1","path":"shot.png","path":"shot.png"})",
       {"Informe projectId e path; worktree é opcional.", true}},
      {R"({"projectId":"P1","path":"shot.png"})",
       {"Use o id exato de um projeto registrado no Vesk.", true}},
      {R"({"projectId":"p2","path":"shot.png"})",
       {"Este projeto não foi liberado para o bot.", true}},
      {R"({"projectId":"p1","path":"../shot.png"})",
       {"O caminho precisa apontar para um PNG comum dentro do worktree, sem links ou pastas "
        "protegidas.",
        true}},
      {R"({"projectId":"p1","path":"wide.png"})",
       {"attach a valid PNG up to 4 MiB and 4096 pixels per side", true}},
      // No turn of the thread runs: nothing may be published.
      {R"({"projectId":"p1","path":"shot.png"})",
       {"images cannot be published from a protected or inactive turn", true}},
      // A worktree given null is one not given.
      {R"({"projectId":"p1","path":"shot.png","worktree":null})",
       {"images cannot be published from a protected or inactive turn", true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(origin, "bot_attach_image", c.arguments), c.answer) << c.arguments;
  }
  services_.chat->shut_down();
  EXPECT_TRUE(
      all_messages(existing_thread_folder(open_bot_folder(root(), "ana"), kThread)).empty());
  EXPECT_FALSE(fs::exists(root() / "ana" / "threads" / std::string(kThread) / "images"));
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

// The fake engine, whose bot turns become private when the test says so.
class PrivacyEngine final : public BotEngine {
 public:
  explicit PrivacyEngine(std::filesystem::path replies) : fake_(std::move(replies)) {}
  std::atomic<bool> turns_private = false;

  EngineReply reply(const BotConversation& c, const std::string& text,
                    TurnObserver& observer) override {
    return fake_.reply(c, text, observer);
  }
  EngineReply ask(const std::filesystem::path& folder, const std::string& system,
                  const std::string& prompt) override {
    return fake_.ask(folder, system, prompt);
  }
  bool stop(const BotConversation& c) override { return fake_.stop(c); }
  bool keeps_turns_private(const std::string&) override { return turns_private; }
  EngineReply reply_with_image(const BotConversation& c, const std::string& text, bool restart,
                               const std::optional<EngineImage>& image,
                               TurnObserver& observer) override {
    return fake_.reply_with_image(c, text, restart, image, observer);
  }
  EngineReply reply_private(const BotConversation& c, const std::string& text, bool restart,
                            TurnObserver& observer) override {
    return fake_.reply_private(c, text, restart, observer);
  }

 private:
  FakeBotEngine fake_;
};

// A granted worktree holding docs/shot.png, and a chat whose fake engine answers slowly.
class AttachImageToTurn : public BotToolExecutor {
 protected:
  AttachImageToTurn() {
    create_thread_folder(open_bot_folder(root(), "ana"), kThread, "");
    const std::string tree = (home_.path() / "web").string();
    EXPECT_EQ(std::system(("git init -q " + tree + " >/dev/null 2>&1").c_str()), 0);
    vesk::testing::write_file(fs::path(tree) / "docs" / "shot.png", png_testing::png(64, 32));
    auto repos = std::make_shared<FixedRepos>();
    repos->projects = {{"p1", "Web"}};
    repos->worktrees = {
        {tree, "web", "main", std::nullopt, std::nullopt, true, false, false, std::nullopt}};
    services_.repos = repos;
    vesk::testing::write_file(home_.path() / "replies.json",
                              R"({"replies":[{"text":"Aqui está.","delayMs":3000}]})");
    engine_ = std::make_shared<PrivacyEngine>(home_.path() / "replies.json");
    services_.chat = BotChat::create(root(), engine_);
  }
  bool turn_runs() {
    return vesk::testing::eventually([&] {
      return services_.chat->reply_being_written("ana", std::string(kThread)).has_value();
    });
  }
  Answer attach() {
    return call("bot:ana:" + std::string(kThread), "bot_attach_image",
                R"({"projectId":"p1","path":"docs/shot.png"})");
  }
  HeldFolder thread() { return existing_thread_folder(open_bot_folder(root(), "ana"), kThread); }

  std::shared_ptr<PrivacyEngine> engine_;
};

const Answer kNotPublishable{"images cannot be published from a protected or inactive turn", true};

TEST_F(AttachImageToTurn, GivesTheRunningTurnOneImageKeyedByItsId) {
  auto& engine = engine_;
  std::mutex announced_lock;
  std::vector<std::pair<std::string, ChatMessage>> announced;
  services_.chat->set_message_notifier([&](const std::string& label, const ChatMessage& message) {
    std::lock_guard lock(announced_lock);
    announced.emplace_back(label, message);
  });
  auto turn = std::async(std::launch::async, [&] {
    return services_.chat->submit_person_message(
        "ana", std::string(kThread), PersonMessage{"q1", "mande a captura", {}}, true, {});
  });
  ASSERT_TRUE(turn_runs());
  // The bot's turns became private after this one started: no project file reaches the chat.
  engine->turns_private = true;
  EXPECT_EQ(attach(), kNotPublishable);
  engine->turns_private = false;
  EXPECT_EQ(attach(), (Answer{"Anexei a imagem PNG a este chat.", false}));
  EXPECT_EQ(attach(), kNotPublishable);
  turn.get();
  services_.chat->shut_down();
  const HeldFolder thread = this->thread();
  int images = 0;
  for (const ChatMessage& message : all_messages(thread)) {
    if (!message.image) continue;
    ++images;
    EXPECT_EQ(message.id, "q1:image");
    EXPECT_EQ(message.author, Author::Bot);
    EXPECT_EQ(message.image->name, "shot.png");
    EXPECT_EQ(message.image->width, 64u);
    EXPECT_EQ(read_image(thread, message.image->id), png_testing::png(64, 32));
  }
  EXPECT_EQ(images, 1);
  // The attached image was announced to the screen as it was stored, once.
  std::lock_guard lock(announced_lock);
  const auto image = std::find_if(announced.begin(), announced.end(),
                                  [](const auto& item) { return item.second.image.has_value(); });
  ASSERT_NE(image, announced.end());
  EXPECT_EQ(image->first, thread_chat_key("ana", kThread));
  EXPECT_EQ(image->second.id, "q1:image");
  EXPECT_EQ(std::count_if(announced.begin(), announced.end(),
                          [](const auto& item) { return item.second.image.has_value(); }),
            1);
}

TEST_F(AttachImageToTurn, RefusesANoticeTurnAndATurnWithAnImageUnderItsReplyId) {
  // A notice turn answers no message of the person's, so it has no turn to attach to.
  auto notice = std::async(std::launch::async, [&] {
    return services_.chat->drive_bot_turn("ana", std::string(kThread), "Relatório pronto.", {});
  });
  ASSERT_TRUE(turn_runs());
  EXPECT_EQ(attach(), kNotPublishable);
  notice.get();

  // An image stored under the turn's reply id, as earlier versions keyed it, is the turn's one.
  ChatMessage earlier = new_chat_message(Author::Bot, "");
  earlier.id = "q2-reply:image";
  earlier.image = ChatImage{.id = std::string(32, 'a'), .name = "old.png", .width = 1, .height = 1};
  append_messages(thread(), {earlier});
  auto turn = std::async(std::launch::async, [&] {
    return services_.chat->submit_person_message("ana", std::string(kThread),
                                                 PersonMessage{"q2", "de novo", {}}, true, {});
  });
  ASSERT_TRUE(turn_runs());
  EXPECT_EQ(attach(), kNotPublishable);
  turn.get();
  services_.chat->shut_down();
  for (const ChatMessage& message : all_messages(thread())) {
    if (message.image) {
      EXPECT_EQ(message.id, "q2-reply:image");
    }
  }
}

}  // namespace
}  // namespace vesk::desktop::bots

namespace vesk::desktop::bots {
namespace {

TEST_F(BotToolExecutor, ReadSelfNamesMcpServersWithoutTargetsAndAdjustRemovesOne) {
  const fs::path config = root() / "ana" / "mcp.json";
  vesk::testing::write_file(
      config, R"({"mcpServers":{"files":{"command":"npx","args":["-y","fs"],"env":{"K":"s3cret"}},)"
              R"("docs":{"type":"http","url":"http://127.0.0.1:9/mcp"}}})");
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  const Answer self = call("bot:ana:t1", "bot_read_self", "{}");
  EXPECT_NE(self.text.find(R"("mcpServers":[{"name":"docs","transport":"url"},)"
                           R"({"name":"files","transport":"command"}])"),
            std::string::npos)
      << self;
  for (const char* secret : {"127.0.0.1", "npx", "s3cret"}) {
    EXPECT_EQ(self.text.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(
      call("bot:ana:t1", "bot_adjust_self", R"({"operation":"removeMcpServer","name":"docs"})"),
      (Answer{"Removi o servidor MCP docs.", false}));
  EXPECT_NE(call("bot:ana:t1", "bot_read_self", "{}")
                .text.find(R"("mcpServers":[{"name":"files","transport":"command"}])"),
            std::string::npos);
  EXPECT_TRUE(
      call("bot:ana:t1", "bot_adjust_self", R"({"operation":"removeMcpServer","name":"docs"})")
          .error);
}

}  // namespace
}  // namespace vesk::desktop::bots
