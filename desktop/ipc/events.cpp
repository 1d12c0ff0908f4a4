#include "desktop/ipc/events.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vesk::desktop::ipc {
namespace {

constexpr std::array<EventDeclaration, 28> kEvents = {{
    {"terminal-created", "TerminalCreated"},
    {"terminal-closed", "TerminalClosed"},
    {"terminal-exit", "TerminalExit"},
    {"agent-status-changed", "AgentStatusChanged"},
    {"terminal-title-changed", "TerminalTitleChanged"},
    {"config-changed", "ConfigChanged"},
    {"worktree-changed", "WorktreeChanged"},
    {"worktree-changes-changed", "WorktreeChangesChanged"},
    {"worktree-created", "WorktreeCreated"},
    {"browser-state-changed", "BrowserStateChanged"},
    {"browser-pages-changed", "BrowserPagesChanged"},
    {"browser-thumbnail-changed", "BrowserThumbnailChanged"},
    {"browser-agent-activity", "BrowserAgentActivity"},
    {"browser-agent-released", "BrowserAgentReleased"},
    {"browser-control-changed", "BrowserControlChanged"},
    {"browser-engine-progress", "BrowserEngineProgress"},
    {"browser-view-left", "BrowserViewLeft"},
    {"update-status-changed", "UpdateStatusChanged"},
    {"chat-gpt-auth-changed", "ChatGptAuthChanged"},
    {"bot-reply-delta", "BotReplyDelta"},
    {"bot-turns-changed", "BotTurnsChanged"},
    {"bot-activity-changed", "BotActivityChanged"},
    {"bot-commands-changed", "BotCommandsChanged"},
    {"bot-connections-changed", "BotConnectionsChanged"},
    {"channel-status", "ChannelStatus"},
    {"chat-message-added", "ChatMessageAdded"},
    {"mcp-approvals-changed", "McpApprovalsChanged"},
    {"team-changed", "TeamChanged"},
}};

}  // namespace

std::span<const EventDeclaration> declared_events() {
  return kEvents;
}

std::string kebab_case(std::string_view type_name) {
  std::string name;
  for (const char c : type_name) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (!name.empty()) name += '-';
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      name += c;
    }
  }
  return name;
}

void EventRegistry::record(std::type_index type, std::string_view type_name, Describe describe) {
  const std::string name = kebab_case(type_name);
  const bool declared = std::any_of(kEvents.begin(), kEvents.end(), [&](const auto& event) {
    return event.name == name && event.payload_type == type_name;
  });
  if (!declared) throw std::logic_error("Can't register event " + name + ": it is not declared");
  std::unique_lock lock(mutex_);
  for (const auto& [t, entry] : by_type_) {
    if (entry.name == name || t == type) {
      throw std::logic_error("Can't register event " + name + ": it is registered already");
    }
  }
  by_type_.emplace(type, Entry{name, std::string(type_name), type, describe});
}

std::string EventRegistry::name_of(std::type_index type) const {
  std::shared_lock lock(mutex_);
  const auto found = by_type_.find(type);
  if (found == by_type_.end()) {
    throw std::logic_error(std::string("no event is registered for the payload type ") +
                           type.name());
  }
  return found->second.name;
}

std::vector<EventRegistry::Entry> EventRegistry::entries() const {
  std::shared_lock lock(mutex_);
  std::vector<Entry> in_order;
  for (const auto& event : kEvents) {
    for (const auto& [type, entry] : by_type_) {
      if (entry.name == event.name) in_order.push_back(entry);
    }
  }
  return in_order;
}

EventRegistry& mounted_events(AppHandle& app) {
  const auto registry = app.states().get<EventRegistry>();
  if (!registry) {
    throw std::logic_error("the event registry is not mounted: events are sent only after set-up");
  }
  return *registry;
}

}  // namespace vesk::desktop::ipc
