// The commands of a pull request's review (its discussion, files, check logs, comments, replies
// and resolved threads) and the clean-up of a merged pull request's worktree, registered after
// the other pull-request commands.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::pull_request {

void register_pull_request_review_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::pull_request
