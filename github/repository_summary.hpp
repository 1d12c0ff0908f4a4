// A granted repository's summary built from the REST API with a GitHub App user token: its five
// most recently updated open pull requests, five latest workflow runs and the check runs of the
// newest run, read within one budget and delivered only when the repository still resolves the
// same (name and visibility) after the reads.
#pragma once

#include <cstdint>
#include <string_view>

#include "github/app_client.hpp"
#include "github/connector_records.hpp"

namespace vesk::github {

GitHubSummary read_repository_summary(const GitHubAppClient& client, std::string_view user_token,
                                      uint64_t installation_id, uint64_t repository_id);

}  // namespace vesk::github
