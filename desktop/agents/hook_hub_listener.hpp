// The hook hub's TCP side in the desktop program: a listener on 127.0.0.1 at a port the system
// picks, whose thread "agent-hook-listener" hands every accepted connection to the hub.
#pragma once

#include <memory>
#include <thread>

#include "core/agents/hook_hub.hpp"

namespace vesk::desktop::agents {

// Owns the listening socket and its thread; destruction stops accepting and joins the thread
// (requests already admitted finish on their own threads).
class HubListener {
 public:
  HubListener(int listen_fd, std::shared_ptr<core::agents::HubState> hub);
  ~HubListener();
  HubListener(const HubListener&) = delete;
  HubListener& operator=(const HubListener&) = delete;

 private:
  void accept_loop();

  int listen_fd_;
  int wake_fd_;
  std::shared_ptr<core::agents::HubState> hub_;
  std::thread thread_;
};

struct StartedHub {
  std::shared_ptr<core::agents::Hub> hub;
  std::shared_ptr<HubListener> listener;  // null when the hub does not listen
};

// Binds and starts the listener. Never fails: a hub that cannot listen comes back with its reason
// (and the failure is logged).
StartedHub start_hook_hub();

}  // namespace vesk::desktop::agents
