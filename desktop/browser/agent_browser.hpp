// The entry of the agents' browser tools: which page owner a session has, whether the user's
// access setting lets the tool run, the owner's agent page, the person's hold and marks, the
// activity announced to the front end, the hand-back notice, then the tool, and a tool result of
// text and image items. Every failure becomes a result with "isError" true.
//
//   AgentBrowser agents(service, settings, activity, owners);
//   json::Value result = agents.agent_browser_tool(session, "claude", "browser_snapshot", {});
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "desktop/browser/agent_tool.hpp"
#include "desktop/browser/browser_owners.hpp"
#include "desktop/browser/browser_state.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::browser {

class BrowserService;

struct BrowserAgentActivity {
  std::string tool;
  std::string summary;
  std::string agent;
  uint32_t page = 0;
};
// clang-format off
VESK_JSON_RECORD(BrowserAgentActivity, .module("vesk_ide_lib::browser::agent_browser")
    .doc(" Sent when an agent uses the browser, so the interface can show the page it is working on.")
    .fields(VESK_FIELD(tool),
            VESK_FIELD(summary).doc(" A short line for the interface, such as \"Opening example.com\"."),
            VESK_FIELD(agent).doc(" Who is acting, as the person knows it: \"Claude Code\", \"Codex\"..."),
            VESK_FIELD(page).doc(" The page the agent acts on, so the interface shows the action only for the page it shows.")))
// clang-format on

// Emits "browser-agent-activity"; a failed send is ignored.
class AppBrowserActivitySink : public BrowserActivitySink {
 public:
  explicit AppBrowserActivitySink(ipc::AppHandle& app) : app_(app) {}
  void report_activity(const std::string& agent, uint32_t page, const std::string& tool,
                       const std::string& summary) override;

 private:
  ipc::AppHandle& app_;
};

void declare_agent_browser_events(ipc::EventRegistry& registry);

// "claude" -> "Claude Code", "codex" -> "Codex", "opencode" -> "OpenCode", else "Agent".
std::string agent_display_name(const std::string& agent);

class AgentBrowser {
 public:
  AgentBrowser(std::shared_ptr<BrowserService> service,
               std::shared_ptr<AgentBrowserSettings> settings,
               std::shared_ptr<BrowserActivitySink> activity,
               std::shared_ptr<BrowserOwners> owners);

  // One tool call of an agent session; never throws.
  core::json::Value agent_browser_tool(const std::string& session_id, const std::string& agent,
                                       const std::string& tool, core::json::Value arguments);

 private:
  std::shared_ptr<ElementRefs> refs_for(uint32_t page);
  // The notice of a give-back, when the person gave the page back since the agent's last call.
  std::optional<std::string> hand_back_notice(const BrowserToolContext& context);

  std::shared_ptr<BrowserService> service_;
  std::shared_ptr<AgentBrowserSettings> settings_;
  std::shared_ptr<BrowserActivitySink> activity_;
  std::shared_ptr<BrowserOwners> owners_;
  std::mutex refs_lock_;
  std::map<uint32_t, std::shared_ptr<ElementRefs>> refs_;
};

}  // namespace vesk::desktop::browser
