// The terminals as orchestration reaches them: open one in a worktree outside any team, ask
// whether it runs, read its screen as plain text, close it. No terminal error passes through.
//
//   auto service = app.states().get<TerminalService>();
//   OpenedTerminal opened = service->open(worktree, "make test");
//   if (opened.id) text = service->screen_text(*opened.id);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::terminal {

// The new session's id, or the text of the error that stopped the open.
struct OpenedTerminal {
  std::optional<std::string> id;
  std::string error;
};

class TerminalService {
 public:
  virtual ~TerminalService() = default;
  // A new terminal of 120 columns and 32 rows, under a fresh id, with no record and no team
  // member, running `command` when given.
  virtual OpenedTerminal open(const std::filesystem::path& worktree,
                              const std::optional<std::string>& command) = 0;
  // False also for a session the manager does not know.
  virtual bool is_running(const std::string& id) = 0;
  // The session's output without escape sequences and controls; empty when there is no session.
  virtual std::string screen_text(const std::string& id) = 0;
  // Closes the session, then its team member leaves; a failed close does nothing more.
  virtual void close(const std::string& id) = 0;
};

// The service over the app-wide terminal manager, fetched on every call; a program without one
// registered is stopped.
class AppTerminalService final : public TerminalService {
 public:
  explicit AppTerminalService(ipc::AppHandle& app) : app_(app) {}
  OpenedTerminal open(const std::filesystem::path& worktree,
                      const std::optional<std::string>& command) override;
  bool is_running(const std::string& id) override;
  std::string screen_text(const std::string& id) override;
  void close(const std::string& id) override;

 private:
  ipc::AppHandle& app_;
};

}  // namespace vesk::desktop::terminal
