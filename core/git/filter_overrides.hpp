// Switching off the content filters a repository's configuration names.
//
// Git runs a filter's clean command (or its long-running process) whenever it reads a working
// tree file that an attribute puts through that filter, so even `status` and `diff` would run
// programs of the repository's choosing. An empty command switches a filter off; a required
// filter must also be made optional, or git stops without it.
#pragma once

#include <string>
#include <vector>

#include "core/git/run_git.hpp"

namespace vesk::core::git {

// "-c N=" for every filter.*.clean, .smudge and .process key git's configuration lists, and
// "-c N=false" for every filter.*.required key, in git's order (a key listed twice comes twice).
// `query` is the command the configuration is read with (its arguments are appended). Throws
// the query's GitError, except for git's silent answer that no such key exists.
std::vector<std::string> filter_overrides(GitCommand query);

}  // namespace vesk::core::git
