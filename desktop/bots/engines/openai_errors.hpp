// Sentences for refused OpenAI API answers and for the error codes the service sends, shared by
// the model list and the Responses stream. Each refusal names the HTTP status and, when the
// service sent a usable one, the request ID, so that a person can quote it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/http/http_client.hpp"

namespace vesk::desktop::bots {

// The `x-request-id` value when it is "req_" followed by ASCII letters, digits and underscores,
// at most 96 bytes in all; otherwise none.
std::optional<std::string> openai_request_id(const core::http::HttpResponse& response);

// The sentence for an error code (matched exactly first) or else an HTTP status.
std::string chatgpt_plan_error(std::optional<std::string_view> code, std::optional<long> status);

// None for a 2xx answer; otherwise the refusal's sentence followed by " (HTTP <status>)" or
// " (HTTP <status>, request <id>)". The code is read from the first 8 KiB of the body.
std::optional<std::string> read_openai_error(const core::http::HttpResponse& response);

}  // namespace vesk::desktop::bots
