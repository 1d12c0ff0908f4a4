// One page of the files that a pull request changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::core::pull_request {

struct PullRequestFile {
  std::string filename;
  std::string status;  // GitHub's change kind, passed through as text
  uint32_t additions = 0;
  uint32_t deletions = 0;
  std::optional<std::string> patch;
  bool operator==(const PullRequestFile&) const = default;
};
VESK_JSON_RECORD(PullRequestFile,
    .module("vesk_core::pull_request::pull_request_files")
    .fields(VESK_FIELD(filename), VESK_FIELD(status), VESK_FIELD(additions),
            VESK_FIELD(deletions), VESK_FIELD(patch)))

struct PullRequestFilePage {
  std::vector<PullRequestFile> files;
  std::optional<uint32_t> next_page;  // none on the last page
  bool operator==(const PullRequestFilePage&) const = default;
};
VESK_JSON_RECORD(PullRequestFilePage,
    .module("vesk_core::pull_request::pull_request_files")
    .fields(VESK_FIELD(files), VESK_FIELD(next_page)))
VESK_JSON_EXTERN_CODEC(PullRequestFilePage);

}  // namespace vesk::core::pull_request
