// The long-running commands bots start in their folders: the command table, the start under the
// allowed patterns with at most five running per bot, the stop, the listing, and the watcher that
// tells the bot's conversation when its command ended, with the tail of what it printed.
//
// The table is held under one lock from the running count to the appended entry, so two starts of
// one bot cannot both pass the limit; the change notifier is called after the lock is released.
// Each started command has a watcher on a detached thread of its own that polls the command host;
// it reads the entry's stop flag without the table lock and ends silently once the command was
// stopped. The table is not stored: after a restart it is empty.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/registry/events.hpp"

namespace vesk::desktop::bots {

// Where bot commands run: sessions of a pseudo-terminal, started without a shell.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  // Starts `argv` in `folder`; the new session's id. Throws std::exception with the failure's text.
  virtual std::string start(const std::filesystem::path& folder,
                            const std::vector<std::string>& argv) = 0;
  // False for an unknown session.
  virtual bool running(const std::string& session) = 0;
  // What the session printed, as plain text; empty for an unknown session.
  virtual std::string printed_text(const std::string& session) = 0;
  // Ends the session and lets it go; nothing for an unknown one.
  virtual void stop(const std::string& session) = 0;
};

struct RunningCommand {
  std::string session;
  std::string command;
  bool running = false;
  core::fs::UnixSecs started_at;
  std::string output;
};
// clang-format off
VESK_JSON_RECORD(RunningCommand, .module("vesk_ide_lib::bots::bot_processes")
    .doc(" A command a bot started, as the Agents tab shows it.")
    .fields(VESK_FIELD(session), VESK_FIELD(command), VESK_FIELD(running),
            VESK_FIELD(started_at).doc(" Unix seconds."),
            VESK_FIELD(output).doc(" The last lines it printed.")))
// clang-format on

inline constexpr size_t kMostRunningCommands = 5;
// Past this many entries of a bot, each start drops the oldest one that has ended.
inline constexpr size_t kKeptCommandEntries = 20;

struct StartedCommand {
  std::string session;
};

// The notice a bot's conversation gets when a command it left running ended by itself.
std::string finished_command_notice(std::string_view command, std::string_view tail);

class BotProcesses : public std::enable_shared_from_this<BotProcesses> {
 public:
  using FinishSink = std::function<void(const ConversationKey&, const std::string&)>;
  using ChangeNotifier = std::function<void(const std::string& bot)>;

  // Made only as a shared object: the watchers hold it weakly and end once it is gone.
  static std::shared_ptr<BotProcesses> create(std::filesystem::path root,
                                              std::shared_ptr<CommandHost> host,
                                              std::chrono::milliseconds poll_interval);

  // Set once each; a later setting is dropped. Until the sink is set, an ended command is not
  // reported.
  void set_finish_sink(FinishSink sink);
  void set_change_notifier(ChangeNotifier notifier);

  // Starts the command for the conversation's bot in its folder; the session id, or the refusal
  // or failure text the bot reads. The conversation names the bot by its thread or, for a channel,
  // by `bot`.
  std::variant<StartedCommand, std::string> start_command(const ConversationKey& conversation,
                                                          const std::string& bot,
                                                          std::string_view command);
  // Stops the bot's command of that session; throws BotError (CommandPatternRefused) when the bot
  // did not start it. The entry stays listed.
  void stop_command(const std::string& bot, const std::string& session);
  // The bot's commands, newest first; empty for an id that never started one.
  std::vector<RunningCommand> list_commands(const std::string& bot);
  // Forgets every command of the bot and stops them, silently (the bot is being deleted).
  void stop_bot_commands(const std::string& bot);

  // The program quits: the sessions end with it, which is no end to tell a bot of.
  void quiet_at_quit();

  const std::filesystem::path& root() const { return root_; }

 private:
  struct Entry {
    std::string session;
    std::string command;
    std::shared_ptr<std::atomic<bool>> stopped;
    core::fs::UnixSecs started_at;
  };

  BotProcesses(std::filesystem::path root, std::shared_ptr<CommandHost> host,
               std::chrono::milliseconds poll_interval);
  static void watch(std::weak_ptr<BotProcesses> processes, ConversationKey conversation,
                    std::string command, std::string session,
                    std::shared_ptr<std::atomic<bool>> stopped);
  FinishSink finish_sink();
  void notify_change(const std::string& bot);

  const std::filesystem::path root_;
  const std::shared_ptr<CommandHost> host_;
  const std::chrono::milliseconds poll_interval_;

  std::mutex slots_mutex_;
  FinishSink finish_sink_;
  ChangeNotifier change_notifier_;

  std::mutex table_mutex_;
  std::map<std::string, std::vector<Entry>> table_;
};

}  // namespace vesk::desktop::bots
