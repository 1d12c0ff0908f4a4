// The one error of the orchestration: 28 kinds, each with its display text, which is all that a
// calling agent, bot or screen learns. Kinds with a payload show it where their text has one.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/error/whole_text.hpp"
#include "desktop/teams/team_error.hpp"

namespace vesk::desktop::orchestration {

class OrchestrationError : public std::runtime_error, public core::WholeTextError {
 public:
  enum class Kind {
    Disabled,
    NotInTeam,
    NotOrchestrator,
    WorkerCannotOrchestrate,
    NotAWorker,
    NoSuchMember,
    AmbiguousMember,
    MemberStillWorking,
    AmbiguousOrchestrator,
    ModelNotTaken,
    Refused,
    NoTask,
    TaskCannotStart,
    WaitsNotDone,
    AlreadyReported,
    AgentHooksOff,
    WorkerStopped,
    WorkerStillRunning,
    NoWorker,
    QuestionNotTyped,
    NoAnswerInTime,
    TaskNotTaken,
    OutsideTeam,
    AskedItself,
    WaitCycle,
    Host,
    Team,
    Database,
  };

  // A kind without payload.
  static OrchestrationError of(Kind kind);
  // A kind with one payload (two for AmbiguousMember: `payload` then `second`).
  static OrchestrationError with(Kind kind, std::string_view payload, std::string_view second = {});
  static OrchestrationError refused(std::string_view sentence) { return with(Kind::Refused, sentence); }
  static OrchestrationError host(std::string_view text) { return with(Kind::Host, text); }
  // The team rule's message, unchanged.
  static OrchestrationError from_team_error(const teams::TeamError& error) {
    return with(Kind::Team, error.what());
  }

  Kind kind() const { return kind_; }

 private:
  OrchestrationError(Kind kind, std::string text)
      : std::runtime_error(text), WholeTextError(std::move(text)), kind_(kind) {}
  Kind kind_;
};

using ErrorKind = OrchestrationError::Kind;

// The display text of a kind with its payloads filled in.
std::string orchestration_error_text(ErrorKind kind, std::string_view payload = {},
                                     std::string_view second = {});

}  // namespace vesk::desktop::orchestration
