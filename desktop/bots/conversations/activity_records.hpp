// The records of a bot's activity: one run per reply with the tool steps its engine took, the
// snapshot the screen reads them through, and the invalidation event. A run is stored as its
// compact JSON in the conversation's activity store and read back strictly: every key but
// `finishedAtMs` is required, extra keys are skipped, a repeated key or an out-of-range number
// refuses the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/orchestration/tool_activity_kind.hpp"

namespace vesk::desktop::orchestration {

// clang-format off
VESK_JSON_UNIT_ENUM(ActivityKind, .module("vesk_ide_lib::bots::bot_activity")
    .variants(VESK_UNIT(Read), VESK_UNIT(Search), VESK_UNIT(Edit), VESK_UNIT(Command),
              VESK_UNIT(Worker), VESK_UNIT(Review), VESK_UNIT(Tool)))
// clang-format on

}  // namespace vesk::desktop::orchestration

namespace vesk::desktop::bots {

using orchestration::ActivityKind;

// How a run or one of its steps stands. Steps never take Stopped.
enum class ActivityOutcome { Running, Finished, Failed, Stopped, Interrupted };
// clang-format off
VESK_JSON_UNIT_ENUM(ActivityOutcome, .module("vesk_ide_lib::bots::bot_activity")
    .variants(VESK_UNIT(Running), VESK_UNIT(Finished), VESK_UNIT(Failed), VESK_UNIT(Stopped),
              VESK_UNIT(Interrupted)))
// clang-format on

struct ActivityStep {
  uint16_t id = 0;  // the step's position in the run's steps
  ActivityKind kind = ActivityKind::Tool;
  ActivityOutcome state = ActivityOutcome::Running;
  bool operator==(const ActivityStep&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ActivityStep, .module("vesk_ide_lib::bots::bot_activity")
    .fields(VESK_FIELD(id), VESK_FIELD(kind), VESK_FIELD(state)))
// clang-format on

// A run holds at most this many steps; later tool calls only count in `omitted`.
inline constexpr size_t kMaxActivitySteps = 96;

struct ActivityRun {
  std::string id;
  std::string reply_id;
  std::string author;
  double started_at_ms = 0;
  std::optional<double> finished_at_ms;  // none while running; a non-finite time writes null
  ActivityOutcome state = ActivityOutcome::Running;
  std::vector<ActivityStep> steps;
  uint16_t omitted = 0;
  bool operator==(const ActivityRun&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ActivityRun, .module("vesk_ide_lib::bots::bot_activity")
    .fields(VESK_FIELD(id), VESK_FIELD(reply_id), VESK_FIELD(author), VESK_FIELD(started_at_ms),
            VESK_FIELD(finished_at_ms), VESK_FIELD(state), VESK_FIELD(steps),
            VESK_FIELD(omitted)))
// clang-format on

struct ActivitySnapshot {
  uint32_t revision = 0;
  std::vector<ActivityRun> runs;
  std::vector<std::string> removed_replies;
};
// clang-format off
VESK_JSON_RECORD(ActivitySnapshot, .module("vesk_ide_lib::bots::bot_activity")
    .fields(VESK_FIELD(revision), VESK_FIELD(runs), VESK_FIELD(removed_replies)))
// clang-format on

// Payload of "bot-activity-changed": `thread` is the conversation's full key.
struct BotActivityChanged {
  std::string thread;
};
// clang-format off
VESK_JSON_RECORD(BotActivityChanged, .module("vesk_ide_lib::bots::bot_turn_ipc")
    .doc(" A durable activity snapshot changed. This event is only an invalidation.")
    .fields(VESK_FIELD(thread)))
// clang-format on

}  // namespace vesk::desktop::bots
