#include "server/request_dispatch.hpp"

#include <cstdlib>

#include "core/agents/prompt_file.hpp"
#include "core/failure/failure.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "server/agent_install.hpp"
#include "server/operation_dispatch.hpp"
#include "server/request_journal.hpp"

namespace vesk::server {
namespace fs = std::filesystem;
namespace json = core::json;
namespace req = rpc::request;

namespace {

[[noreturn]] void terminals_not_handled() {
  throw rpc::RpcFailureError(
      rpc::RpcFailure{rpc::RpcFailureKind::Internal,
                      core::background_task_text("this server does not handle terminals yet")});
}

rpc::RpcFailure internal(std::string message) {
  return {rpc::RpcFailureKind::Internal, std::move(message)};
}

json::Value answer_request(RequestHost& host, const req::Inspect& r) {
  return json::to_value(host.checkouts.inspect(r));
}
json::Value answer_request(RequestHost& host, const req::Clone& r) {
  return json::to_value(host.checkouts.clone(r));
}
json::Value answer_request(RequestHost& host, const req::Bootstrap& r) {
  return json::to_value(host.checkouts.bootstrap(r));
}
json::Value answer_request(RequestHost& host, const req::TerminalCreate& r) {
  if (r.cols == 0 || r.rows == 0) {
    throw rpc::RpcFailureError(
        rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, "Terminal size must be above zero."});
  }
  return host.terminals.create(r);
}
json::Value answer_request(RequestHost& host, const req::TerminalKill& r) {
  host.terminals.kill(r);
  return nullptr;
}
json::Value answer_request(RequestHost& host, const req::TerminalList&) {
  return json::to_value(host.terminals.list());
}
json::Value answer_request(RequestHost& host, const req::EnsureAgent& r) {
  if (!host.hub) throw rpc::RpcFailureError(internal("Agent hooks are unavailable on the host."));
  ensure_agent(r.harness, *host.hub);
  return nullptr;
}
json::Value answer_request(RequestHost&, const req::PreparePrompt& r) {
  const fs::path folder = default_state_dir() / "daemon" / "pty-v1" / "prompts";
  fs::path file;
  try {
    // The folder is made and checked private first: a folder of the wrong mode is refused here,
    // never repaired. The length limit, the sweep and the file itself are the desktop's code.
    ensure_private_dir(folder);
    file = core::agents::write_prompt_file_in(folder, r.text);
  } catch (const std::exception& error) {
    throw rpc::RpcFailureError(internal(core::error_message(error)));
  }
  json::Object answer;
  answer.append_new("path", json::Value(core::fs::to_lossy_utf8(file.native())));
  answer.append_new("shell", json::Value(default_shell()));
  return json::Value(std::move(answer));
}

}  // namespace

json::Value HostTerminals::create(const req::TerminalCreate&) {
  terminals_not_handled();
}
void HostTerminals::kill(const req::TerminalKill&) {
  terminals_not_handled();
}
std::vector<std::string> HostTerminals::list() {
  terminals_not_handled();
}

std::string default_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell && *shell && core::fs::is_valid_utf8(shell)) return shell;
  return "/bin/sh";
}

rpc::ResponseResult dispatch_request(RequestHost& host, const rpc::Request& request) {
  return std::visit(
      [&](const auto& r) -> rpc::ResponseResult {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, req::Worktree>) {
          return dispatch_operation(host.checkouts, r.checkout, r.operation);
        } else {
          try {
            return answer_request(host, r);
          } catch (const std::exception& error) {
            return failure_of_handler(error);
          }
        }
      },
      static_cast<const rpc::Request::variant&>(request));
}

}  // namespace vesk::server
