// The GitHub event grant a connection holds: which catalog account grants the events of which
// repository, at which generation of its selector. Stored inside the connection's own record.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {

struct GitEventGrant {
  std::string account_id;
  std::string selector;
  std::string generation;
  // The repository's numeric id, and its full name owner/name.
  uint64_t repository = 0;
  std::string name;
  bool operator==(const GitEventGrant&) const = default;
};
// clang-format off
VESK_JSON_RECORD(GitEventGrant, .module("vesk_ide_lib::bots::catalog_grants")
    .rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(account_id), VESK_FIELD(selector), VESK_FIELD(generation),
            VESK_FIELD(repository), VESK_FIELD(name)))
// clang-format on

}  // namespace vesk::desktop::bots
