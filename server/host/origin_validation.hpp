// Which origins `clone` and `bootstrap` accept: a direct HTTPS or SSH address, used exactly as
// sent (never rewritten), with no credentials, query, fragment, escape, option-like host or user,
// or "." and ".." path segments.
//
//   https://host[:port]/path        ssh://[user@]host[:port]/path        user@host:path
//
// Every refusal is the one sentence "Choose a direct HTTPS or SSH Git origin without embedded
// credentials.".
#pragma once

#include <string_view>

namespace vesk::server::host {

// Throws the CheckoutError refusal when `origin` is not accepted.
void validate_origin(std::string_view origin);

}  // namespace vesk::server::host
