// What a host may be asked to clone, and from which base: a local project is prepared on a host
// by cloning its one origin there and branching from a branch that origin has.
//
// An origin passes only as a direct https:// or ssh:// URL, or the short user@host:path form,
// of printable ASCII without a password, query, fragment, escapes or "." / ".." path segments:
// nothing that makes the host's git run a helper, read a local path or send a credential.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rpc/request.hpp"

namespace vesk::desktop::remote {

// A refusal of the local checks, with the sentence the user sees.
class ProjectOriginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kOriginRefusal =
    "Choose a direct HTTPS or SSH Git origin, without a password, token, query, or fragment.";

bool is_direct_git_origin(std::string_view origin);
// The origin unchanged; throws ProjectOriginError(kOriginRefusal).
std::string check_git_origin(std::string_view origin);

// Throws ProjectOriginError("Choose a valid Git branch name.") unless `name` is 1 to 256 bytes,
// does not start with "-", holds no control character, line separator or bidirectional control
// (core::text::has_hidden_name_character) and passes git check-ref-format as a branch of `repo`.
void validate_branch_name(const std::filesystem::path& repo, std::string_view name);

// The bootstrap request for preparing the project in `repo` on a host: its one origin URL,
// `base` read as an origin branch ("origin/x", "refs/remotes/origin/x") or a local branch ("x",
// "refs/heads/x", which must exist and whose commit the host's origin must still have), and the
// new branch. Every check is local and runs before anything is sent; throws ProjectOriginError.
rpc::request::Bootstrap project_bootstrap(const std::filesystem::path& repo, std::string_view base,
                                          std::string_view branch);

}  // namespace vesk::desktop::remote
