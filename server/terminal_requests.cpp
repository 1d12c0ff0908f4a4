#include "server/terminal_requests.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/fs/lossy_utf8.hpp"
#include "core/git/child_descriptors.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/error.hpp"
#include "rpc/rpc_failure.hpp"
#include "server/request_journal.hpp"
#include "server/terminal_attachment.hpp"

extern char** environ;

namespace vesk::server {
namespace fs = std::filesystem;
namespace json = core::json;
namespace daemon = pty_daemon;

namespace {

constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(50);

[[noreturn]] void internal(std::string message) {
  throw rpc::RpcFailureError(rpc::RpcFailure{rpc::RpcFailureKind::Internal, std::move(message)});
}

// One request on a fresh link and its answer. Throws rpc::RpcFailureError (internal).
daemon::Message ask(const daemon::Request& request,
                    std::pair<daemon::DaemonLink, daemon::Receiver<daemon::Message>>& link) {
  try {
    daemon::write_daemon_request(link.first, request);
  } catch (const std::exception& error) {
    internal(daemon::own_text(error));
  }
  daemon::Message answer;
  if (link.second.recv_for(kAnswerWait, answer) != daemon::RecvStatus::Item) {
    internal("the terminal daemon did not answer");
  }
  return answer;
}

std::optional<std::pair<daemon::DaemonLink, daemon::Receiver<daemon::Message>>> try_open(
    const fs::path& folder) {
  try {
    return daemon::open_daemon_link(folder);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const daemon::Message::variant& alt(const daemon::Message& message) {
  return static_cast<const daemon::Message::variant&>(message);
}

// The variant's name and fields, for an answer no request expects.
std::string render(const daemon::Message& message) {
  return json::to_string(message);
}

bool is_reserved(std::string_view name) {
  return name == "VESK_PTY_DAEMON_DIR" || name == "VESK_HOOK_SOCKET" || name == "VESK_SESSION_ID" ||
         name == "VESK_HOOK_TOKEN";
}

}  // namespace

fs::path terminal_daemon_folder() {
  return default_state_dir() / "daemon" / "pty-v1";
}

void DaemonTerminals::start_daemon() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The daemon outlives this server: it keeps none of the server's descriptors.
  core::git::keep_only_standard_streams(actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process session: the daemon outlives the SSH session and this server.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = program_.string();
  std::string flag = "--pty-daemon";
  std::string folder = folder_.string();
  char* argv[] = {program.data(), flag.data(), folder.data(), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) internal(std::strerror(error));
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  for (;;) {
    if (try_open(folder_)) return;
    if (std::chrono::steady_clock::now() >= deadline) internal("the terminal daemon did not start");
    std::this_thread::sleep_for(kPoll);
  }
}

void DaemonTerminals::reach_or_start() {
  if (!daemon::lock_daemon_folder(folder_)) return start_daemon();
  if (daemon_version_matches(folder_)) return;
  auto link = try_open(folder_);
  if (!link) return start_daemon();
  // Another release: replaced only while it holds no sessions.
  daemon::Message answer;
  try {
    answer = ask(daemon::Request(daemon::request::List{}), *link);
  } catch (const rpc::RpcFailureError&) {
    return;
  }
  const auto* sessions = std::get_if<daemon::message::Sessions>(&alt(answer));
  if (!sessions || !sessions->ids.empty()) return;
  try {
    daemon::write_daemon_request(link->first, daemon::Request(daemon::request::Shutdown{}));
  } catch (const std::exception&) {
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (daemon::lock_daemon_folder(folder_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
  }
  start_daemon();
}

json::Value DaemonTerminals::create(const rpc::request::TerminalCreate& request) {
  // The daemon cannot listen where no socket can be: said now, with the reason, rather than as
  // a daemon that did not start. A long folder's socket lies in a short private folder.
  try {
    daemon::socket_path_for(folder_);
  } catch (const std::exception& error) {
    internal("invalid terminal daemon socket path " + (folder_ / daemon::kSocketFile).string() +
             ": " + daemon::own_text(error));
  }
  reach_or_start();
  auto link = try_open(folder_);
  if (!link) {
    try {
      link = daemon::open_daemon_link(folder_);
    } catch (const std::exception& error) {
      internal(daemon::own_text(error));
    }
  }
  daemon::request::Create create;
  create.id = request.session;
  create.cwd = request.cwd;
  create.program = request.program.empty() ? default_shell() : request.program;
  create.args = request.args;
  for (const auto& [name, value] : request.env) {
    if (!is_reserved(name)) create.env.emplace_back(name, value);
  }
  if (hub_) {
    create.env.emplace_back("VESK_SESSION_ID", request.session);
    create.env.emplace_back("VESK_HOOK_TOKEN", hub_->token);
    create.env.emplace_back("VESK_HOOK_SOCKET", hub_->socket);
  }
  create.env.emplace_back("VESK_PTY_DAEMON_DIR", core::fs::to_lossy_utf8(folder_.native()));
  create.cols = request.cols;
  create.rows = request.rows;
  const daemon::Message answer = ask(daemon::Request(std::move(create)), *link);
  json::Object reply;
  if (const auto* created = std::get_if<daemon::message::Created>(&alt(answer))) {
    reply.append_new("pid", created->pid ? json::Value(*created->pid) : json::Value());
    return json::Value(std::move(reply));
  }
  if (const auto* failed = std::get_if<daemon::message::Error>(&alt(answer))) {
    if (failed->message.find("already exists") == std::string::npos) internal(failed->message);
    reply.append_new("pid", json::Value());
    return json::Value(std::move(reply));
  }
  internal("the terminal daemon answered " + render(answer));
}

void DaemonTerminals::kill(const rpc::request::TerminalKill& request) {
  auto link = try_open(folder_);
  if (!link) return;
  const daemon::Message answer =
      ask(daemon::Request(daemon::request::Kill{request.session}), *link);
  if (std::holds_alternative<daemon::message::Ok>(alt(answer))) return;
  if (const auto* failed = std::get_if<daemon::message::Error>(&alt(answer))) {
    if (failed->message.find("no session") != std::string::npos) return;
    internal(failed->message);
  }
  internal("the terminal daemon answered " + render(answer));
}

std::vector<std::string> DaemonTerminals::list() {
  auto link = try_open(folder_);
  if (!link) return {};
  const daemon::Message answer = ask(daemon::Request(daemon::request::List{}), *link);
  if (const auto* sessions = std::get_if<daemon::message::Sessions>(&alt(answer)))
    return sessions->ids;
  if (const auto* failed = std::get_if<daemon::message::Error>(&alt(answer)))
    internal(failed->message);
  internal("the terminal daemon answered " + render(answer));
}

}  // namespace vesk::server
