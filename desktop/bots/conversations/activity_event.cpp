#include "desktop/bots/conversations/activity_event.hpp"

namespace vesk::desktop::bots {

void declare_activity_events(ipc::EventRegistry& registry) {
  registry.record<BotActivityChanged>();
}

ActivityNotify activity_notifier(ipc::AppHandle& app) {
  return [&app](const std::string& thread) {
    try {
      ipc::emit(app, BotActivityChanged{thread});
    } catch (const std::exception&) {
      // At shutdown the registry may be gone already.
    }
  };
}

}  // namespace vesk::desktop::bots
