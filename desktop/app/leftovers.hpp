// Temporary files of the program's own atomic writes that a killed process left behind (the
// settings file's "config.json.XXXXXX.tmp", ui.json's ".ui.json.XXXXXX", and ".<name>.tmp-XXXXXX"
// of the shared writer). Only their exact name forms are removed, only regular files, and only in
// the given folders, not below them. Called while this process holds the home's and the data
// folder's locks, so no other instance is writing there.
#pragma once

#include <filesystem>
#include <vector>

namespace vesk::desktop::app {

// Removes the leftovers in `home` and `data_folder`; returns what was removed.
std::vector<std::filesystem::path> remove_leftover_temporaries(const std::filesystem::path& home,
                                                               const std::filesystem::path& data_folder);

}  // namespace vesk::desktop::app
