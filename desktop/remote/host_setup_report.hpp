// Reading the setup script's report line out of its standard output, and the remote commands
// that run the script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/remote/host_setup_records.hpp"

namespace vesk::desktop::remote {

inline constexpr std::string_view kHostSetupMarker = "VESK_HOST_SETUP_V3";

// The report of the one line that starts with the marker and a space; lines before and after it
// are ignored. None when the output is not UTF-8, has no such line or two of them, or the line
// does not hold exactly five words, each one of its column's values.
std::optional<HostSetupReport> parse_host_setup_report(std::string_view output);

// "exec sh -s -- check", or "exec sh -s -- install" and the package words, for the script fed on
// standard input.
std::string host_setup_remote_command(const std::vector<HostSetupPackage>& packages);

// The package words joined by single spaces, in the list's order.
std::string host_setup_package_words(const std::vector<HostSetupPackage>& packages);

}  // namespace vesk::desktop::remote
