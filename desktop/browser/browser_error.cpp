#include "desktop/browser/browser_error.hpp"

#include <utility>

namespace vesk::desktop::browser {

namespace {
ipc::IpcErrorKind front_end_kind(BrowserError::Kind kind) {
  switch (kind) {
    case BrowserError::Kind::EngineMissing:
      return ipc::IpcErrorKind::BrowserEngineMissing;
    case BrowserError::Kind::EngineOutdated:
      return ipc::IpcErrorKind::BrowserEngineOutdated;
    default:
      return ipc::IpcErrorKind::Browser;
  }
}
}  // namespace

BrowserError::BrowserError(Kind kind, std::string message)
    : ipc::AppError(front_end_kind(kind), std::move(message)), kind_(kind) {}

BrowserError BrowserError::engine_install(const EngineInstallError& error) {
  return {Kind::EngineInstall, error.message()};
}
BrowserError BrowserError::engine_missing(const std::filesystem::path& host_program) {
  return {Kind::EngineMissing, "the browser engine is not installed (expected " +
                                   host_program.string() +
                                   "); install it in Vesk's settings, under Browser"};
}
BrowserError BrowserError::engine_outdated(const std::filesystem::path& host_program) {
  return {Kind::EngineOutdated,
          "the browser engine at " + host_program.string() +
              " is out of date for this Vesk; update it in Vesk's settings, under Browser"};
}
BrowserError BrowserError::bad_address() {
  return {Kind::BadAddress, "enter an http or https address"};
}
BrowserError BrowserError::not_running() {
  return {Kind::NotRunning, "the browser is not running"};
}
BrowserError BrowserError::not_agent_tab() {
  return {Kind::NotAgentTab, "only the tab an agent uses can be taken over"};
}
BrowserError BrowserError::agent_tab_held() {
  return {Kind::AgentTabHeld, "the person is using the agent's tab; they must give it back first"};
}
BrowserError BrowserError::not_held() {
  return {Kind::NotHeld, "the person must hold the tab to record what they do on it"};
}
BrowserError BrowserError::other_thread() {
  return {Kind::OtherThread, "the tab is linked to another thread of its bot"};
}
BrowserError BrowserError::engine_failed(const std::string& reason) {
  return {Kind::EngineFailed, "the browser engine failed: " + reason};
}
BrowserError BrowserError::window_failed(const std::string& why) {
  return {Kind::WindowFailed, "could not open the browser window: " + why};
}
BrowserError BrowserError::call_timeout() {
  return {Kind::CallTimeout, "the page did not answer in time"};
}
BrowserError BrowserError::call_refused(const std::string& text) {
  return {Kind::CallRefused, "the page refused the call: " + text};
}
BrowserError BrowserError::page_crashed() {
  return {Kind::PageCrashed,
          "the page crashed; reload it or open an address in it to start it again"};
}
BrowserError BrowserError::unsupported() {
  return {Kind::Unsupported, "the browser is only available on Linux and Windows for now"};
}
BrowserError BrowserError::host_link(const HostLinkError& error) {
  return {Kind::HostLink, error.what()};
}

}  // namespace vesk::desktop::browser
