// Masking of secrets in text a bot keeps: private-key blocks, values after password-like
// keywords, and words shaped like known tokens or long keys each become "«redacted N chars»".
#pragma once

#include <string>
#include <string_view>

namespace vesk::desktop::bots {

// The text line by line with its secrets masked; lines are joined by "\n" (no final line break).
std::string redact_secrets(std::string_view text);

}  // namespace vesk::desktop::bots
