// The request and answer records of the broker service that carry or ask for its bearer tokens.
// Records holding a token are never printed: their readers fail with fixed sentences that name
// the record, never its content. The service's answers are closed: an unknown key refuses them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "github/connector_records.hpp"
#include "github/pull_records.hpp"
#include "github/review_draft.hpp"
#include "github/secret_reader.hpp"

namespace vesk::github {

// A connected GitHub account; `token` is the account token.
struct LinkedAccount {
  GitHubIdentity identity;
  std::string token;
};
VESK_JSON_RECORD(
    LinkedAccount,
    .module("vesk_github::broker_client").closed().fields(VESK_FIELD(identity), VESK_FIELD(token)))

// One repository given to a bot; `token` is the grant token.
struct ScopedGrant {
  GitHubRepository repository;
  std::string token;
};
VESK_JSON_RECORD(ScopedGrant, .module("vesk_github::broker_client")
                                  .closed()
                                  .fields(VESK_FIELD(repository), VESK_FIELD(token)))

// The service's answer to a revocation or disconnection.
struct Receipt {
  bool ok = false;
};
VESK_JSON_RECORD(Receipt, .module("vesk_github::broker_client").closed().fields(VESK_FIELD(ok)))

struct ConnectRequest {
  std::string attempt_id;
  std::string code;
};
VESK_JSON_RECORD(ConnectRequest, .module("vesk_github::broker_client")
                                     .fields(VESK_FIELD(attempt_id), VESK_FIELD(code)))

struct GrantRequest {
  uint64_t installation_id = 0;
  uint64_t repository_id = 0;
};
VESK_JSON_RECORD(GrantRequest, .module("vesk_github::broker_client")
                                   .fields(VESK_FIELD(installation_id), VESK_FIELD(repository_id)))

struct FilePageRequest {
  uint64_t number = 0;
  GitHubPrRevision revision;
  uint32_t page = 0;
};
VESK_JSON_RECORD(FilePageRequest, .module("vesk_github::broker_client")
                                      .fields(VESK_FIELD(number), VESK_FIELD(revision), VESK_FIELD(page)))

// The body of a review publication through the broker.
struct Review {
  uint64_t number = 0;
  GitHubPrRevision revision;
  GitHubReviewDraft draft;
  bool operator==(const Review&) const = default;
};
VESK_JSON_RECORD(Review, .module("vesk_github::broker_client")
                             .closed()
                             .fields(VESK_FIELD(number), VESK_FIELD(revision),
                                     VESK_FIELD(draft)))

inline LinkedAccount read_linked_account(std::string_view text) {
  return read_secret_record<LinkedAccount>(text, "The GitHub account answer could not be read.");
}
inline ScopedGrant read_scoped_grant(std::string_view text) {
  return read_secret_record<ScopedGrant>(text, "The GitHub repository grant could not be read.");
}

}  // namespace vesk::github
