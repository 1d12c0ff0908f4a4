#include "server/request_dispatch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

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

constexpr size_t kMaxPromptBytes = 500'000;

[[noreturn]] void terminals_not_handled() {
  throw rpc::RpcFailureError(
      rpc::RpcFailure{rpc::RpcFailureKind::Internal,
                      core::background_task_text("this server does not handle terminals yet")});
}

rpc::RpcFailure internal(std::string message) {
  return {rpc::RpcFailureKind::Internal, std::move(message)};
}

// Removes the folder's entries last changed 24 hours ago or earlier; what fails is skipped.
void sweep_prompts(const fs::path& folder) {
  const auto now = std::chrono::system_clock::now();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec)));
    if (changed <= now && now - changed >= std::chrono::seconds(86'400)) {
      ::unlink(it->path().c_str());
    }
  }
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
    file = write_prompt_file(folder, r.text);
  } catch (const std::exception& error) {
    throw rpc::RpcFailureError(internal(error.what()));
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

fs::path write_prompt_file(const fs::path& folder, std::string_view text) {
  ensure_private_dir(folder);
  if (text.size() > kMaxPromptBytes) throw std::runtime_error("the prompt is too long");
  sweep_prompts(folder);
  const fs::path file = folder / ("prompt-" + json::Uuid::v4().to_string() + ".md");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error(std::string("could not write the prompt file: ") +
                             std::strerror(errno));
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      const int saved = errno;
      ::close(fd);
      ::unlink(file.c_str());
      throw std::runtime_error(std::string("could not write the prompt file: ") +
                               std::strerror(saved));
    }
    done += static_cast<size_t>(wrote);
  }
  ::close(fd);
  return file;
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
