// Bot commands as background sessions of the terminal manager: 120 columns by 32 rows, the
// program run as its argument vector in the bot's folder, its environment without VESK_*
// variables; the printed text is the session's kept output without escape sequences.
#pragma once

#include <memory>

#include "desktop/bots/registry/processes.hpp"
#include "desktop/terminal/terminal_manager.hpp"

namespace vesk::desktop::bots {

inline constexpr uint16_t kCommandColumns = 120;
inline constexpr uint16_t kCommandRows = 32;

class TerminalCommandHost : public CommandHost {
 public:
  explicit TerminalCommandHost(std::shared_ptr<terminal::TerminalManager> terminals)
      : terminals_(std::move(terminals)) {}

  std::string start(const std::filesystem::path& folder,
                    const std::vector<std::string>& argv) override;
  bool running(const std::string& session) override;
  std::string printed_text(const std::string& session) override;
  void stop(const std::string& session) override;

 private:
  std::shared_ptr<terminal::TerminalSession> session(const std::string& id);

  std::shared_ptr<terminal::TerminalManager> terminals_;
};

}  // namespace vesk::desktop::bots
