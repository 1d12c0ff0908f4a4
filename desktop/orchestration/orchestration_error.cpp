#include "desktop/orchestration/orchestration_error.hpp"

#include "core/json/text.hpp"

namespace vesk::desktop::orchestration {

std::string orchestration_error_text(ErrorKind kind, std::string_view payload,
                                     std::string_view second) {
  const std::string p(payload);
  // A name the caller gave is shown whole: quoted and escaped when it holds a control character.
  const std::string named = core::json::text::shown_value(payload);
  switch (kind) {
    case ErrorKind::Disabled:
      return "orchestration is turned off in Vesk's settings, so this tool does nothing";
    case ErrorKind::NotInTeam:
      return "this agent is not in a team, so it has no members to orchestrate: the person adds "
             "it in the Team tab";
    case ErrorKind::NotOrchestrator:
      return "this agent is a member but not an orchestrator: the person makes it one in the "
             "Team tab";
    case ErrorKind::WorkerCannotOrchestrate:
      return "a worker cannot add members, start workers or check on them; only an orchestrator "
             "can";
    case ErrorKind::NotAWorker: return "only a worker reports to its orchestrator";
    case ErrorKind::NoSuchMember:
      return "no member " + named + " under you";
    case ErrorKind::AmbiguousMember:
      return "several members are called " + named +
             ": use one of their ids: " + std::string(second);
    case ErrorKind::MemberStillWorking:
      return "the member is still working on its task: talk to it with vesk_ask, or stop it "
             "first";
    case ErrorKind::AmbiguousOrchestrator:
      return "you orchestrate in several worktrees, so name the orchestrator with parentId: " + p;
    case ErrorKind::ModelNotTaken:
      return "this agent takes no model when Vesk starts it, so start it without one";
    case ErrorKind::Refused: return p;
    case ErrorKind::NoTask:
      return "the member has no task yet: give it one with vesk_member_add or in the Team tab";
    case ErrorKind::TaskCannotStart: return "the task is " + p + ", so it cannot start";
    case ErrorKind::WaitsNotDone: return "the task waits for members that are not done yet: " + p;
    case ErrorKind::AlreadyReported: return "the task already has its report: it is " + p;
    case ErrorKind::AgentHooksOff:
      return p +
             " is off in Vesk's settings, so its workers could not report back: turn it on under "
             "Agents, then start the worker again";
    case ErrorKind::WorkerStopped: return "this worker has been stopped, so it cannot report";
    case ErrorKind::WorkerStillRunning:
      return "the worker of " + p + " is still running: stop it before it leaves the team";
    case ErrorKind::NoWorker: return "this member has not started a worker yet";
    case ErrorKind::QuestionNotTyped:
      return "the question was not typed and nothing was sent: the worker was busy, had another "
             "question first, or the person had a draft in its input. Ask again later, or read "
             "the worker with vesk_worker_read";
    case ErrorKind::NoAnswerInTime:
      return "the question was typed into the worker, and it did not answer in time. Read the "
             "worker with vesk_worker_read to see how far it got";
    case ErrorKind::TaskNotTaken:
      return "the worker was busy and did not take the task in time, so nothing was sent: ask "
             "again later, or read the worker with vesk_worker_read";
    case ErrorKind::OutsideTeam:
      return named + " is not in your team: a member can only ask the members of its own team";
    case ErrorKind::AskedItself: return "a member cannot ask itself";
    case ErrorKind::WaitCycle:
      return "that member already waits for an answer from you, directly or through others, so "
             "it cannot answer you: ask someone else, or wait until its answer to you is in";
    case ErrorKind::Host: return p;
    case ErrorKind::Team: return p;
    case ErrorKind::Database: return "the orchestration could not use the database: " + p;
  }
  return p;
}

OrchestrationError OrchestrationError::of(Kind kind) {
  return OrchestrationError(kind, orchestration_error_text(kind));
}

OrchestrationError OrchestrationError::with(Kind kind, std::string_view payload,
                                            std::string_view second) {
  return OrchestrationError(kind, orchestration_error_text(kind, payload, second));
}

}  // namespace vesk::desktop::orchestration
