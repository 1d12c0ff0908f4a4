#include "server/agent_install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/agents/hook_installer.hpp"
#include "core/agents/program_lookup.hpp"
#include "core/agents/skill_document.hpp"
#include "core/agents/tool_definitions.hpp"
#include "core/agents/vesk_skill.hpp"
#include "core/agents/vesk_skill_texts.hpp"
#include "rpc/rpc_failure.hpp"
#include "server/request_journal.hpp"

namespace vesk::server {
namespace fs = std::filesystem;
namespace agents = core::agents;

namespace {

constexpr std::string_view kHostSkillPurpose =
    "to follow Team workers and drive the desktop Vesk browser";

[[noreturn]] void refuse(std::string message) {
  throw rpc::RpcFailureError(
      rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, std::move(message)});
}

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// An exclusive flock on `path` (created 0600), held until destruction.
class InstallLock {
 public:
  explicit InstallLock(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ < 0) refuse(system_text(errno));
    int result;
    do {
      result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      const int error = errno;
      ::close(fd_);
      refuse(system_text(error));
    }
  }
  ~InstallLock() { ::close(fd_); }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string host_skill_text(const fs::path& executable) {
  std::string guide = agents::tool_guides_text();
  guide += "\n\n";
  guide += agents::kTeamSkillGuide;
  return agents::render_vesk_skill(kHostSkillPurpose, executable, guide,
                                   agents::all_tool_definitions());
}

void ensure_agent(agents::HarnessId harness, const HookHub& hub) {
  if (!hub.running()) {
    throw rpc::RpcFailureError(
        rpc::RpcFailure{rpc::RpcFailureKind::Internal,
                        hub.failure().value_or("Agent hooks are unavailable on the host.")});
  }
  const std::string program(agents::harness_program(harness));
  if (!agents::program_on_path(program)) {
    refuse(program + " is not installed on the selected SSH host.");
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr) refuse("The host did not set HOME.");
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) refuse(error.message());
  const fs::path state = default_state_dir();
  try {
    ensure_private_dir(state);
  } catch (const StateFolderError& failure) {
    refuse(failure.what());
  }
  const agents::HookTargets targets = agents::hook_config_locations(
      fs::path(home), state / "hook-ownership.json", executable, &host_skill_text);
  const InstallLock lock(state / "hook-ownership.lock");
  agents::HookInstallStatus status;
  try {
    status = agents::install_harness_hooks(targets, harness);
  } catch (const agents::HookInstallError& failure) {
    refuse(failure.what());
  }
  if (status.state != agents::HookInstallState::Installed || status.detail) {
    refuse(status.detail.value_or("Could not install " + program + " hooks."));
  }
}

}  // namespace vesk::server
