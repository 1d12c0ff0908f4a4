// Lines one change added and removed, and the reading of git's `--numstat -z` output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json/json.hpp"

namespace vesk::core::changes {

struct LineCounts {
  uint32_t added = 0;
  uint32_t removed = 0;
  bool operator==(const LineCounts&) const = default;
};
// clang-format off
VESK_JSON_RECORD(LineCounts,
    .module("vesk_core::changes::line_counts")
    .fields(VESK_FIELD(added), VESK_FIELD(removed)))
// clang-format on

using LineCountMap = std::unordered_map<std::string, LineCounts>;

// Path -> counts from `git diff --numstat -z` (or `show --numstat -z`) output. A rename or copy
// is found under its new path; binary files ("-" counts) and malformed records leave no entry;
// a later record for a path replaces an earlier one.
LineCountMap parse_numstat(std::string_view output);

// An unsigned 32-bit decimal number with an optional leading "+".
std::optional<uint32_t> parse_u32(std::string_view text);

// Lines of a text as an untracked file counts them: LF bytes, plus one when the text is not
// empty and does not end with LF. None when the text holds a NUL byte or the count overflows.
std::optional<uint32_t> count_text_lines(std::string_view bytes);

}  // namespace vesk::core::changes
