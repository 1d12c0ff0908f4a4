// What a bot may do beyond its own folder, as the person granted it: the project grants kept in
// `bot.json`, and the access requests a bot raises in a conversation, which the person approves
// or refuses once on a card in the chat.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/value.hpp"
#include "desktop/bots/registry/configuration.hpp"
#include "github/broker_records.hpp"

namespace vesk::desktop::bots {

struct Grant {
  std::string id;
  std::string name;
  bool operator==(const Grant&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Grant, .module("vesk_ide_lib::bots::bot_access")
    .doc(" A project the person let a bot read and coordinate workers in.")
    .fields(VESK_FIELD(id), VESK_FIELD(name)))
// clang-format on

enum class RequestKind { Project, Commands, Workers, Configuration, GithubReview };
// clang-format off
VESK_JSON_UNIT_ENUM(RequestKind, .module("vesk_ide_lib::bots::bot_access")
    .doc(" What a bot asks the person for. The card in the chat is the same for every kind: it "
         "lists the\n items, and the person approves or refuses. Only what approving does depends "
         "on the kind.")
    .rename(core::json::Rename::Lower)
    .variants(
        VESK_UNIT(Project).doc(" Read a registered project and coordinate workers in its team."),
        VESK_UNIT(Commands).doc(" Run commands that match patterns like `vuraz-ezu *`."),
        VESK_UNIT(Workers).doc(" Legacy card: acknowledge existing project access, but never "
                               "restore a revoked grant."),
        VESK_UNIT(Configuration), VESK_UNIT(GithubReview).rename("githubReview")))
// clang-format on

enum class AccessState { Pending, Approved, Denied };
// clang-format off
VESK_JSON_UNIT_ENUM(AccessState, .module("vesk_ide_lib::bots::bot_access")
    .doc(" Where an access request stands. A request is answered once: pending becomes approved "
         "or denied.")
    .rename(core::json::Rename::Lower)
    .variants(VESK_UNIT(Pending), VESK_UNIT(Approved), VESK_UNIT(Denied)))
// clang-format on

struct PreparedGitHubReview {
  std::string repository;
  std::string generation;
  github::Review review;
  bool operator==(const PreparedGitHubReview&) const = default;
};
// clang-format off
VESK_JSON_RECORD(PreparedGitHubReview, .module("vesk_ide_lib::bots::bot_catalog")
    .doc(" The exact review shown in the one-shot owner's approval card. `generation` is an opaque\n"
         " identifier, never a bearer credential. Re-linking invalidates a prepared review.")
    .fields(VESK_FIELD(repository), VESK_FIELD(generation), VESK_FIELD(review)))
// clang-format on

struct AccessRequest {
  RequestKind kind = RequestKind::Project;
  std::vector<std::string> items;
  std::optional<std::string> repo_id;
  AccessState state = AccessState::Pending;
  // The proposed change of the bot's own configuration.
  std::optional<ConfigurationChange> configuration;
  std::optional<PreparedGitHubReview> github_review;
  std::optional<std::string> after_reply;
  bool operator==(const AccessRequest&) const = default;
};
// clang-format off
VESK_JSON_RECORD(AccessRequest, .module("vesk_ide_lib::bots::bot_access")
    .doc(" A bot's request, as the chat shows it.").defaults()
    .fields(VESK_FIELD(kind),
            VESK_FIELD(items).doc(" What is asked: the project's name, or the command patterns."),
            VESK_FIELD(repo_id).doc(" The project asked for, when the kind is `project`."),
            VESK_FIELD(state),
            VESK_FIELD(configuration)
                .doc(" The change a configuration request proposes; applied only when the person "
                     "approves it."),
            VESK_FIELD(github_review).skip_if_none(),
            VESK_FIELD(after_reply).skip_if_none()
                .doc(" ID of the reply this nonblocking request belongs below, if it was made "
                     "during a direct turn.")))
// clang-format on

// Whether two requests ask for the same thing: equal kind, project, configuration and review,
// and the same items in any order (repeats count). State and place are not compared.
bool same_access_request(const AccessRequest& a, const AccessRequest& b);

}  // namespace vesk::desktop::bots
