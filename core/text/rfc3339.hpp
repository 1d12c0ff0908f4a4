// RFC 3339 date-times ("2026-03-14T15:00:00.900+02:00") as Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::core::text {

// What may stand between the date and the time: "T" or "t", or also a space, which RFC 3339
// lets an application allow for readability.
enum class DateTimeSeparator { Letter, LetterOrSpace };

// Whole Unix seconds of the text, any offset, the fraction of a second dropped (negative before
// 1970); a leap second (60) counts as the next second. None when the text is no RFC 3339
// date-time.
std::optional<int64_t> rfc3339_unix_seconds(
    std::string_view text, DateTimeSeparator separator = DateTimeSeparator::Letter);

}  // namespace vesk::core::text
