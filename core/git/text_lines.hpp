// Small text helpers for reading git's line-oriented output.
#pragma once

#include <string_view>
#include <vector>

namespace vesk::core::git {

// Lines split at LF, one trailing CR removed from each; the empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// The records of `-z` output, split at NUL: a NUL ends a record, so a final NUL adds no empty
// record, while empty records between two NULs are kept; the empty text gives no records.
std::vector<std::string_view> split_nul_records(std::string_view text);

// At most `max_fields` fields split at `separator`, the last holding the rest (0: no limit).
// Always at least one field.
std::vector<std::string_view> split_fields(std::string_view text, char separator,
                                           size_t max_fields);

// ASCII white space removed at both ends: the blanks git pads its listings with. A ref or remote
// name may begin or end with other Unicode white space (U+00A0, U+3000), which stays part of it.
std::string_view trim(std::string_view text);

}  // namespace vesk::core::git
