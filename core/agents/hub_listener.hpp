// The hook hub's accept loop on a listening socket the program bound (TCP on 127.0.0.1 in the
// desktop, a Unix socket in the remote server's hub folder): the thread "agent-hook-listener"
// hands every accepted connection to the hub (`admit_hub_connection`).
#pragma once

#include <memory>
#include <thread>

#include "core/agents/hook_hub.hpp"
#include "core/agents/hub_request.hpp"

namespace vesk::core::agents {

struct HubListenerOptions {
  // A connection whose peer (SO_PEERCRED) is not this process's effective user is closed
  // unanswered (a Unix socket).
  bool same_user_only = false;
  WholeHookEvents whole_hooks = WholeHookEvents::OnTheListener;
};

// Owns the listening socket and its thread; destruction stops accepting and joins the thread
// (requests already admitted finish on their own threads).
class HubListener {
 public:
  HubListener(int listen_fd, std::shared_ptr<HubState> hub, HubListenerOptions options = {});
  ~HubListener();
  HubListener(const HubListener&) = delete;
  HubListener& operator=(const HubListener&) = delete;

 private:
  void accept_loop();

  int listen_fd_;
  int wake_fd_;
  std::shared_ptr<HubState> hub_;
  HubListenerOptions options_;
  std::thread thread_;
};

}  // namespace vesk::core::agents
