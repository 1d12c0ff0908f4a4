#include "github/publication_receipts.hpp"

namespace vesk::github {

int64_t publication_time(std::chrono::system_clock::time_point now) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (secs < 0) return 0;
  return secs > 4'294'967'295LL ? 4'294'967'295LL : secs;
}

bool record_publication_receipt(core::sqlite::Connection& store, const PublicationAttempt& attempt, int64_t at) {
  const int64_t changed =
      store.execute(kRecordPublicationSql, std::string_view(attempt.owner), std::to_string(attempt.repository_id),
                    std::to_string(attempt.number), std::string_view(attempt.head_sha), std::string_view(attempt.run_id),
                    at, std::string_view(attempt.rule_id), std::string_view(attempt.rule_revision));
  return changed == 1;
}

void delete_publication_receipt(core::sqlite::Connection& store, const PublicationAttempt& attempt) noexcept {
  try {
    store.execute(kDeletePublicationSql, std::string_view(attempt.owner), std::to_string(attempt.repository_id),
                  std::to_string(attempt.number), std::string_view(attempt.head_sha), std::string_view(attempt.run_id));
  } catch (...) {
  }
}

}  // namespace vesk::github
