// The GitHub Actions log of one check, read through gh and made readable: one "## step" header per
// step, timestamps and terminal control sequences removed, group markers folded, and only the end
// of a long log kept (the last 400 lines, then the last 200,000 bytes, never splitting a
// character).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/pull_request/check_log.hpp"

namespace vesk::core::pull_request {

// The job number of an Actions job link ("https://…/actions/runs/R/job/J…"); none for any other
// link, a job part that does not start with digits, or a number past 64 bits.
std::optional<uint64_t> parse_actions_job_id(std::string_view details_url);
// gh's raw log ("job<TAB>step<TAB>timestamp text" lines) as headed, folded lines, each ending
// with a line feed.
std::string fold_check_log(std::string_view raw);
// One line without its ESC [ … letter sequences.
std::string strip_ansi_sequences(std::string_view line);
// The last 400 lines of `folded`, then its last 200,000 bytes cut at a character boundary.
CheckLog keep_log_tail(std::string_view folded);

// The log of the check behind `details_url`, only the failed steps when `failed_only`. Throws
// GhError (Failed "this check has no GitHub Actions log" before gh runs for another link).
CheckLog read_check_log_body(const std::filesystem::path& worktree, const std::string& details_url,
                             bool failed_only);

}  // namespace vesk::core::pull_request
