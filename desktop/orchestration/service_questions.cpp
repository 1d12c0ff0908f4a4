// Questions between members: vesk_ask (an orchestrator's answer or waited question to a worker),
// vesk_member_ask (a worker's question to a teammate), and the report that answers a question.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "desktop/log/log.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/team_calls.hpp"
#include "desktop/orchestration/terminal_text.hpp"
#include "desktop/orchestration/work_origin.hpp"
#include "desktop/teams/team_messages.hpp"
#include "desktop/teams/team_questions.hpp"
#include "desktop/teams/team_reads.hpp"
#include "desktop/teams/team_rules.hpp"

namespace vesk::desktop::orchestration {
namespace {

using teams::MessageKind;
using teams::TaskState;
using std::chrono::milliseconds;

constexpr std::string_view kServiceLog = "vesk_ide_lib::orchestration::service";
constexpr std::string_view kBadQuestion =
    "a question is 1 to 8000 characters, with no control characters but line breaks";
constexpr std::string_view kWorkerEnded = "the worker has ended, so there is no one to answer";

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Removes the first occurrence of `what`; answers whether there was one.
bool erase_first(std::string& text, std::string_view what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return false;
  text.erase(at, what.size());
  return true;
}

}  // namespace

std::shared_ptr<std::mutex> OrchestrationService::question_lane(const std::string& target) {
  std::lock_guard lock(lanes_mutex_);
  auto& lane = lanes_[target];
  if (!lane) lane = std::make_shared<std::mutex>();
  return lane;
}

void OrchestrationService::add_open_wait(const std::string& asker, const std::string& target) {
  if (asker == target) throw OrchestrationError::of(ErrorKind::AskedItself);
  std::lock_guard lock(open_waits_mutex_);
  std::unordered_map<std::string_view, std::vector<std::string_view>> waits_on;
  for (const auto& [from, to] : open_waits_) waits_on[from].push_back(to);
  std::vector<std::string_view> reached{target};
  std::unordered_set<std::string_view> taken{target};
  for (size_t i = 0; i < reached.size(); ++i) {
    const auto next = waits_on.find(reached[i]);
    if (next == waits_on.end()) continue;
    for (const std::string_view to : next->second) {
      if (to == asker) throw OrchestrationError::of(ErrorKind::WaitCycle);
      if (taken.insert(to).second) reached.push_back(to);
    }
  }
  open_waits_.emplace_back(asker, target);
}

void OrchestrationService::remove_open_wait(const std::string& asker, const std::string& target) {
  std::lock_guard lock(open_waits_mutex_);
  auto it = std::find(open_waits_.begin(), open_waits_.end(), std::make_pair(asker, target));
  if (it != open_waits_.end()) open_waits_.erase(it);
}

void OrchestrationService::end_unsent_question(const std::string& question_id) {
  try {
    auto lock = team_.lock_team();
    teams::end_team_query(team_.database(), question_id);
  } catch (const teams::TeamError& error) {
    log::error(kServiceLog,
               "could not end the unsent question " + question_id + ": " + error.what());
  }
}

void OrchestrationService::answer_question_by_report(const std::string& reporter_id,
                                                     const teams::TeamQuery& found,
                                                     const std::string& summary) {
  const auto query = team_call([&] { return teams::read_team_query(team_.database(), found.id); });
  if (!query) return;
  const std::string mark = teams::question_mark(query->id);
  std::string answer = summary;
  erase_first(answer, "[" + mark + "]");
  erase_first(answer, mark);
  answer = teams::trim_team_text(answer);
  if (answer.empty()) answer = summary;
  const bool changed = team_call([&] {
    auto lock = team_.lock_team();
    return teams::answer_team_query(team_.database(), query->id, answer, clock_.unix_seconds());
  });
  if (!changed) throw OrchestrationError::refused("that question is already answered or ended");
  team_call([&] {
    teams::send_team_exchange(team_, "answer", reporter_id, query->asker_id, answer,
                              clock_.unix_seconds());
  });
  host_.announce_team_changed();
}

TeamMember OrchestrationService::asked_member(const std::string& caller, const std::string& name) {
  const std::vector<TeamMember> orchestrators = require_orchestrator(caller);
  const TeamMember target =
      find_member_under_caller(members_under(load_members(), orchestrators), name);
  if (!target.session_id) throw OrchestrationError::of(ErrorKind::NoWorker);
  if (work_origin_of(caller)) {
    const std::string worktree = target.execution_worktree.value_or(target.worktree);
    host_.check_project_access(caller, worktree);
    host_.check_session_host_access(caller, worktree, *target.session_id, false,
                                    target.task_state == TaskState::Running);
  }
  return target;
}

void OrchestrationService::ask_send(const std::string& caller, const std::string& name,
                                    const std::string& text) {
  const TeamMember target = asked_member(caller, name);
  const std::optional<std::string> line = clean_answer_line(text);
  if (!line) {
    throw OrchestrationError::refused(
        "an answer is one line of 1 to 2000 characters, with no control characters");
  }
  if (!host_.session_running(*target.session_id)) throw OrchestrationError::refused(kWorkerEnded);
  host_.type_into_session(*target.session_id, *line);
}

std::optional<std::string> OrchestrationService::deliver_question(
    const TeamMember& target, milliseconds deadline, const std::function<void()>& write,
    const std::string& typed, WaitFor wait_for, const std::string& query_id) {
  const std::string& session = *target.session_id;
  const auto lane = question_lane(target.id);
  std::unique_lock<std::mutex> held(*lane, std::defer_lock);
  while (!held.try_lock()) {
    if (clock_.steady_now() >= deadline) throw OrchestrationError::of(ErrorKind::QuestionNotTyped);
    clock_.sleep_for(milliseconds(100));
  }
  for (;;) {
    if (!host_.session_running(session)) throw OrchestrationError::refused(kWorkerEnded);
    if (host_.session_ready(session)) break;
    if (clock_.steady_now() >= deadline) throw OrchestrationError::of(ErrorKind::QuestionNotTyped);
    clock_.sleep_for(milliseconds(100));
  }
  std::unordered_set<std::string> seen;
  for (const auto& message : team_call([&] {
         auto lock = team_.lock_team();
         return teams::load_member_messages(team_.database(), target.id);
       })) {
    seen.insert(message.id);
  }
  write();
  host_.paste_into_session(session, typed);
  const milliseconds typed_at = clock_.steady_now();
  bool started = false;
  for (;;) {
    const std::optional<AgentStatus> status = host_.session_agent_status(session);
    if (status == AgentStatus::Working || status == AgentStatus::NeedsYou) started = true;
    if (wait_for == WaitFor::Report) {
      const auto messages = team_call([&] {
        auto lock = team_.lock_team();
        return teams::load_member_messages(team_.database(), target.id);
      });
      for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if ((it->kind == MessageKind::Done || it->kind == MessageKind::Failed) &&
            !seen.contains(it->id)) {
          team_call([&] {
            auto lock = team_.lock_team();
            teams::mark_message_read(team_.database(), it->id);
          });
          return it->body;
        }
      }
    } else {
      const auto query = team_call([&] { return teams::read_team_query(team_.database(), query_id); });
      if (query && query->state == teams::QueryState::Answered && query->answer) return query->answer;
    }
    if (!host_.session_running(session)) return std::nullopt;
    if ((status == AgentStatus::Done || status == AgentStatus::Idle) &&
        (started || clock_.steady_now() - typed_at >= milliseconds(2000))) {
      return std::nullopt;
    }
    if (clock_.steady_now() >= deadline) throw OrchestrationError::of(ErrorKind::NoAnswerInTime);
    clock_.sleep_for(milliseconds(100));
  }
}

WaitedAnswer OrchestrationService::finish_waited(const TeamMember& target,
                                                 std::optional<std::string> report) {
  const std::string& session = *target.session_id;
  std::string screen;
  try {
    screen = host_.read_screen(session);
  } catch (const OrchestrationError&) {
    if (host_.session_running(session)) throw;
  }
  WaitedAnswer answer;
  answer.report = std::move(report);
  answer.output = screen_tail(screen);
  answer.running = host_.session_running(session);
  answer.status = host_.session_agent_status(session);
  return answer;
}

WaitedAnswer OrchestrationService::ask_wait(const std::string& caller, const std::string& name,
                                            const std::string& text, std::chrono::seconds wait) {
  const TeamMember target = asked_member(caller, name);
  const std::string asker = *target.parent_id;
  const std::optional<std::string> question = clean_question(text);
  if (!question) throw OrchestrationError::refused(kBadQuestion);
  if (!host_.session_running(*target.session_id)) throw OrchestrationError::refused(kWorkerEnded);
  add_open_wait(asker, target.id);
  struct Release {
    OrchestrationService* self;
    std::string asker, target;
    ~Release() { self->remove_open_wait(asker, target); }
  } release{this, asker, target.id};
  const milliseconds deadline = clock_.steady_now() + std::chrono::duration_cast<milliseconds>(wait);
  auto write = [&] {
    team_call([&] {
      const std::string id = teams::send_team_exchange(team_, "question", asker, target.id,
                                                       *question, clock_.unix_seconds());
      auto lock = team_.lock_team();
      teams::mark_message_read(team_.database(), id);
    });
  };
  std::optional<std::string> report =
      deliver_question(target, deadline, write, *question, WaitFor::Report, {});
  WaitedAnswer answer = finish_waited(target, report);
  std::string body = report ? teams::trim_team_text(*report)
                            : teams::trim_team_text(last_characters(answer.output, 8000));
  if (body.empty()) body = "The worker showed no answer.";
  team_call([&] {
    const std::string id = teams::send_team_exchange(team_, "answer", target.id, asker, body,
                                                     clock_.unix_seconds());
    auto lock = team_.lock_team();
    teams::mark_message_read(team_.database(), id);
  });
  return answer;
}

WaitedAnswer OrchestrationService::member_ask(const std::string& caller, const std::string& name,
                                              const std::string& text, std::chrono::seconds wait) {
  require_enabled();
  const std::vector<TeamMember> mine = resolve_member_worktree(caller);
  auto asker_it = std::find_if(mine.begin(), mine.end(), [](const TeamMember& member) {
    return member.kind == teams::TeamMemberKind::Agent;
  });
  if (asker_it == mine.end()) throw OrchestrationError::of(ErrorKind::NotInTeam);
  const TeamMember asker = *asker_it;
  std::vector<TeamMember> mates;
  for (TeamMember& member : load_members()) {
    if (member.worktree == asker.worktree) mates.push_back(std::move(member));
  }
  const TeamMember* target = nullptr;
  for (const TeamMember& member : mates) {
    if (member.id == name) {
      target = &member;
      break;
    }
  }
  if (target == nullptr) {
    const std::string trimmed = teams::trim_team_text(name);
    std::vector<const TeamMember*> matches;
    for (const TeamMember& member : mates) {
      if (ascii_iequal(member.role, trimmed)) matches.push_back(&member);
    }
    if (matches.empty()) throw OrchestrationError::with(ErrorKind::OutsideTeam, name);
    if (matches.size() > 1) {
      std::string ids;
      for (size_t i = 0; i < matches.size(); ++i) ids += (i > 0 ? ", " : "") + matches[i]->id;
      throw OrchestrationError::with(ErrorKind::AmbiguousMember, trimmed, ids);
    }
    target = matches.front();
  }
  if (target->id == asker.id) throw OrchestrationError::of(ErrorKind::AskedItself);
  if (!target->session_id) throw OrchestrationError::of(ErrorKind::NoWorker);
  const std::optional<std::string> question = clean_question(text);
  if (!question) throw OrchestrationError::refused(kBadQuestion);
  if (!host_.session_running(*target->session_id)) throw OrchestrationError::refused(kWorkerEnded);
  teams::TeamQuery query;
  query.id = teams::new_record_id();
  query.worktree = asker.worktree;
  query.asker_id = asker.id;
  query.target_id = target->id;
  query.state = teams::QueryState::Waiting;
  query.question = *question;
  query.created_at = clock_.unix_seconds();
  const std::string typed = typed_member_question(*question, teams::question_mark(query.id));
  auto write = [&] {
    team_call([&] {
      {
        auto lock = team_.lock_team();
        teams::insert_team_query(team_.database(), query);
      }
      teams::send_team_exchange(team_, "question", asker.id, target->id, *question,
                                clock_.unix_seconds());
    });
    host_.announce_team_changed();
  };
  if (wait.count() == 0) {
    write();
    try {
      host_.paste_into_session(*target->session_id, typed);
    } catch (const OrchestrationError&) {
      end_unsent_question(query.id);
      throw;
    }
    return finish_waited(*target, std::nullopt);
  }
  add_open_wait(asker.id, target->id);
  struct Release {
    OrchestrationService* self;
    std::string asker, target;
    ~Release() { self->remove_open_wait(asker, target); }
  } release{this, asker.id, target->id};
  const milliseconds deadline = clock_.steady_now() + std::chrono::duration_cast<milliseconds>(wait);
  std::optional<std::string> answer;
  try {
    answer = deliver_question(*target, deadline, write, typed, WaitFor::QueryAnswer, query.id);
  } catch (const OrchestrationError& error) {
    if (error.kind() != ErrorKind::NoAnswerInTime) end_unsent_question(query.id);
    throw;
  }
  return finish_waited(*target, answer);
}

}  // namespace vesk::desktop::orchestration
