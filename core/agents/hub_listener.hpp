// The hook hub's accept loop on a listening socket the program bound (TCP on 127.0.0.1 in the
// desktop, a Unix socket in the remote server's hub folder): the thread "agent-hook-listener"
// hands every accepted connection to the hub (`admit_hub_connection`).
#pragma once

#include <memory>
#include <thread>

#include "core/agents/hook_hub.hpp"

namespace vesk::core::agents {

// Owns the listening socket and its thread; destruction stops accepting and joins the thread
// (requests already admitted finish on their own threads).
class HubListener {
 public:
  // With `same_user_only` (a Unix socket), a connection whose peer (SO_PEERCRED) is not this
  // process's effective user is closed unanswered.
  HubListener(int listen_fd, std::shared_ptr<HubState> hub, bool same_user_only = false);
  ~HubListener();
  HubListener(const HubListener&) = delete;
  HubListener& operator=(const HubListener&) = delete;

 private:
  void accept_loop();

  int listen_fd_;
  int wake_fd_;
  std::shared_ptr<HubState> hub_;
  bool same_user_only_;
  std::thread thread_;
};

}  // namespace vesk::core::agents
