// RFC 3339 date-times ("2026-03-14T15:00:00.900+02:00") as Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::desktop::usage {

// Unix seconds of the text, any offset, the fraction of a second dropped; none when the text is
// not an RFC 3339 date-time or the moment lies before 1970 or at or after 2106-02-07T06:28:16Z.
std::optional<uint32_t> rfc3339_unix_seconds(std::string_view text);

}  // namespace vesk::desktop::usage
