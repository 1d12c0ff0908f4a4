// One admitted request to its reply: checkout requests to the host's checkout code, `worktree`
// to the operation dispatch, terminal requests to the host's terminal daemon, agent requests
// (hooks, prompt files) here.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "rpc/message.hpp"
#include "rpc/request.hpp"
#include "server/host_checkouts.hpp"

namespace vesk::server {

// The host's terminal daemon as the terminal requests use it. The daemon link of the host
// implements it; without one every terminal request is answered as not handled.
class HostTerminals {
 public:
  virtual ~HostTerminals() = default;
  // {"pid": …}; throws like the checkout code.
  virtual core::json::Value create(const rpc::request::TerminalCreate& request);
  virtual void kill(const rpc::request::TerminalKill& request);
  // The session IDs the daemon holds.
  virtual std::vector<std::string> list();
};

class HookHub;

// What request dispatch works with; all of it outlives the session.
struct RequestHost {
  HostCheckouts& checkouts;
  HostTerminals& terminals;
  std::shared_ptr<HookHub> hub;  // the session's hook hub; none: agent hooks unavailable
};

rpc::ResponseResult dispatch_request(RequestHost& host, const rpc::Request& request);

// SHELL when it is set, valid UTF-8 and not empty, else "/bin/sh".
std::string default_shell();

}  // namespace vesk::server
