#include "desktop/orchestration/orchestration_startup.hpp"

#include "core/agents/hook_hub.hpp"
#include "core/tasks/blocking_pool.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/browser/agent_browser.hpp"
#include "desktop/log/log.hpp"
#include "desktop/orchestration/agent_tool_router.hpp"
#include "desktop/orchestration/agent_wake.hpp"
#include "desktop/orchestration/app_orchestration_host.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/tool_dispatch.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "desktop/teams/team_events.hpp"
#include "desktop/teams/team_store.hpp"
#include "desktop/terminal/terminal_event_sink.hpp"
#include "desktop/terminal/terminal_input_route.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::orchestration {
namespace {

constexpr std::string_view kServiceLog = "vesk_ide_lib::orchestration::service";
constexpr std::string_view kWakeLog = "vesk_ide_lib::orchestration::agent_wake";

// Everything the orchestration keeps alive, registered as one state object. The pool is shut
// down first when it goes, so no work outlives what it uses.
struct OrchestrationParts {
  std::shared_ptr<SystemClock> clock;
  std::shared_ptr<teams::TeamService> team;
  std::shared_ptr<AppOrchestrationHost> host;
  std::shared_ptr<OrchestrationService> service;
  std::shared_ptr<AgentWake> wake;
  std::shared_ptr<AgentToolRouter> router;
  std::shared_ptr<core::tasks::BlockingPool> pool;
  ~OrchestrationParts() {
    if (pool) pool->shutdown();
  }
};

}  // namespace

terminal::SessionObserver session_observer(std::function<void(const std::string&)> hand_over,
                                           std::function<void(const std::string&)> turn_event,
                                           std::function<void(const std::string&)> forget) {
  auto status_changed = [hand_over, turn_event](const std::string& id,
                                                std::optional<AgentStatus> status) {
    hand_over(id);
    // Idle, unknown and no status end no turn of a worker.
    if (status == AgentStatus::Working || status == AgentStatus::NeedsYou ||
        status == AgentStatus::Done) {
      turn_event(id);
    }
  };
  return terminal::SessionObserver{status_changed, turn_event, std::move(forget)};
}

void start_orchestration(ipc::AppHandle& app, const std::filesystem::path& home,
                         std::shared_ptr<persistence::AppDatabase> team_database) {
  auto parts = std::make_shared<OrchestrationParts>();
  parts->clock = std::make_shared<SystemClock>();
  parts->team = app.states().get<teams::TeamService>();
  if (!parts->team) {
    parts->team = std::make_shared<teams::TeamService>(team_database);
    app.states().manage(parts->team);
  }
  core::tasks::BlockingPool::Options options;
  options.thread_name = "vesk-orchestra";
  parts->pool = std::make_shared<core::tasks::BlockingPool>(options);
  std::weak_ptr<core::tasks::BlockingPool> pool = parts->pool;
  auto run_later = [pool](std::function<void()> work) {
    if (auto running = pool.lock()) {
      running->spawn(std::move(work), [](const std::string& failure) {
        log::error(kServiceLog, failure);
      });
    }
  };
  auto announce = [&app] { teams::emit_team_changed(app); };
  const auto workspace = app.states().get<workspace::WorkspaceService>();
  auto registry = std::make_shared<BotRegistry>(bots::bots_root_of(home).path, parts->team,
                                                workspace ? workspace->remote_checkouts : nullptr);
  parts->host = std::make_shared<AppOrchestrationHost>(app, home, registry, announce, run_later);
  parts->service = std::make_shared<OrchestrationService>(*parts->team, *parts->host, *parts->clock);
  // The screen's snapshot shows each worker's state as the orchestration derives it.
  std::weak_ptr<OrchestrationService> filler = parts->service;
  parts->team->set_worker_state_filler([filler](std::vector<teams::TeamMember>& members) {
    if (auto held = filler.lock()) held->fill_worker_states(members);
  });

  auto manager = app.states().get<terminal::TerminalManager>();
  WakeTerminals terminals;
  terminals.look = [manager](const std::string& id) -> std::optional<WakeTerminals::Look> {
    if (!manager) return std::nullopt;
    try {
      const terminal::TerminalInfo info = manager->terminal_info_by_id(id);
      return WakeTerminals::Look{info.running, info.agent_status};
    } catch (const terminal::TerminalError&) {
      return std::nullopt;
    }
  };
  terminals.write = [manager](const std::string& id, std::string_view bytes) {
    if (manager) manager->write_session_input(id, bytes);
  };
  std::weak_ptr<AppOrchestrationHost> host = parts->host;
  terminals.agent_in_foreground = [host](const std::string& id) {
    auto held = host.lock();
    return held && held->agent_in_foreground(id);
  };
  auto store = manager ? manager->store() : nullptr;
  terminals.store_draft = [store](const std::string& id, bool draft) {
    if (store) persistence::set_input_draft(*store, id, draft);
  };
  parts->wake = std::make_shared<AgentWake>(terminals, parts->service, *parts->clock, run_later);
  parts->host->attach(parts->service, parts->wake);
  if (store) {
    try {
      parts->wake->restore_drafts(persistence::list_draft_sessions(*store));
    } catch (const std::exception& error) {
      log::error(kWakeLog, std::string("could not restore terminal drafts: ") + error.what());
    }
  }

  // The router, into the hook hub.
  // Tools that are neither the team's nor a bot's are the browser's.
  AgentToolRouter::Handler browser_tools = unavailable_tool_handler();
  if (auto agents = app.states().get<browser::AgentBrowser>()) {
    browser_tools = [agents](const std::string& session, const std::string& agent,
                             const std::string& tool, const core::json::Value& arguments) {
      return agents->agent_browser_tool(session, agent, tool, arguments);
    };
  }
  parts->router = std::make_shared<AgentToolRouter>(std::move(browser_tools), parts->service);
  app.states().manage(parts->router);
  if (auto hub = app.states().get<core::agents::Hub>(); hub && hub->shared) {
    std::weak_ptr<AgentToolRouter> router = parts->router;
    hub->shared->set_tool_handler([router](const std::string& session, const std::string& agent,
                                           const std::string& tool,
                                           const core::json::Value& arguments) {
      if (auto held = router.lock()) return held->route(session, agent, tool, arguments);
      return tool_result_json("Vesk is busy or not ready yet. Try again in a moment.", true);
    });
  }

  // The terminals' reports reach the wake and the turn ends; the person's keystrokes pass the wake.
  std::weak_ptr<OrchestrationService> service = parts->service;
  std::weak_ptr<AgentWake> wake = parts->wake;
  auto turn_event = [service, run_later](const std::string& id) {
    run_later([service, id] {
      auto held = service.lock();
      if (!held) return;
      try {
        held->handle_session_turn_event(id);
      } catch (const std::exception& error) {
        log::error("vesk_ide_lib::terminal::terminal_events",
                   "could not notice the worker " + id + ": " + error.what());
      }
    });
  };
  if (auto sink = app.states().get<terminal::AppTerminalEventSink>()) {
    sink->set_observer(session_observer(
        [wake](const std::string& id) {
          if (auto held = wake.lock()) held->try_hand_over(id);
        },
        turn_event,
        [wake](const std::string& id) {
          if (auto held = wake.lock()) held->forget_terminal(id);
        }));
  }
  app.states().manage(std::make_shared<terminal::TerminalInputRoute>(terminal::TerminalInputRoute{
      [wake, manager](const std::string& id, std::string_view data) {
        if (auto held = wake.lock()) {
          held->write_terminal_input(id, data);
        } else if (manager) {
          manager->write_session_input(id, data);
        }
      }}));

  // The chat sets its waker on the registry once it runs.
  app.states().manage(registry);
  app.states().manage(parts->host);
  app.states().manage(parts->service);
  app.states().manage(parts->wake);
  app.states().manage(std::move(parts));
}

void finish_orchestration_start(ipc::AppHandle& app, bool rejoined) {
  // Without the one-task worker registry nothing was rejoined: no report is announced and no
  // worker reaped until the next start can read it.
  if (!rejoined) return;
  auto host = app.states().get<AppOrchestrationHost>();
  auto wake = app.states().get<AgentWake>();
  if (!host || !wake) return;
  if (auto manager = app.states().get<terminal::TerminalManager>()) {
    std::vector<std::string> listed;
    for (const terminal::TerminalInfo& info : manager->list_terminals()) listed.push_back(info.id);
    std::vector<std::string> waiting;
    if (auto store = manager->store()) {
      try {
        waiting = persistence::sessions_with_unread_team_messages(*store);
      } catch (const std::exception& error) {
        log::error(kWakeLog,
                   std::string("could not restore terminal report notifications: ") + error.what());
      }
    }
    wake->restore_report_notifications(listed, waiting);
  }
  host->reap_one_task_workers_at_start();
}

void stop_orchestration(ipc::AppHandle& app) {
  if (auto host = app.states().get<AppOrchestrationHost>()) {
    host->end_start_sweep();
    host->reap_one_task_workers_at_exit();
  }
}

}  // namespace vesk::desktop::orchestration
