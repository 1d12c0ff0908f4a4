// Publication receipts: at most one review attempt per owner, repository, pull request and head
// commit, recorded in the trigger store's `publications` table before anything is published.
// The primary key makes the attempt atomic across threads and processes; the insert happens only
// while the run's trigger rule is still at its revision and enabled.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sqlite/connection.hpp"

namespace vesk::github {

inline constexpr std::string_view kRecordPublicationSql =
    "INSERT OR IGNORE INTO publications(owner,repo,pr,head,run,at)\n"
    "             SELECT ?1,?2,?3,?4,?5,?6 FROM rules WHERE id=?7 AND revision=?8 AND enabled=1";
inline constexpr std::string_view kDeletePublicationSql =
    "DELETE FROM publications WHERE owner=?1 AND repo=?2 AND pr=?3 AND head=?4 AND run=?5";

// One triggered run's attempt on one revision.
struct PublicationAttempt {
  std::string owner;
  uint64_t repository_id = 0;
  uint64_t number = 0;
  std::string head_sha;
  std::string run_id;
  std::string rule_id;
  std::string rule_revision;
};

// Whole seconds since the Unix epoch: 0 before 1970, at most 4,294,967,295.
int64_t publication_time(std::chrono::system_clock::time_point now);

// Runs the record statement; true when this attempt inserted its receipt, false when one with
// the same key exists (or the rule is no longer at that revision and enabled). Throws the
// store's error when the statement fails.
bool record_publication_receipt(core::sqlite::Connection& store, const PublicationAttempt& attempt,
                                int64_t at);

// Removes this run's receipt; failures are dropped (the receipt then keeps blocking the revision).
void delete_publication_receipt(core::sqlite::Connection& store, const PublicationAttempt& attempt) noexcept;

}  // namespace vesk::github
