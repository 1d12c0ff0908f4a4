// What host setup finds on a host (git, the GitHub CLI, the package manager and how the login
// may use it) and what it did, as the front end reads it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::remote {
namespace json = vesk::core::json;

enum class HostSetupPackage { Git, Gh };
enum class RequirementState { Ready, Missing, Outdated, Unavailable };
enum class HostSetupManager { Apt, Dnf, Yum, Pacman, Zypper, Apk };
enum class HostSetupPrivilege { Root, Sudo, SudoPrompt, Manual };
enum class HostSetupResult { Checked, Installed, InstallFailed, ManualRequired };

struct HostSetupReport {
  RequirementState git = RequirementState::Missing;
  RequirementState gh = RequirementState::Missing;
  std::optional<HostSetupManager> manager;  // none: no supported package manager
  HostSetupPrivilege privilege = HostSetupPrivilege::Manual;
  HostSetupResult result = HostSetupResult::Checked;
  bool operator==(const HostSetupReport&) const = default;
};

// clang-format off
VESK_JSON_UNIT_ENUM(HostSetupPackage,
    .module("vesk_ide_lib::remote::host_setup")
    .variants(VESK_UNIT(Git), VESK_UNIT(Gh)))
VESK_JSON_UNIT_ENUM(RequirementState,
    .module("vesk_ide_lib::remote::host_setup")
    .variants(VESK_UNIT(Ready), VESK_UNIT(Missing), VESK_UNIT(Outdated), VESK_UNIT(Unavailable)))
VESK_JSON_UNIT_ENUM(HostSetupManager,
    .module("vesk_ide_lib::remote::host_setup")
    .variants(VESK_UNIT(Apt), VESK_UNIT(Dnf), VESK_UNIT(Yum), VESK_UNIT(Pacman), VESK_UNIT(Zypper),
              VESK_UNIT(Apk)))
VESK_JSON_UNIT_ENUM(HostSetupPrivilege,
    .module("vesk_ide_lib::remote::host_setup")
    .variants(VESK_UNIT(Root), VESK_UNIT(Sudo), VESK_UNIT(SudoPrompt), VESK_UNIT(Manual)))
VESK_JSON_UNIT_ENUM(HostSetupResult,
    .module("vesk_ide_lib::remote::host_setup")
    .variants(VESK_UNIT(Checked), VESK_UNIT(Installed), VESK_UNIT(InstallFailed),
              VESK_UNIT(ManualRequired)))
VESK_JSON_RECORD(HostSetupReport,
    .module("vesk_ide_lib::remote::host_setup")
    .fields(VESK_FIELD(git), VESK_FIELD(gh), VESK_FIELD(manager), VESK_FIELD(privilege),
            VESK_FIELD(result)))
// clang-format on

// The package's word in the setup script, which is also its name for every package manager.
std::string_view host_setup_package_name(HostSetupPackage package);

// One package, or two different ones.
bool is_valid_package_list(const std::vector<HostSetupPackage>& packages);

}  // namespace vesk::desktop::remote
