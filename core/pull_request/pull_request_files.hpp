// One page of the files a pull request changes, read through gh's REST access, bracketed by two
// checks that the worktree's pull request is still the one (number and head commit) the user
// looks at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/pull_request/file_page.hpp"
#include "core/pull_request/pull_request_lookup.hpp"

namespace vesk::core::pull_request {

// Throws changes::ChangeError (Refused) for a bad number or page, a pull request that changed
// and an unreadable list; PullRequestError when the lookup fails; GhError when gh fails. The
// pull request is found with `lookup`.
PullRequestFilePage list_pull_request_files_body(const std::filesystem::path& worktree,
                                                 uint32_t number, const std::string& head,
                                                 uint32_t page,
                                                 PullRequestLookup lookup = read_pull_request);

// The page from gh's answer: patches over 65,536 bytes dropped, the next page when this one is
// full and below page 100. Throws changes::ChangeError (Refused) for an unreadable answer.
PullRequestFilePage read_file_page(std::string_view answer, uint32_t page);

}  // namespace vesk::core::pull_request
