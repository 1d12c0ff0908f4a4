// Reading one of the execution files beside the bots root (the policy, the one-task registry):
// opened without following a link and without waiting on a FIFO, and read only when it is a
// regular file of this user within the size limit.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace vesk::desktop::bots {

// The entry is a link, not a regular file, another user's, or larger than the limit.
class ExecutionFileRefused : public std::runtime_error {
 public:
  ExecutionFileRefused() : std::runtime_error("not a regular file of the expected size") {}
};

// The whole file, or none when it does not exist. Throws ExecutionFileRefused, or
// std::system_error (generic category) when opening, measuring or reading fails.
std::optional<std::string> read_execution_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace vesk::desktop::bots
