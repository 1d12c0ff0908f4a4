// One running desktop program per application data folder.
//
// The first start holds an flock on `<data folder>/instance.lock` (beside app.db) and listens on a
// Unix socket in a private short folder (`$XDG_RUNTIME_DIR/vesk/` or `/tmp/vesk-<uid>/`, mode 0700,
// named by a hash of the data folder). A later start finds the lock taken, hands its arguments
// and working folder over the socket (peer uid checked on both sides) and ends with code 0.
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

// The private folder of the instance sockets (created 0700 when missing; refused when it belongs
// to someone else or is open to others).
std::filesystem::path instance_socket_folder();
std::filesystem::path instance_socket_path(const std::filesystem::path& data_folder);

class SingleInstance {
 public:
  // Takes the lock and listens; `on_second_start` runs on the thread "vesk-instance".
  // Returns null when another instance holds the lock.
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& data_folder,
                                                 std::function<void(const Handover&)> on_second_start);
  ~SingleInstance();

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                 std::function<void(const Handover&)> on_second_start);
  void serve();

  int lock_fd_;
  int listen_fd_;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::function<void(const Handover&)> on_second_start_;
  std::unique_ptr<struct InstanceThread> thread_;
};

// The second start: hands `handover` to the running instance of `data_folder`, retrying while it
// is still starting. Throws ShellError when no instance answers.
void hand_over(const std::filesystem::path& data_folder, const Handover& handover);

}  // namespace vesk::desktop::shell
