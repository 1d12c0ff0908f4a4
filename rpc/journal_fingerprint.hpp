// The fingerprint by which vesk-server knows a journaled request again: the SHA-256 of the
// request's own encoding, as 64 lower-case hexadecimal digits. Whatever key order, unknown keys
// or null-versus-missing optionals the sender used, one request gives one fingerprint.
#pragma once

#include <string>

#include "rpc/request.hpp"

namespace vesk::rpc {

std::string journal_fingerprint(const Request& request);

}  // namespace vesk::rpc
