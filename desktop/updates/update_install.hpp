// `install_update`: download the release the last check found (at most 256 MiB, in memory, ended
// when slower than 1 KiB/s for 30 s), verify its signature, unpack it into
// `R/versions/.incoming-XXXXXX`, rename it to `R/versions/<version>`, point `R/current` at it
// through a new link renamed over the old one, and keep only the running and the new version.
// Any failure leaves R as it was.
#pragma once

#include <cstdint>
#include <optional>

#include "core/http/http_client.hpp"
#include "desktop/updates/update_context.hpp"

namespace vesk::desktop::updates {

inline constexpr size_t kPackageCap = size_t(256) << 20;

// The `Content-Length` value as an unsigned decimal number (a leading "+" allowed), or none.
std::optional<uint64_t> content_length(const core::http::HttpHeaders& headers);

// received * 100 / total, rounded down and capped at 100; none without a total (or a total of 0).
std::optional<uint8_t> download_percent(uint64_t received, std::optional<uint64_t> total);

// The status after the installation (`readyToRestart`). Throws ipc::AppError of kind `update`.
UpdateStatus install_update(UpdateService& service, const UpdateContext& context);

}  // namespace vesk::desktop::updates
