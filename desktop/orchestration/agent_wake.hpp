// The agent wake: types the reports that wait for an agent orchestrator into its terminal, as one
// pasted message, once its agent has finished its turn and the person has no unfinished line in
// that terminal. Every write of the person passes through it, so it keeps one input-draft flag per
// terminal (stored with the session record, so it survives a restart) and its own typing and the
// person's keystrokes take turns.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/agent_status.hpp"
#include "desktop/orchestration/orchestration_clock.hpp"

namespace vesk::desktop::orchestration {

class OrchestrationService;

// Whether the input line holds unsent text after `text` is written to it, starting from `had`:
// Ctrl+C, LF, CR and Ctrl+U clear it, escape sequences leave it, printable characters set it.
bool input_draft_after(bool had, std::string_view text);

// What the wake needs of the terminals.
struct WakeTerminals {
  struct Look {
    bool running = false;
    std::optional<core::agents::AgentStatus> status;
  };
  // The terminal's state, or none when the manager does not know it.
  std::function<std::optional<Look>(const std::string& session)> look;
  // Writes bytes to the terminal's input; throws with the terminal's error text.
  std::function<void(const std::string& session, std::string_view bytes)> write;
  // Whether the terminal's foreground program is its member's own agent: text is typed only then.
  std::function<bool(const std::string& session)> agent_in_foreground;
  // Stores the draft flag of a running session; throws with the database's text.
  std::function<void(const std::string& session, bool draft)> store_draft;
};

class AgentWake {
 public:
  // `run_later` runs a hand-over off the caller's thread (the orchestration's pool).
  AgentWake(WakeTerminals terminals, std::shared_ptr<OrchestrationService> reports,
            OrchestrationClock& clock, std::function<void(std::function<void()>)> run_later);

  // The drafts kept by the session records, at start.
  void restore_drafts(const std::vector<std::string>& draft_sessions);
  // After the kept terminals were rejoined: drafts of terminals that are gone are dropped, and
  // listed terminals whose reports wait are woken.
  void restore_report_notifications(const std::vector<std::string>& listed,
                                    const std::vector<std::string>& waiting);

  void notify_reports_waiting(const std::string& session);
  void try_hand_over(const std::string& session);
  // The decision and the delivery; failures go to the log only.
  void hand_reports_to_coordinator(const std::string& session);

  // A write of the person: tracks the draft, writes, then tries a hand-over. Throws the
  // terminal's error.
  void write_terminal_input(const std::string& session, std::string_view text);
  bool has_input_draft(const std::string& session);
  void forget_terminal(const std::string& session);

  // The text, 150 ms, then a carriage return; only while the agent is in the foreground.
  void type_and_submit(const std::string& session, const std::string& text);
  // The bracketed paste of the text, submitted the same way.
  void paste_and_submit(const std::string& session, const std::string& text);

 private:
  std::shared_ptr<std::mutex> terminal_lock(const std::string& session);
  void save_wake_flag(const std::string& session, bool draft);

  WakeTerminals terminals_;
  std::shared_ptr<OrchestrationService> reports_;
  OrchestrationClock& clock_;
  std::function<void(std::function<void()>)> run_later_;
  std::mutex mutex_;
  std::set<std::string> pending_;
  std::set<std::string> drafts_;
  std::mutex locks_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

// The refusal when something else than the member's agent holds the terminal's foreground.
inline constexpr std::string_view kAgentNotInForeground =
    "the agent is not running in that terminal, so nothing was typed";

}  // namespace vesk::desktop::orchestration
