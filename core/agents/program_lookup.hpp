// Whether an agent tool's program can be started by its bare name from PATH.
#pragma once

#include <string_view>

namespace vesk::core::agents {

// True when some folder of PATH, in order, holds `program` as a regular file with at least one
// execute permission bit. False when PATH is unset; unreadable entries count as absent.
bool program_on_path(std::string_view program);

}  // namespace vesk::core::agents
