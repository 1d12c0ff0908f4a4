// The event that tells the screen to read a conversation's activity again.
#pragma once

#include "desktop/bots/conversations/activity_store.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {

// Records `BotActivityChanged` in the registry.
void declare_activity_events(ipc::EventRegistry& registry);

// The change callback of activity runs: sends "bot-activity-changed" with the conversation key;
// a failure to send is dropped. `app` must outlive every run started with it.
ActivityNotify activity_notifier(ipc::AppHandle& app);

}  // namespace vesk::desktop::bots
