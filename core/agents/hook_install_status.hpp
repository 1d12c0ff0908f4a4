// What the front end sees of the program's entries in one agent tool's configuration, and the
// failures of writing them.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/core_records.hpp"
#include "core/json/json.hpp"

namespace vesk::core::agents {

struct HookInstallStatus {
  HookInstallState state = HookInstallState::NotInstalled;
  std::string config_path;
  std::vector<std::string> events;
  std::optional<std::string> detail;
  bool operator==(const HookInstallStatus&) const = default;
};
VESK_JSON_RECORD(HookInstallStatus,
    .module("vesk_core::agents::hook_install")
    .fields(VESK_FIELD(state),
            VESK_FIELD(config_path).doc(" The file Vesk changes for this harness."),
            VESK_FIELD(events).doc(" The events Vesk listens to."),
            VESK_FIELD(detail)))

// A failed step of writing the program's entries; `what()` is the sentence the user sees.
class HookInstallError : public std::runtime_error {
 public:
  enum class Kind { MissingExecutable, UnreadableConfig, UpdateFailed };

  static HookInstallError missing_executable();
  static HookInstallError unreadable_config(const std::filesystem::path& path);
  static HookInstallError update_failed(const std::filesystem::path& path, std::string_view error);

  Kind kind() const { return kind_; }

 private:
  HookInstallError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
};

// A path as text for messages and records: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The whole file as UTF-8 text; none when it does not exist. Any other failure, text that is not
// UTF-8 included, is `UpdateFailed` for the path.
std::optional<std::string> read_optional_config(const std::filesystem::path& path);
// The whole file's bytes as they are; none when it does not exist. Any other failure is
// `UpdateFailed` for the path.
std::optional<std::string> read_optional_bytes(const std::filesystem::path& path);

// Writes `bytes` over `path` through a temporary file beside it; failures are `UpdateFailed`.
void write_config(const std::filesystem::path& path, std::string_view bytes);

// The sentences of a status detail joined by one space; none when there are none.
std::optional<std::string> join_detail(const std::vector<std::string>& sentences);

}  // namespace vesk::core::agents
