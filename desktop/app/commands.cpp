#include "desktop/app/commands.hpp"

#include "desktop/agents/agent_commands.hpp"
#include "desktop/agents/hook_commands.hpp"
#include "desktop/agents/hub_commands.hpp"
#include "desktop/agents/prompt_commands.hpp"
#include "desktop/app/settings_commands.hpp"
#include "desktop/app_info/app_info.hpp"
#include "desktop/bots/registry/access_commands.hpp"
#include "desktop/bots/tools/access_request_commands.hpp"
#include "desktop/bots/conversations/activity_commands.hpp"
#include "desktop/bots/conversations/activity_event.hpp"
#include "desktop/bots/registry/events.hpp"
#include "desktop/bots/registry/catalogue_commands.hpp"
#include "desktop/bots/conversations/channel_commands.hpp"
#include "desktop/bots/engines/chatgpt_commands.hpp"
#include "desktop/bots/conversations/chat_commands.hpp"
#include "desktop/bots/engines/claude_commands.hpp"
#include "desktop/bots/connections/commands.hpp"
#include "desktop/bots/conversations/events.hpp"
#include "desktop/bots/conversations/decision_commands.hpp"
#include "desktop/bots/registry/delete_commands.hpp"
#include "desktop/bots/registry/execution_commands.hpp"
#include "desktop/bots/home/home_commands.hpp"
#include "desktop/bots/mcp/approval_commands.hpp"
#include "desktop/bots/mcp/commands.hpp"
#include "desktop/bots/catalog/commands.hpp"
#include "desktop/bots/home/memory_commands.hpp"
#include "desktop/bots/registry/process_commands.hpp"
#include "desktop/bots/registry/settings_commands.hpp"
#include "desktop/bots/home/skill_commands.hpp"
#include "desktop/bots/triggers/commands.hpp"
#include "desktop/browser/agent_browser.hpp"
#include "desktop/browser/browser_commands.hpp"
#include "desktop/browser/browser_state.hpp"
#include "desktop/browser/engine_commands.hpp"
#include "desktop/browser/gtk_page_views.hpp"
#include "desktop/config/config_events.hpp"
#include "desktop/dialogs/folder_listing.hpp"
#include "desktop/links/open_link.hpp"
#include "desktop/orchestration/orchestration_commands.hpp"
#include "desktop/performance/performance_commands.hpp"
#include "desktop/pull_request/pull_request_commands.hpp"
#include "desktop/remote/host_registry_commands.hpp"
#include "desktop/remote/preview_commands.hpp"
#include "desktop/remote/remote_commands.hpp"
#include "desktop/teams/team_commands.hpp"
#include "desktop/terminal/terminal_commands.hpp"
#include "desktop/updates/update_commands.hpp"
#include "desktop/usage/plan_usage_commands.hpp"
#include "desktop/workspace/workspace_commands.hpp"
#include "desktop/worktrees/worktree_area.hpp"

namespace vesk::desktop::app {

ipc::CommandTable build_command_table() {
  ipc::CommandTable table;
  app_info::register_commands(table);
  links::register_commands(table);
  dialogs::register_commands(table);
  register_settings_commands(table);
  terminal::register_terminal_commands(table);
  workspace::register_workspace_commands(table);
  agents::register_agent_commands(table);
  agents::register_hub_commands(table);
  agents::register_prompt_commands(table);
  agents::register_hook_commands(table);
  worktrees::register_worktree_area_commands(table);
  pull_request::register_pull_request_commands(table);
  updates::register_update_commands(table);
  usage::register_plan_usage_commands(table);
  performance::register_performance_commands(table);
  teams::register_team_commands(table);
  orchestration::register_orchestration_commands(table);
  bots::register_execution_commands(table);
  bots::register_access_commands(table);
  bots::register_settings_commands(table);
  bots::register_catalogue_commands(table);
  bots::register_process_commands(table);
  bots::register_skill_commands(table);
  bots::register_memory_commands(table);
  bots::register_delete_commands(table);
  browser::register_engine_commands(table);
  browser::register_browser_commands(table);
  remote::register_registry_commands(table);
  remote::register_preview_commands(table);
  remote::register_remote_commands(table);
  bots::register_home_commands(table);
  bots::register_chat_commands(table);
  bots::register_claude_commands(table);
  bots::register_channel_commands(table);
  bots::register_activity_commands(table);
  bots::register_mcp_commands(table);
  bots::register_mcp_gate_commands(table);
  bots::register_decision_commands(table);
  bots::register_access_request_commands(table);
  bots::register_chatgpt_auth_commands(table);
  bots::register_connection_commands(table);
  bots::register_trigger_commands(table);
  bots::register_catalog_commands(table);
  return table;
}

void declare_events(ipc::EventRegistry& registry) {
  registry.record<config::ConfigChanged>();
  terminal::declare_terminal_events(registry);
  worktrees::declare_worktree_area_events(registry);
  updates::declare_update_events(registry);
  teams::declare_team_events(registry);
  bots::declare_bot_events(registry);
  bots::declare_activity_events(registry);
  bots::declare_conversation_events(registry);
  bots::declare_mcp_gate_events(registry);
  browser::declare_engine_events(registry);
  browser::declare_browser_events(registry);
  browser::declare_view_events(registry);
  browser::declare_agent_browser_events(registry);
}

}  // namespace vesk::desktop::app
