// The host's trigger permissions, `bot-trigger-authority.json`: the checks and the review
// publishers the owner admitted for triggered bot turns, per bot, trigger source and repository.
// Written by the owner outside the program and only read; every record is closed (a key it does
// not name refuses it) and every key but a check profile's worktree is required, so a misspelt
// permission never passes as a narrower one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kTriggerAuthorityName = "bot-trigger-authority.json";

// The one test command an admitted check runs, and in which worktree of which project: without
// a worktree, the project's default checkout.
struct CheckProfile {
  std::string project_id;
  std::optional<std::string> worktree;
  std::vector<std::string> argv;
  bool operator==(const CheckProfile&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CheckProfile, .closed()
    .fields(VESK_FIELD(project_id), VESK_FIELD(worktree), VESK_FIELD(argv)))
// clang-format on

struct AdmittedCheck {
  // The check profile name a trigger refers to.
  std::string name;
  std::string bot;
  std::string source_id;
  uint64_t repository_id = 0;
  CheckProfile profile;
  bool operator==(const AdmittedCheck&) const = default;
};
// clang-format off
VESK_JSON_RECORD(AdmittedCheck, .closed()
    .fields(VESK_FIELD(name), VESK_FIELD(bot), VESK_FIELD(source_id), VESK_FIELD(repository_id),
            VESK_FIELD(profile)))
// clang-format on

// A GitHub App that may publish reviews for a bot's triggered turns.
struct AdmittedPublisher {
  std::string bot;
  std::string source_id;
  uint64_t repository_id = 0;
  uint64_t installation_id = 0;
  uint64_t app_id = 0;
  std::string private_key_file;
  bool operator==(const AdmittedPublisher&) const = default;
};
// clang-format off
VESK_JSON_RECORD(AdmittedPublisher, .closed()
    .fields(VESK_FIELD(bot), VESK_FIELD(source_id), VESK_FIELD(repository_id),
            VESK_FIELD(installation_id), VESK_FIELD(app_id), VESK_FIELD(private_key_file)))
// clang-format on

struct Authority {
  std::vector<AdmittedCheck> checks;
  std::vector<AdmittedPublisher> publishers;
  bool operator==(const Authority&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Authority, .closed().object_only()
    .fields(VESK_FIELD(checks), VESK_FIELD(publishers)))
// clang-format on

}  // namespace vesk::desktop::bots
