#include "desktop/app/bot_chat_startup.hpp"

#include <cstdlib>
#include <memory>

#include "core/agents/hook_hub.hpp"
#include "core/fs/home_folder.hpp"
#include "desktop/bots/conversations/activity_event.hpp"
#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/events.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/reply_delta.hpp"
#include "desktop/bots/engines/chatgpt_bot_turn.hpp"
#include "desktop/bots/engines/chatgpt_login.hpp"
#include "desktop/bots/engines/chatgpt_oauth.hpp"
#include "desktop/bots/engines/claude_cli.hpp"
#include "desktop/bots/mcp/approval_rules_store.hpp"
#include "desktop/bots/registry/processes.hpp"
#include "desktop/bots/registry/project_teams.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/log/log.hpp"
#include "desktop/orchestration/bot_access.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::app {
namespace {

// Sends the event; a window or registry that is gone loses it, the chat goes on.
template <class Payload>
void send(ipc::AppHandle& app, const Payload& payload) {
  try {
    ipc::emit(app, payload);
  } catch (const std::exception&) {
  }
}

// The fake engine a windowless test names with VESK_FAKE_BOT_ENGINE, else none.
std::shared_ptr<bots::FakeBotEngine> fake_engine(bool windowless) {
  const char* fake = std::getenv("VESK_FAKE_BOT_ENGINE");
  if (!fake || !*fake) return nullptr;
  if (!windowless) {
    log::warn(bots::kBotChatLog, "VESK_FAKE_BOT_ENGINE is honoured only without a window");
    return nullptr;
  }
  log::warn(bots::kBotChatLog,
            std::string("bots answer from the fake engine's reply file ") + fake);
  return std::make_shared<bots::FakeBotEngine>(fake);
}

// The fake's tools become finished steps of the turn's run, its requests requests of the thread.
void hook_fake_engine(bots::FakeBotEngine& fake, const std::shared_ptr<bots::BotChat>& chat) {
  bots::FakeEngineHooks hooks;
  hooks.tool_used = [](const std::string& tool) {
    bots::update_activity_run_body(bots::update_activity_run(tool), true);
  };
  std::weak_ptr<bots::BotChat> weak = chat;
  hooks.request_raised = [weak](const bots::BotConversation& conversation,
                                const bots::AccessRequest& request, const std::string& text) {
    auto held = weak.lock();
    if (!held || conversation.channel) return;
    try {
      held->post_access_request(conversation.bot, conversation.id, request, text);
    } catch (const std::exception& error) {
      log::warn(bots::kBotChatLog,
                std::string("could not post the fake's request: ") + error.what());
    }
  };
  fake.set_hooks(std::move(hooks));
}

// The signed-in ChatGPT session as the engine asks it, with the settings' plan switch.
class LoginAccount final : public bots::ChatGptAccount {
 public:
  LoginAccount(std::shared_ptr<bots::ChatGptLogin> login,
               std::shared_ptr<config::ConfigStore> settings)
      : login_(std::move(login)), settings_(std::move(settings)) {}
  std::variant<std::string, bots::ChatGptCredentialFailure> ensure_credentials() override {
    auto answer = login_->ensure_credentials([this] { return plan_usage_enabled(); });
    if (auto* token = std::get_if<std::string>(&answer)) return std::move(*token);
    auto& refusal = std::get<bots::ChatGptTokenRefusal>(answer);
    return bots::ChatGptCredentialFailure{refusal.state, std::move(refusal.message)};
  }
  bool plan_usage_enabled() override {
    return settings_ && settings_->current_config().bots.chatgpt.enabled;
  }

 private:
  std::shared_ptr<bots::ChatGptLogin> login_;
  std::shared_ptr<config::ConfigStore> settings_;
};

// The ChatGPT engine over the person's account (the sign-in's session); without a sign-in, none,
// and chatgpt bots answer that ChatGPT is not available.
std::shared_ptr<const bots::ChatGptBots> chatgpt_bots(ipc::AppHandle& app) {
  std::shared_ptr<bots::ChatGptAccount> account = app.states().get<bots::ChatGptAccount>();
  if (!account) {
    auto login = app.states().get<bots::ChatGptLogin>();
    if (!login) return nullptr;
    account =
        std::make_shared<LoginAccount>(std::move(login), app.states().get<config::ConfigStore>());
    app.states().manage(account);
  }
  core::http::HttpSettings http;
  http.loopback_http = true;  // the address itself was checked: https, or http to this computer
  auto chatgpt = std::make_shared<bots::ChatGptBots>();
  chatgpt->engine.service = {std::make_shared<core::http::HttpClient>(std::move(http)),
                             bots::chatgpt_services_from_environment().api_base};
  chatgpt->engine.account = std::move(account);
  app.states().manage(chatgpt);
  return chatgpt;
}

}  // namespace

void start_bot_chat(ipc::AppHandle& app, bool windowless,
                    const std::optional<std::filesystem::path>& program) {
  const auto root = app.states().get<bots::BotsRoot>();
  if (!root) return;
  auto fake = fake_engine(windowless);
  // Without the fake, bots answer through the Claude CLI, which refuses the providers it cannot
  // reach in words.
  std::shared_ptr<bots::BotEngine> engine = fake;
  if (!engine) {
    auto claude = std::make_shared<bots::ClaudeCli>(
        root->path, core::fs::user_home_folder().value_or(root->path));
    // The one bridge of the program's tools, for both engines' turns.
    const auto hub = app.states().get<core::agents::Hub>();
    if (hub && hub->listening && program) {
      claude->set_bridge({hub, *program, app.states().get<worktrees::RegisteredRepos>(),
                          app.states().get<bots::McpGate>(),
                          app.states().get<bots::ApprovalRulesStore>()});
    }
    claude->set_chatgpt(chatgpt_bots(app));
    engine = std::move(claude);
  }
  auto chat = bots::BotChat::create(root->path, std::move(engine));
  if (fake) hook_fake_engine(*fake, chat);
  chat->recover_turns_at_start();
  chat->set_activity_notifier(bots::activity_notifier(app));
  chat->set_turns_notifier(
      [&app](const std::string& label) { send(app, bots::BotTurnsChanged{label}); });
  chat->set_reply_delta_notifier(bots::reply_delta_announcer(app));
  if (auto config = app.states().get<config::ConfigStore>()) {
    chat->set_capture_switch([config] { return config->current_config().bots.memory.capture; });
  }
  // An ended bot command tells its thread; a channel's notices belong to the channel chat.
  if (auto processes = app.states().get<bots::BotProcesses>()) {
    std::weak_ptr<bots::BotChat> weak = chat;
    processes->set_finish_sink([weak](const bots::ConversationKey& key, const std::string& text) {
      auto held = weak.lock();
      if (!held) return;
      held->push_conversation_queue(key, text);
      if (const auto* thread = std::get_if<bots::ThreadConversation>(&key)) {
        held->start_chat_task(thread->bot, thread->thread);
      }
    });
  }
  app.states().manage(std::static_pointer_cast<bots::AnsweringBots>(chat));
  app.states().manage(std::move(chat));
}

void connect_bot_chat(ipc::AppHandle& app) {
  auto chat = app.states().get<bots::BotChat>();
  if (!chat) return;
  chat->set_message_notifier([&app](const std::string& label, const bots::ChatMessage& message) {
    send(app, bots::ChatMessageAdded{label, message});
  });
  if (auto service = app.states().get<orchestration::OrchestrationService>()) {
    std::weak_ptr<orchestration::OrchestrationService> weak = service;
    chat->set_report_handoff(
        [weak](const std::string& origin) -> std::optional<bots::HandedReports> {
          auto held = weak.lock();
          if (!held) return std::nullopt;
          auto taken = held->take_reports(origin);
          if (!taken) return std::nullopt;
          auto rows = std::make_shared<std::vector<teams::TeamMessage>>(std::move(taken->rows));
          return bots::HandedReports{taken->text,
                                     [weak, rows] {
                                       if (auto s = weak.lock()) s->reports_handed_over(*rows);
                                     },
                                     [weak, rows] {
                                       if (auto s = weak.lock()) s->put_reports_back(*rows);
                                     }};
        });
  }
  if (auto registry = app.states().get<orchestration::BotRegistry>()) {
    std::weak_ptr<bots::BotChat> weak = chat;
    registry->set_conversation_waker([weak](const std::string& origin) {
      auto held = weak.lock();
      const auto parsed = teams::parse_work_origin(origin);
      if (!held || !parsed || parsed->channel) return;
      held->push_conversation_queue(
          bots::ThreadConversation{parsed->bot_id, parsed->conversation_id}, std::nullopt);
      held->start_chat_task(parsed->bot_id, parsed->conversation_id);
    });
  }
}

void reconcile_bot_project_teams(ipc::AppHandle& app) {
  const auto root = app.states().get<bots::BotsRoot>();
  const auto repos = app.states().get<worktrees::RegisteredRepos>();
  const auto teams = app.states().get<teams::TeamService>();
  if (root && repos && teams) bots::reconcile_project_teams(root->path, *repos, *teams);
}

void stop_bot_chat(ipc::AppHandle& app) {
  if (auto chat = app.states().get<bots::BotChat>()) chat->shut_down();
}

}  // namespace vesk::desktop::app
