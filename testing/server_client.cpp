#include "testing/server_client.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "testing/git_repo.hpp"

extern char** environ;

namespace vesk::testing {
namespace fs = std::filesystem;

rpc::RemoteCheckout remote_checkout_of(const fs::path& root) {
  const fs::path path = fs::canonical(root);
  fs::path common = git(path, {"rev-parse", "--git-common-dir"});
  common = fs::canonical(common.is_absolute() ? common : path / common);
  struct stat st {};
  ::stat(common.c_str(), &st);
  return rpc::RemoteCheckout{path.string(), common.string(),
                             std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino),
                             std::nullopt, ""};
}

ServerHome::ServerHome() : ServerHome(fs::path()) {}

ServerHome::ServerHome(fs::path home)
    : home_(home.empty() ? temp_ / "home" : std::move(home)),
      state_(temp_ / "state"),
      bin_(temp_ / "bin") {
  fs::create_directories(home_);
  fs::create_directories(bin_);
  fs::create_directory(state_);
  fs::permissions(state_, fs::perms::owner_all, fs::perm_options::replace);
  write_file(home_ / ".gitconfig",
             "[user]\n\tname = Vesk Test\n\temail = test@vesk.invalid\n"
             "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n");
}

void ServerHome::add_program(const std::string& name, const std::string& script) const {
  write_file(bin_ / name, script);
  fs::permissions(bin_ / name, fs::perms::owner_all, fs::perm_options::replace);
}

ServerClient::ServerClient(const fs::path& program, const ServerHome& home,
                           std::vector<std::string> args, std::vector<std::string> extra_env) {
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  stderr_path_ = scratch_ / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> env{
      "HOME=" + home.home().string(),
      "VESK_SERVER_STATE_DIR=" + home.state_dir().string(),
      "PATH=" + home.bin().string() + ":/usr/local/bin:/usr/bin:/bin",
      "LC_ALL=C",
      "GIT_CONFIG_NOSYSTEM=1",
  };
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int error =
      ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  if (error != 0) throw std::runtime_error("could not start " + program.string());
}

ServerClient::~ServerClient() {
  if (in_ >= 0) ::close(in_);
  if (!status_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (out_ >= 0) ::close(out_);
}

core::json::Uuid ServerClient::handshake() {
  send_frame(rpc::Frame{0, 0, 0, rpc::message::Hello{rpc::kProtocolVersion, {}}});
  std::optional<rpc::Frame> reply = read();
  if (!reply) throw std::runtime_error("no hello: " + stderr_text());
  const auto& hello =
      std::get<rpc::message::Hello>(static_cast<const rpc::Message::variant&>(reply->body));
  if (!hello.journal) throw std::runtime_error("the hello names no journal");
  return *hello.journal;
}

void ServerClient::send_bytes(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) throw std::runtime_error("write to the server failed");
    done += static_cast<size_t>(wrote);
  }
}

void ServerClient::send_frame(const rpc::Frame& frame) {
  send_bytes(rpc::encode_frame(frame));
}

void ServerClient::send(uint32_t channel, rpc::Message body) {
  send_frame(rpc::Frame{channel, ++sent_, held_ack_.value_or(received_), std::move(body)});
}

bool ServerClient::read_exact(char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(out_, out + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

std::optional<rpc::Frame> ServerClient::read() {
  unsigned char prefix[4];
  if (!read_exact(reinterpret_cast<char*>(prefix), 4)) return std::nullopt;
  const uint32_t length = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) |
                          (uint32_t{prefix[2]} << 8) | uint32_t{prefix[3]};
  body_.resize(length);
  if (!read_exact(body_.data(), length)) return std::nullopt;
  rpc::Frame frame = rpc::decode_frame(body_);
  if (frame.seq > received_) received_ = frame.seq;
  return frame;
}

rpc::ResponseResult ServerClient::call(const rpc::Request& request, core::json::Uuid id) {
  const uint32_t channel = next_channel();
  send(channel, rpc::message::Request{id, request});
  for (;;) {
    std::optional<rpc::Frame> frame = read();
    if (!frame) throw std::runtime_error("the server ended: " + stderr_text());
    const auto& body = static_cast<const rpc::Message::variant&>(frame->body);
    if (frame->channel == channel && std::holds_alternative<rpc::ResponseResult>(body)) {
      return std::get<rpc::ResponseResult>(body);
    }
  }
}

void ServerClient::acknowledge() {
  send(0, rpc::message::Ping{});
  // The pong itself is acknowledged by the next frame sent.
  read();
}

std::string ServerClient::read_rest() {
  std::string out;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return out;
    out.append(chunk, static_cast<size_t>(got));
  }
}

void ServerClient::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

int ServerClient::wait() {
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *status_;
}

void ServerClient::kill_hard() {
  ::kill(pid_, SIGKILL);
  wait();
}

std::string ServerClient::stderr_text() const {
  try {
    return read_file(stderr_path_);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace vesk::testing
