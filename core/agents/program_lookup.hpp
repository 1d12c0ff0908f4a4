// Whether an agent tool's program can be started by its bare name from PATH.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vesk::core::agents {

// True when some folder of PATH, in order, holds `program` as a regular file with at least one
// execute permission bit. False when PATH is unset; unreadable entries count as absent.
bool program_on_path(std::string_view program);

// The first `folder/program` that is such a file, looking only in the absolute folders of PATH
// (relative entries would resolve against whatever folder the program runs in). None when PATH
// is unset or no absolute folder holds it.
std::optional<std::filesystem::path> program_in_absolute_path_folders(std::string_view program);

}  // namespace vesk::core::agents
