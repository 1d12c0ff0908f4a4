#include "desktop/usage/rfc3339.hpp"

#include "core/text/rfc3339.hpp"

namespace vesk::desktop::usage {

std::optional<uint32_t> rfc3339_unix_seconds(std::string_view text) {
  const std::optional<int64_t> seconds = core::text::rfc3339_unix_seconds(text);
  if (!seconds || *seconds < 0 || *seconds > int64_t{UINT32_MAX}) return std::nullopt;
  return static_cast<uint32_t>(*seconds);
}

}  // namespace vesk::desktop::usage
