// The log text of one check of a pull request.
#pragma once

#include <string>

#include "core/json/json.hpp"

namespace vesk::core::pull_request {

struct CheckLog {
  std::string text;
  bool truncated = false;
  bool operator==(const CheckLog&) const = default;
};
VESK_JSON_RECORD(CheckLog,
    .module("vesk_core::pull_request::pull_request_logs")
    .fields(VESK_FIELD(text),
            VESK_FIELD(truncated).doc(" The start of the log was cut: only its end is shown.")))
VESK_JSON_EXTERN_CODEC(CheckLog);

}  // namespace vesk::core::pull_request
