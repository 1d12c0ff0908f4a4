// What a person's recording of a tab keeps: the kind of each step (never typed, pasted or shown
// text), the element a click hit once it is known, and the steps as Markdown for review.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "browser_protocol/messages.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::browser {

inline constexpr std::size_t kMaxRecordedSteps = 200;

namespace step {
struct Open {
  std::string host;  // empty when the address had none
  bool operator==(const Open&) const = default;
};
struct Click {
  std::optional<std::string> role;
  std::optional<std::string> name;
  bool operator==(const Click&) const = default;
};
struct Scroll {
  bool operator==(const Scroll&) const = default;
};
struct Typing {
  bool operator==(const Typing&) const = default;
};
struct Key {
  std::optional<std::string> name;
  bool operator==(const Key&) const = default;
};
struct Edit {
  std::string label;
  bool operator==(const Edit&) const = default;
};
}  // namespace step

using RecordedStep =
    std::variant<step::Open, step::Click, step::Scroll, step::Typing, step::Key, step::Edit>;

// The element under a recorded click.
struct ClickTarget {
  std::string role;
  std::optional<std::string> name;
  bool operator==(const ClickTarget&) const = default;
};

struct Recording {
  std::vector<RecordedStep> steps;
  uint64_t control_count = 0;  // the person's hold the recording belongs to
  bool cut_short = false;      // a step was dropped at the limit
};

// A recording's first step opens the address's host; path, query and fragment are never kept.
Recording new_recording(std::string_view address, uint64_t control_count);
// Appends the step and answers its position; at the limit drops it and marks the recording.
std::optional<std::size_t> push_step(Recording& recording, RecordedStep step);
// Fills in the click at `position` when it belongs to the same hold; anything else is left alone.
void apply_click_target(Recording& recording, uint64_t control_count, std::size_t position,
                        const ClickTarget& target);
std::string recording_steps_markdown(const Recording& recording);

// The step an input command makes, if any: a press, a wheel turn, a key going down, an edit
// command or typed text (without the text).
std::optional<RecordedStep> step_of_input(const browser_protocol::PageCommand& command);
// A key step's name for the Windows code, for the keys worth naming.
std::optional<std::string> recorded_key_name(int32_t windows_code);

// The clickable element the first node of an "Accessibility.getPartialAXTree" answer is: a
// button, link, checkbox, radio, tab, menu item or switch, named when its name is safe to keep.
std::optional<ClickTarget> click_target_of(const core::json::Value& tree);

// A text from the page fit to keep in a recording: trimmed, at most 60 characters, without
// control characters, "@", "://" or runs of four digits, quotes made single; else none.
std::optional<std::string> safe_label(std::string_view text);

// The recording slots of a page: the one being made and the last one stopped.
struct RecordingSlots {
  std::optional<Recording> under_way;
  std::optional<Recording> stopped;
};

enum class RecordingStatus { Idle, Recording, Draft };
// clang-format off
VESK_JSON_ENUM(RecordingStatus, .module("vesk_ide_lib::browser::recording")
    .doc(" Where a person's recording of a tab stands.")
    .variants(VESK_UNIT(Idle), VESK_UNIT(Recording), VESK_UNIT(Draft)))
// clang-format on

struct RecordingState {
  RecordingStatus status = RecordingStatus::Idle;
  std::optional<std::string> markdown;
  bool agent_reads_page = true;
  std::optional<std::string> bot;
  bool operator==(const RecordingState&) const = default;
};
// clang-format off
VESK_JSON_RECORD(RecordingState, .module("vesk_ide_lib::browser::recording")
    .doc(" What the recording panel shows about a tab.")
    .fields(VESK_FIELD(status),
            VESK_FIELD(markdown).doc(" The steps of the last recording stopped, as Markdown for the person to review and edit."),
            VESK_FIELD(agent_reads_page).doc(" Whether the agent may read this tab now. It is false once the person typed, navigated or took\n the tab, until the agent navigates to a page of its own or the person shares the page."),
            VESK_FIELD(bot).doc(" The bot the tab belongs to, whose skills a draft from this tab goes to. None for a worktree tab.")))
// clang-format on

}  // namespace vesk::desktop::browser
