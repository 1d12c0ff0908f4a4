// Proving that a managed bare repository P/repo.git is still exactly what the server made: the
// plain bare layout without borrowed object stores, the requested origin as its only remote, and
// no setting in its own configuration file beyond the ones the server writes. A repository
// changed by hand is refused, never repaired. Reads only.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::server::host {

// Throws CheckoutError: "The managed Git repository metadata changed.", "The managed repository
// no longer belongs to the configured Git origin.", "The managed Git configuration changed.", the
// I/O case for a missing layout path, the git case for a failing git call.
void verify_managed_repository(const std::filesystem::path& repository, std::string_view origin);

}  // namespace vesk::server::host
