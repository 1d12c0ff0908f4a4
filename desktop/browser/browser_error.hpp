// The failure of every browser service operation, each a sentence the front end and the agents
// read. Missing and outdated engines reach the front end as their own kinds, the rest as "browser".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "desktop/browser/engine_install_error.hpp"
#include "desktop/browser/host_link_error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::browser {

class BrowserError : public ipc::AppError {
 public:
  enum class Kind : uint8_t {
    EngineInstall,
    EngineMissing,
    EngineOutdated,
    BadAddress,
    NotRunning,
    NotAgentTab,
    AgentTabHeld,
    NotHeld,
    OtherThread,
    EngineFailed,
    WindowFailed,
    CallTimeout,
    CallRefused,
    PageCrashed,
    Unsupported,
    HostLink
  };

  static BrowserError engine_install(const EngineInstallError& error);
  static BrowserError engine_missing(const std::filesystem::path& host_program);
  static BrowserError engine_outdated(const std::filesystem::path& host_program);
  static BrowserError bad_address();
  static BrowserError not_running();
  static BrowserError not_agent_tab();
  static BrowserError agent_tab_held();
  static BrowserError not_held();
  static BrowserError other_thread();
  static BrowserError engine_failed(const std::string& reason);
  static BrowserError window_failed(const std::string& why);
  static BrowserError call_timeout();
  static BrowserError call_refused(const std::string& text);
  static BrowserError page_crashed();
  static BrowserError unsupported();
  static BrowserError host_link(const HostLinkError& error);

  Kind kind_of() const { return kind_; }

 private:
  BrowserError(Kind kind, std::string message);
  Kind kind_;
};

}  // namespace vesk::desktop::browser
