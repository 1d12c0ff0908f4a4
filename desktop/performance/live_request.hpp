// The one request the live stream answers: `GET /v1/live HTTP/1.1` with the stream's Host and
// bearer token, no Origin and no body. Anything else is refused.
#pragma once

#include <string_view>

namespace vesk::desktop::performance {

// `header_block` is the request up to, not including, the blank line that ends it.
bool valid_live_request(std::string_view header_block, std::string_view host,
                        std::string_view token);

// Equal bytes, compared over the whole length whatever the first difference.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace vesk::desktop::performance
