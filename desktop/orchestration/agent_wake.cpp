#include "desktop/orchestration/agent_wake.hpp"

#include "desktop/log/log.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/terminal_text.hpp"

namespace vesk::desktop::orchestration {
namespace {

using core::agents::AgentStatus;

constexpr std::string_view kWakeLog = "vesk_ide_lib::orchestration::agent_wake";

}  // namespace

bool input_draft_after(bool had, std::string_view text) {
  bool draft = had;
  size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == 0x1B) {
      if (at + 1 >= text.size()) break;
      if (text[at + 1] == '[') {
        at += 2;
        while (at < text.size()) {
          const auto c = static_cast<unsigned char>(text[at++]);
          if (c >= 0x40 && c <= 0x7E) break;
        }
      } else {
        at += 2;
        // The rest of a multi-byte character after ESC goes with it.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      }
      continue;
    }
    if (byte == 0x03 || byte == '\n' || byte == '\r' || byte == 0x15) {
      draft = false;
    } else if (byte >= 0x20 && byte != 0x7F) {
      // C1 controls (C2 80..9F) leave the draft as it was, both of their bytes.
      const bool c1 = byte == 0xC2 && at + 1 < text.size() &&
                      static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                      static_cast<unsigned char>(text[at + 1]) <= 0x9F;
      if (c1) {
        at += 2;
        continue;
      }
      draft = true;
    }
    ++at;
  }
  return draft;
}

AgentWake::AgentWake(WakeTerminals terminals, std::shared_ptr<OrchestrationService> reports,
                     OrchestrationClock& clock,
                     std::function<void(std::function<void()>)> run_later)
    : terminals_(std::move(terminals)),
      reports_(std::move(reports)),
      clock_(clock),
      run_later_(std::move(run_later)) {}

void AgentWake::restore_drafts(const std::vector<std::string>& draft_sessions) {
  std::lock_guard lock(mutex_);
  drafts_.insert(draft_sessions.begin(), draft_sessions.end());
}

void AgentWake::restore_report_notifications(const std::vector<std::string>& listed,
                                             const std::vector<std::string>& waiting) {
  const std::set<std::string> known(listed.begin(), listed.end());
  {
    std::lock_guard lock(mutex_);
    std::erase_if(drafts_, [&](const std::string& id) { return !known.contains(id); });
  }
  for (const std::string& session : waiting) {
    if (known.contains(session)) notify_reports_waiting(session);
  }
}

void AgentWake::notify_reports_waiting(const std::string& session) {
  {
    std::lock_guard lock(mutex_);
    pending_.insert(session);
  }
  try_hand_over(session);
}

void AgentWake::try_hand_over(const std::string& session) {
  {
    std::lock_guard lock(mutex_);
    if (!pending_.contains(session)) return;
  }
  run_later_([this, session] { hand_reports_to_coordinator(session); });
}

std::shared_ptr<std::mutex> AgentWake::terminal_lock(const std::string& session) {
  std::lock_guard lock(locks_mutex_);
  auto& entry = locks_[session];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

void AgentWake::hand_reports_to_coordinator(const std::string& session) {
  const auto terminal = terminal_lock(session);
  std::lock_guard held(*terminal);
  {
    std::lock_guard lock(mutex_);
    const std::optional<WakeTerminals::Look> look = terminals_.look(session);
    if (!look) {
      pending_.erase(session);
      return;
    }
    if (!pending_.contains(session)) return;
    if (!look->running) {
      pending_.erase(session);
      return;
    }
    const bool finished = look->status == AgentStatus::Done || look->status == AgentStatus::Idle;
    if (!finished || drafts_.contains(session)) return;
    pending_.erase(session);
  }
  std::optional<TakenReports> taken = reports_->take_reports(session);
  if (!taken) return;
  try {
    paste_and_submit(session, taken->text);
  } catch (const std::exception& error) {
    reports_->put_reports_back(taken->rows);
    {
      std::lock_guard lock(mutex_);
      pending_.insert(session);
    }
    log::error(kWakeLog,
               "could not hand the reports to coordinator " + session + ": " + error.what());
    return;
  }
  reports_->reports_handed_over(taken->rows);
}

void AgentWake::save_wake_flag(const std::string& session, bool draft) {
  {
    std::lock_guard lock(mutex_);
    if (draft) {
      drafts_.insert(session);
    } else {
      drafts_.erase(session);
    }
  }
  try {
    terminals_.store_draft(session, draft);
  } catch (const std::exception& error) {
    log::error(kWakeLog, "could not save whether terminal " + session + " has a draft: " +
                             error.what());
  }
}

void AgentWake::write_terminal_input(const std::string& session, std::string_view text) {
  {
    const auto terminal = terminal_lock(session);
    std::lock_guard held(*terminal);
    bool had;
    {
      std::lock_guard lock(mutex_);
      had = drafts_.contains(session);
    }
    const bool now = input_draft_after(had, text);
    if (!had && now) save_wake_flag(session, true);
    // A failed write leaves the flag as set above; the next write settles it.
    terminals_.write(session, text);
    if (had && !now) save_wake_flag(session, false);
  }
  try_hand_over(session);
}

bool AgentWake::has_input_draft(const std::string& session) {
  std::lock_guard lock(mutex_);
  return drafts_.contains(session);
}

void AgentWake::forget_terminal(const std::string& session) {
  {
    std::lock_guard lock(mutex_);
    pending_.erase(session);
    drafts_.erase(session);
  }
  std::lock_guard lock(locks_mutex_);
  locks_.erase(session);
}

void AgentWake::type_and_submit(const std::string& session, const std::string& text) {
  if (terminals_.agent_in_foreground && !terminals_.agent_in_foreground(session)) {
    throw OrchestrationError::host(kAgentNotInForeground);
  }
  terminals_.write(session, text);
  clock_.sleep_for(std::chrono::milliseconds(150));
  terminals_.write(session, "\r");
}

void AgentWake::paste_and_submit(const std::string& session, const std::string& text) {
  type_and_submit(session, bracketed_paste(text));
}

}  // namespace vesk::desktop::orchestration
