// The one-task worker registry: `bot-one-task-terminals.json` beside the bots root, a JSON array
// of the terminal session ids of workers started on a one-task host grant. It survives restarts,
// so that such a terminal is never restored or reused after one.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk::desktop::bots {

inline constexpr const char* kOneTaskRegistryName = "bot-one-task-terminals.json";
inline constexpr size_t kOneTaskRegistryMaxBytes = 262144;

// A registry that cannot be read; the text says why.
class OneTaskRegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The recorded session ids in the file's order, each once; a missing file is none. The file is opened without following a link
// and must be a regular file of this user of at most 262,144 bytes holding an array of strings.
// Throws OneTaskRegistryError.
std::vector<std::string> read_one_task_registry(const std::filesystem::path& bots_root);

}  // namespace vesk::desktop::bots
