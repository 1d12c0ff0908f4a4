// GitHub's REST answers as the connector reads them: only the keys it uses, snake_case as GitHub
// writes them, every other key skipped.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/json.hpp"

namespace vesk::github {

// The body of a 403 answer.
struct Forbidden {
  std::string message;
};
VESK_JSON_RECORD(Forbidden, .module("vesk_github::rest").rename(::vesk::core::json::Rename::Snake)
                                .fields(VESK_FIELD(message)))

// GitHub's answer to a created review.
struct ReviewResponse {
  uint64_t id = 0;
  std::string state;
  std::string commit_id;
  std::string pull_request_url;
  bool operator==(const ReviewResponse&) const = default;
};
VESK_JSON_RECORD(ReviewResponse, .module("vesk_github::rest").rename(::vesk::core::json::Rename::Snake)
                                     .fields(VESK_FIELD(id), VESK_FIELD(state), VESK_FIELD(commit_id),
                                             VESK_FIELD(pull_request_url)))

}  // namespace vesk::github
