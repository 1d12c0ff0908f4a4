#include "desktop/agents/hook_commands.hpp"

#include <pthread.h>

#include <iostream>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "core/agents/vesk_skill.hpp"
#include "core/git/child_process.hpp"
#include "desktop/agents/agent_catalog.hpp"

namespace vesk::desktop::agents {
namespace {

using core::agents::HarnessId;
using core::agents::HookInstallError;
using core::agents::HookInstallStatus;
using core::agents::HookTargets;
using ipc::State;

constexpr const char* kOwnershipFileName = "hook-ownership.json";

// A writer step that failed reaches the front end as kind `agentHooks` with its own sentence.
template <class Change>
HookInstallStatus change_hooks(const HookTargets& targets, HarnessId harness, Change change) {
  try {
    return change(targets, harness);
  } catch (const HookInstallError& e) {
    throw ipc::AppError(ipc::IpcErrorKind::AgentHooks, e.what());
  }
}

// The start-up refresh; owns its thread so that it ends before the state objects do. The agent
// tools it asks for their versions join its set of children, which the quit ends instead of
// waiting for their time limits.
class HookRefresh {
 public:
  explicit HookRefresh(HookTargets targets) {
    try {
      thread_ = std::thread([targets = std::move(targets), children = children_] {
        // Linux keeps 15 bytes of a thread name: "browser-tools-install" cut there.
        ::pthread_setname_np(::pthread_self(), "browser-tools-i");
        const core::git::ChildSetScope scope(children);
        core::agents::refresh_installed_harnesses(targets, std::cerr);
      });
    } catch (const std::system_error&) {
      // The refresh is skipped this run; installed hooks keep working without it.
    }
  }
  HookRefresh(const HookRefresh&) = delete;
  HookRefresh& operator=(const HookRefresh&) = delete;
  ~HookRefresh() {
    children_->end_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  const std::shared_ptr<core::git::ChildSet> children_ = std::make_shared<core::git::ChildSet>();
  std::thread thread_;
};

}  // namespace

void register_hook_commands(ipc::CommandTable& table) {
  table.add(
      "agent_catalog", {"targets"},
      " Each agent tool: whether its CLI is on PATH and how its hooks are installed.",
      [](State<HookTargets> targets) { return agent_catalog_entries(HookTargets(*targets)); });
  table.add("hook_status", {"targets", "harness"}, " How completely Vesk's hooks are installed.",
            [](State<HookTargets> targets, HarnessId harness) {
              return core::agents::harness_hook_status(HookTargets(*targets), harness);
            });
  table.add("install_hooks", {"targets", "harness"},
            " Installs Vesk's hooks for the agent and answers their state afterwards.",
            [](State<HookTargets> targets, HarnessId harness) {
              return change_hooks(HookTargets(*targets), harness,
                                  &core::agents::install_harness_hooks);
            });
  table.add("remove_hooks", {"targets", "harness"},
            " Removes Vesk's hooks for the agent and answers their state afterwards.",
            [](State<HookTargets> targets, HarnessId harness) {
              return change_hooks(HookTargets(*targets), harness,
                                  &core::agents::remove_harness_hooks);
            });
}

void start_hook_targets(ipc::AppHandle& app, const std::filesystem::path& user_home,
                        const std::filesystem::path& home,
                        const std::optional<std::filesystem::path>& executable) {
  auto targets = std::make_shared<HookTargets>(core::agents::hook_config_locations(
      user_home, home / kOwnershipFileName, executable, &core::agents::vesk_skill_content));
  app.states().manage(std::make_shared<HookRefresh>(*targets));
  app.states().manage(std::move(targets));
}

}  // namespace vesk::desktop::agents
