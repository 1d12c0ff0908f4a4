#include "desktop/bots/registry/one_task_registry.hpp"

#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "core/json/json.hpp"
#include "desktop/bots/registry/execution_file.hpp"
#include "desktop/bots/registry/execution_policy_lock.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr const char* kInvalid = "The one-task worker registry is invalid.";

}  // namespace

std::vector<std::string> read_one_task_registry(const std::filesystem::path& bots_root) {
  const std::optional<std::filesystem::path> policy = execution_policy_dir(bots_root);
  if (!policy) throw OneTaskRegistryError("The execution policy directory is unavailable.");
  const std::filesystem::path path = *policy / kOneTaskRegistryName;
  std::string text;
  try {
    std::optional<std::string> read = read_execution_file(path, kOneTaskRegistryMaxBytes);
    if (!read) return {};
    text = std::move(*read);
  } catch (const ExecutionFileRefused&) {
    throw OneTaskRegistryError(kInvalid);
  } catch (const std::system_error& error) {
    throw OneTaskRegistryError(error.code().message());
  }
  std::vector<std::string> ids;
  try {
    const core::json::Value value = core::json::parse(text);
    if (!value.is_array()) throw OneTaskRegistryError(kInvalid);
    // Each id once, where it first stands; the set views the parsed value, which outlives it.
    std::unordered_set<std::string_view> taken;
    for (const core::json::Value& item : value.as_array()) {
      if (!item.is_string()) throw OneTaskRegistryError(kInvalid);
      if (taken.insert(item.as_string()).second) ids.push_back(item.as_string());
    }
  } catch (const OneTaskRegistryError&) {
    throw;
  } catch (const std::exception&) {
    throw OneTaskRegistryError(kInvalid);
  }
  return ids;
}

}  // namespace vesk::desktop::bots
