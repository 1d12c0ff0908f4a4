#include "testing/running_ide.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/json/json.hpp"

extern char** environ;

namespace vesk::testing {
namespace fs = std::filesystem;
namespace json = core::json;

IdeFolders IdeFolders::under(const fs::path& root) {
  IdeFolders folders{root / "home", root / "data", root / "run"};
  for (const fs::path& folder : {folders.home, folders.data, folders.run}) {
    fs::create_directories(folder);
  }
  ::chmod(folders.run.c_str(), 0700);
  return folders;
}

namespace {

std::optional<json::Value> read_ui_file(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    return json::parse(text.str());
  } catch (const json::Error&) {
    return std::nullopt;  // written through rename, but read while it is being replaced
  }
}

}  // namespace

RunningIde::RunningIde(const fs::path& program, const IdeFolders& folders,
                       const std::vector<std::pair<std::string, std::string>>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  merged["VESK_HEADLESS"] = "1";
  merged["VESK_HOME"] = folders.home.string();
  merged["XDG_DATA_HOME"] = folders.data.string();
  merged["XDG_RUNTIME_DIR"] = folders.run.string();
  for (const auto& [name, value] : env) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const fs::path ui = folders.home / "ui.json";
  fs::remove(ui);
  const std::string log = (folders.home.parent_path() / "stderr.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  const int failed = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("could not start " + path);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::optional<json::Value> address;
  while (!(address = read_ui_file(ui))) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("vesk_ide ended before it served its page");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("vesk_ide wrote no ui.json");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string url = address->get("address")->as_string();
  const uint16_t port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  client_ = std::make_unique<BridgeClient>(port, address->get("token")->as_string());
}

RunningIde::~RunningIde() {
  client_.reset();
  if (pid_ > 0) stop(SIGKILL);
}

void RunningIde::send(const std::string& frame) {
  client_->stream().text(true);
  client_->stream().write(boost::asio::buffer(frame));
}

std::string RunningIde::read_frame(bool& binary) {
  boost::beast::flat_buffer buffer;
  client_->stream().read(buffer);
  binary = client_->stream().got_binary();
  return boost::beast::buffers_to_string(buffer.data());
}

json::Value RunningIde::call(std::string_view command, const std::string& args_json) {
  const uint64_t id = ++next_id_;
  send(R"({"id":)" + std::to_string(id) + R"(,"cmd":)" +
       json::to_string(json::Value(std::string(command))) + R"(,"args":)" + args_json + "}");
  for (;;) {
    bool binary = false;
    const std::string frame = read_frame(binary);
    if (!binary) {
      json::Value value = json::parse(frame);
      const json::Value* reply_id = value.get("id");
      if (reply_id != nullptr && value.get("ok") != nullptr &&
          json::to_string(*reply_id) == std::to_string(id)) {
        return value;
      }
    }
    if (on_frame) on_frame(frame, binary);
  }
}

int RunningIde::stop(int signal) {
  if (pid_ <= 0) return 0;
  ::kill(pid_, signal);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

}  // namespace vesk::testing
