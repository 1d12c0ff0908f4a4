// One running desktop program per application data folder and per home directory.
//
// The first start holds an flock on `<data folder>/instance.lock` (beside app.db) and one on
// `<home>/home.lock`, and listens on a Unix socket in a private short folder
// (`$XDG_RUNTIME_DIR/vesk/` or `/tmp/vesk-<uid>/`, mode 0700, named by a hash of the data folder)
// whose path it writes into the home's lock file. A later start that finds either lock taken
// hands its arguments and working folder over that socket (peer uid checked on both sides), gets
// the running program's page address back and ends with code 0.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::shell {
namespace json = vesk::core::json;

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};
VESK_JSON_RECORD(Handover, .module("vesk_ide_lib::shell::single_instance")
    .doc(" What a second start hands to the running instance.")
    .fields(VESK_FIELD(args), VESK_FIELD(cwd)))

// The running instance's answer to a second start.
struct HandoverReply {
  std::string page;  // the address its window loads and its windowless start prints
};
VESK_JSON_RECORD(HandoverReply, .module("vesk_ide_lib::shell::single_instance")
    .doc(" The running instance's answer to a second start.")
    .fields(VESK_FIELD(page)))

// The private folder of the instance sockets (created 0700 when missing; refused when it belongs
// to someone else or is open to others).
std::filesystem::path instance_socket_folder();
std::filesystem::path instance_socket_path(const std::filesystem::path& data_folder);

class SingleInstance {
 public:
  // Creates the data folder and the home when missing (0700, with missing parents), takes both
  // locks and binds the socket. Returns null when another instance holds either lock. Throws
  // ShellError when a folder or lock cannot be made. A socket that cannot be made keeps both locks
  // (see socket_failure).
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& data_folder,
                                                 const std::filesystem::path& home);
  ~SingleInstance();

  // Why there is no socket (second starts then stop with an error instead of handing over);
  // empty when there is one.
  const std::string& socket_failure() const { return socket_failure_; }

  // Starts answering second starts (until now they wait): each is answered with `page`, then
  // `on_second_start` runs on the thread "vesk-instance".
  void serve(std::string page, std::function<void(const Handover&)> on_second_start);

 private:
  SingleInstance(int data_lock_fd, int home_lock_fd);
  // Binds the socket at `socket_path`; throws ShellError.
  void listen(const std::filesystem::path& socket_path);
  void answer_second_starts();

  int data_lock_fd_;
  int home_lock_fd_;
  int listen_fd_ = -1;
  std::string socket_failure_;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::string page_;
  std::function<void(const Handover&)> on_second_start_;
  std::unique_ptr<struct InstanceThread> thread_;
};

// The second start: hands `handover` to the instance that runs on `data_folder` or on `home`,
// retrying while it is still starting, and returns its page address. Throws ShellError when no
// instance answers, at once when neither this start nor the running one has a socket.
std::string hand_over(const std::filesystem::path& data_folder, const std::filesystem::path& home,
                      const Handover& handover);

}  // namespace vesk::desktop::shell
