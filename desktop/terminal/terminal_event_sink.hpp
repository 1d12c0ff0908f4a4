// How sessions report what happens to them, without knowing the front end. The desktop's sink
// turns each report into a front-end event and sends live output to the attached screen.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/terminal/output_channels.hpp"
#include "desktop/terminal/terminal_records.hpp"

namespace vesk::desktop::terminal {

class TerminalEventSink {
 public:
  virtual ~TerminalEventSink() = default;
  virtual void send_terminal_output(const std::string& id, uint32_t seq, std::string bytes) = 0;
  virtual void emit_terminal_exit(const std::string& id, std::optional<int32_t> code) = 0;
  virtual void emit_agent_status_changed(const std::string& id, std::optional<HarnessId> harness,
                                         std::optional<AgentStatus> status) = 0;
  virtual void emit_terminal_created(const TerminalInfo& info) = 0;
  virtual void emit_terminal_closed(const std::string& id) = 0;
  virtual void emit_terminal_title_changed(const std::string& id, const std::string& title) = 0;
};

// The desktop's sink: events to every window through the application handle, output to the
// registry. Once detached (the program ends) it reports nothing more: session threads may outlive
// the application handle.
class AppTerminalEventSink : public TerminalEventSink {
 public:
  AppTerminalEventSink(ipc::AppHandle& app, std::shared_ptr<OutputChannelRegistry> channels)
      : app_(&app), channels_(std::move(channels)) {}

  void detach();

  void send_terminal_output(const std::string& id, uint32_t seq, std::string bytes) override;
  void emit_terminal_exit(const std::string& id, std::optional<int32_t> code) override;
  void emit_agent_status_changed(const std::string& id, std::optional<HarnessId> harness,
                                 std::optional<AgentStatus> status) override;
  void emit_terminal_created(const TerminalInfo& info) override;
  void emit_terminal_closed(const std::string& id) override;
  void emit_terminal_title_changed(const std::string& id, const std::string& title) override;

 private:
  template <class Payload>
  void emit(const Payload& payload);

  std::mutex mutex_;  // held while an event is sent, so that detach waits for it
  ipc::AppHandle* app_;
  std::shared_ptr<OutputChannelRegistry> channels_;
};

}  // namespace vesk::desktop::terminal
