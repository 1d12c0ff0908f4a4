// A commit message drafted by an agent tool, for the user to edit before committing.
#pragma once

#include <string>

#include "core/json/json.hpp"

namespace vesk::core::changes {

struct DraftedMessage {
  std::string summary;
  std::string description;
  std::string agent_label;
  bool operator==(const DraftedMessage&) const = default;
};
VESK_JSON_RECORD(DraftedMessage,
    .module("vesk_core::changes::commit_draft")
    .doc(" A message the user can edit before committing.")
    .fields(VESK_FIELD(summary), VESK_FIELD(description),
            VESK_FIELD(agent_label).doc(" Which CLI wrote it, shown to the user.")))

}  // namespace vesk::core::changes
