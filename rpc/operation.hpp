// The 43 worktree operations of the remote protocol: the `operation` of a `worktree` request,
// internally tagged by "method". Each operation is declared once, here: its fields, its wire name
// (the struct's name with a lower-case first letter), its place in the table (the index the
// reader also accepts for the name), the result the server answers with (`Result`), whether the
// server journals it (`kJournaled`), and, where this program has its core function, the body that
// runs it on a worktree of this machine (`run`).
//
//   rpc::Operation op = rpc::operation::Read{"src/main.cpp"};
//   std::string text = rpc::write_operation(op);              // {"method":"read","path":"src/main.cpp"}
//   rpc::Operation back = rpc::read_operation(text);
//   json::Value answer = rpc::run_local(back, worktree);      // what the server puts under "Ok"
//
// The desktop runs `run` for a local worktree and sends the operation for a remote one, decoding
// the answer as `Result` (`read_result<Op>`); the server dispatches with one visit over the same
// alternatives. Operations without a body answer `NotHandledError` (kind internal).
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/agents/commit_message_draft.hpp"
#include "core/agents/draft_preferences.hpp"
#include "core/changes/branch_sync.hpp"
#include "core/changes/change_list.hpp"
#include "core/changes/commit.hpp"
#include "core/changes/commit_history.hpp"
#include "core/changes/file_diff.hpp"
#include "core/files/directory_listing.hpp"
#include "core/files/file_content.hpp"
#include "core/files/file_image.hpp"
#include "core/files/file_navigation.hpp"
#include "core/git/worktree_records.hpp"
#include "core/json/json.hpp"
#include "core/pull_request/check_log.hpp"
#include "core/pull_request/creation_records.hpp"
#include "core/pull_request/discussion_records.hpp"
#include "core/pull_request/file_page.hpp"
#include "core/pull_request/pull_request.hpp"
#include "core/pull_request/pull_request_records.hpp"
#include "core/turns/turn_records.hpp"
#include "rpc/null_result.hpp"
#include "rpc/remote_checkout.hpp"
#include "rpc/variant_members.hpp"

namespace vesk::rpc {

namespace json = core::json;
namespace pr = core::pull_request;
using Worktree = std::filesystem::path;

// The answer of `status`: the change list and the HEAD commit (none before the first commit),
// written as a two-element array.
using WorktreeStatus =
    std::tuple<std::vector<core::changes::ChangedFile>, std::optional<std::string>>;

namespace operation {

// ----- worktrees, turns and files ----------------------------------------------------------------

// Lands the work of `from` into the request's worktree; answers the confirmation text.
struct Land {
  RemoteCheckout from;
  using Result = std::string;
  static constexpr bool kJournaled = true;
  bool operator==(const Land&) const = default;
};

// The worktree's state at the start of an agent turn.
struct BeginTurn {
  using Result = core::turns::TurnSnapshot;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const BeginTurn&) const = default;
};

// What the turn that `begin` started changed.
struct EndTurn {
  core::turns::TurnSnapshot begin;
  core::turns::TurnWindow window;
  using Result = core::turns::TurnChanges;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const EndTurn&) const = default;
};

// A new worktree at `path` (absolute on the host) on the new branch `branch`.
struct CreateWorktree {
  std::string path;
  std::string branch;
  using Result = RemoteCheckout;
  static constexpr bool kJournaled = true;
  bool operator==(const CreateWorktree&) const = default;
};

struct Directory {
  std::string path;
  using Result = core::files::DirectoryListing;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const Directory&) const = default;
};

struct Read {
  std::string path;
  using Result = core::files::FileText;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const Read&) const = default;
};

struct Image {
  std::string path;
  using Result = core::files::FileImage;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const Image&) const = default;
};

// Writes the whole text; with `expected_hash`, only over the content that hash names.
struct Write {
  std::string path;
  std::string content;
  std::optional<std::string> expected_hash;
  using Result = core::files::FileText;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Write&) const = default;
};

struct Search {
  std::string directory;
  std::string query;
  bool include_ignored = false;
  bool include_hidden = false;
  using Result = std::vector<core::files::FileMatch>;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const Search&) const = default;
};

// A new empty file or folder; answers its path relative to the worktree.
struct Create {
  std::string directory;  // empty: the worktree's top folder
  std::string name;
  bool folder = false;
  using Result = std::string;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Create&) const = default;
};

// Answers the entry's new path relative to the worktree.
struct Rename {
  std::string path;
  std::string name;
  using Result = std::string;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Rename&) const = default;
};

struct Delete {
  std::string path;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Delete&) const = default;
};

// ----- changes and commits -----------------------------------------------------------------------

struct Diff {
  std::string path;
  std::optional<std::string> original_path;
  core::changes::DiffSource source;
  using Result = core::changes::FileDiff;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const Diff& other) const {
    return path == other.path && original_path == other.original_path &&
           static_cast<const core::changes::DiffSource::variant&>(source) ==
               static_cast<const core::changes::DiffSource::variant&>(other.source);
  }
};

struct Stage {
  std::vector<std::string> paths;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Stage&) const = default;
};

struct Unstage {
  std::string path;
  std::optional<std::string> original_path;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Unstage&) const = default;
};

// Commits what is staged; `allow_pushed` only matters with `amend`.
struct Commit {
  std::string summary;
  std::string description;
  bool amend = false;
  bool allow_pushed = false;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Commit&) const = default;
};

struct LastMessage {
  using Result = core::changes::LastCommitMessage;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const LastMessage&) const = default;
};

struct Branch {
  using Result = core::changes::BranchSync;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const Branch&) const = default;
};

struct Push {
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Push&) const = default;
};

// The newest commits; the history lists at least 1 and at most 200 whatever `limit` asks.
struct History {
  uint32_t limit = 0;
  using Result = std::vector<core::changes::CommitEntry>;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const History&) const = default;
};

struct CommitFiles {
  std::string hash;
  using Result = std::vector<core::changes::CommitFile>;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const CommitFiles&) const = default;
};

struct Fetch {
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Fetch&) const = default;
};

struct Pull {
  core::changes::PullKind kind = core::changes::PullKind::FastForward;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Pull&) const = default;
};

struct ForcePush {
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const ForcePush&) const = default;
};

struct Status {
  using Result = WorktreeStatus;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const Status&) const = default;
};

// ----- pull requests and host --------------------------------------------------------------------

// The pull request of the worktree's branch; null when it has none.
struct Pr {
  using Result = std::optional<pr::PullRequest>;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const Pr&) const = default;
};

struct PrForm {
  using Result = pr::PullRequestForm;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const PrForm&) const = default;
};

struct CreatePr {
  pr::CreatePullRequestRequest request;
  using Result = pr::CreatedPullRequest;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const CreatePr&) const = default;
};

struct MergeMethods {
  using Result = std::vector<pr::MergeMethod>;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const MergeMethods&) const = default;
};

// `head` is the pull request's head commit as the client last saw it; a merge requires it (a
// full commit id) and runs only while the pull request's head is still that commit.
struct PrAction {
  uint32_t number = 0;
  pr::PullRequestAction action;
  std::optional<std::string> head;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const PrAction& other) const {
    return number == other.number && head == other.head &&
           static_cast<const pr::PullRequestAction::variant&>(action) ==
               static_cast<const pr::PullRequestAction::variant&>(other.action);
  }
};

// One page (from 1) of the changed files of pull request `number` at head commit `head`.
struct PrFiles {
  uint32_t number = 0;
  std::string head;
  uint32_t page = 0;
  using Result = pr::PullRequestFilePage;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const PrFiles&) const = default;
};

struct PrDiscussion {
  uint32_t number = 0;
  using Result = pr::Discussion;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const PrDiscussion&) const = default;
};

struct PrComment {
  uint32_t number = 0;
  std::string body;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const PrComment&) const = default;
};

// A reply in review thread `thread` (its GitHub identifier).
struct Reply {
  std::string thread;
  std::string body;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Reply&) const = default;
};

// Resolves the review thread, or opens it again with `resolved` false.
struct Resolve {
  std::string thread;
  bool resolved = false;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Resolve&) const = default;
};

// The log of the check whose details link is `details_url`.
struct CheckLog {
  std::string details_url;
  bool failed_only = false;
  using Result = pr::CheckLog;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const CheckLog&) const = default;
};

struct Discard {
  std::vector<std::string> paths;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const Discard&) const = default;
};

// `style` is the drafting guidance itself, resolved by the desktop from the user's setting.
struct DraftCommit {
  core::agents::CommitMessageAgent agent = core::agents::CommitMessageAgent::Auto;
  std::string style;
  using Result = core::agents::DraftedMessage;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const DraftCommit&) const = default;
};

struct DraftPr {
  std::string base;
  core::agents::CommitMessageAgent agent = core::agents::CommitMessageAgent::Auto;
  std::string style;
  using Result = pr::DraftedPullRequest;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const DraftPr&) const = default;
};

struct CreateGithubRemote {
  pr::CreateRemoteRequest request;
  using Result = NullResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const CreateGithubRemote&) const = default;
};

struct GithubAccount {
  using Result = pr::GitHubAccount;
  static constexpr bool kJournaled = false;
  Result run(const Worktree& worktree) const;
  bool operator==(const GithubAccount&) const = default;
};

// Removes the worktree; `merged_head` is the merged pull request's head when the clean-up after
// a merge removes it, none for a plain removal.
struct RemoveWorktree {
  bool force = false;
  std::optional<std::string> merged_head;
  using Result = core::git::RemoveWorktreeResult;
  static constexpr bool kJournaled = true;
  Result run(const Worktree& worktree) const;
  bool operator==(const RemoveWorktree&) const = default;
};

// The ports listening in the worktree's processes.
struct Ports {
  using Result = std::vector<uint16_t>;
  static constexpr bool kJournaled = false;
  bool operator==(const Ports&) const = default;
};

}  // namespace operation

struct Operation
    : std::variant<operation::Land, operation::BeginTurn, operation::EndTurn,
                   operation::CreateWorktree, operation::Directory, operation::Read,
                   operation::Image, operation::Write, operation::Search, operation::Create,
                   operation::Rename, operation::Delete, operation::Diff, operation::Stage,
                   operation::Unstage, operation::Commit, operation::LastMessage,
                   operation::Branch, operation::Push, operation::History,
                   operation::CommitFiles, operation::Fetch, operation::Pull,
                   operation::ForcePush, operation::Status, operation::Pr, operation::PrForm,
                   operation::CreatePr, operation::MergeMethods, operation::PrAction,
                   operation::PrFiles, operation::PrDiscussion, operation::PrComment,
                   operation::Reply, operation::Resolve, operation::CheckLog,
                   operation::Discard, operation::DraftCommit, operation::DraftPr,
                   operation::CreateGithubRemote, operation::GithubAccount,
                   operation::RemoveWorktree, operation::Ports> {
  using variant::variant;
  VESK_RPC_VARIANT_MEMBERS(Operation);
};

inline constexpr size_t kOperationCount = std::variant_size_v<Operation::variant>;

VESK_JSON_ENUM(Operation,
    .module("vesk_server::rpc")
    .tag("method")
    .index_tags()
    .variants(
        VESK_STRUCT_ALT(operation::Land, VESK_FIELD(from)),
        VESK_UNIT_ALT(operation::BeginTurn),
        VESK_STRUCT_ALT(operation::EndTurn, VESK_FIELD(begin), VESK_FIELD(window)),
        VESK_STRUCT_ALT(operation::CreateWorktree, VESK_FIELD(path), VESK_FIELD(branch)),
        VESK_STRUCT_ALT(operation::Directory, VESK_FIELD(path)),
        VESK_STRUCT_ALT(operation::Read, VESK_FIELD(path)),
        VESK_STRUCT_ALT(operation::Image, VESK_FIELD(path)),
        VESK_STRUCT_ALT(operation::Write, VESK_FIELD(path), VESK_FIELD(content),
                        VESK_FIELD(expected_hash)),
        VESK_STRUCT_ALT(operation::Search, VESK_FIELD(directory), VESK_FIELD(query),
                        VESK_FIELD(include_ignored), VESK_FIELD(include_hidden)),
        VESK_STRUCT_ALT(operation::Create, VESK_FIELD(directory), VESK_FIELD(name),
                        VESK_FIELD(folder)),
        VESK_STRUCT_ALT(operation::Rename, VESK_FIELD(path), VESK_FIELD(name)),
        VESK_STRUCT_ALT(operation::Delete, VESK_FIELD(path)),
        VESK_STRUCT_ALT(operation::Diff, VESK_FIELD(path), VESK_FIELD(original_path),
                        VESK_FIELD(source)),
        VESK_STRUCT_ALT(operation::Stage, VESK_FIELD(paths)),
        VESK_STRUCT_ALT(operation::Unstage, VESK_FIELD(path), VESK_FIELD(original_path)),
        VESK_STRUCT_ALT(operation::Commit, VESK_FIELD(summary), VESK_FIELD(description),
                        VESK_FIELD(amend), VESK_FIELD(allow_pushed)),
        VESK_UNIT_ALT(operation::LastMessage),
        VESK_UNIT_ALT(operation::Branch),
        VESK_UNIT_ALT(operation::Push),
        VESK_STRUCT_ALT(operation::History, VESK_FIELD(limit)),
        VESK_STRUCT_ALT(operation::CommitFiles, VESK_FIELD(hash)),
        VESK_UNIT_ALT(operation::Fetch),
        VESK_STRUCT_ALT(operation::Pull, VESK_FIELD(kind)),
        VESK_UNIT_ALT(operation::ForcePush),
        VESK_UNIT_ALT(operation::Status),
        VESK_UNIT_ALT(operation::Pr),
        VESK_UNIT_ALT(operation::PrForm),
        VESK_STRUCT_ALT(operation::CreatePr, VESK_FIELD(request)),
        VESK_UNIT_ALT(operation::MergeMethods),
        VESK_STRUCT_ALT(operation::PrAction, VESK_FIELD(number), VESK_FIELD(action),
                        VESK_FIELD(head)),
        VESK_STRUCT_ALT(operation::PrFiles, VESK_FIELD(number), VESK_FIELD(head),
                        VESK_FIELD(page)),
        VESK_STRUCT_ALT(operation::PrDiscussion, VESK_FIELD(number)),
        VESK_STRUCT_ALT(operation::PrComment, VESK_FIELD(number), VESK_FIELD(body)),
        VESK_STRUCT_ALT(operation::Reply, VESK_FIELD(thread), VESK_FIELD(body)),
        VESK_STRUCT_ALT(operation::Resolve, VESK_FIELD(thread), VESK_FIELD(resolved)),
        VESK_STRUCT_ALT(operation::CheckLog, VESK_FIELD(details_url), VESK_FIELD(failed_only)),
        VESK_STRUCT_ALT(operation::Discard, VESK_FIELD(paths)),
        VESK_STRUCT_ALT(operation::DraftCommit, VESK_FIELD(agent), VESK_FIELD(style)),
        VESK_STRUCT_ALT(operation::DraftPr, VESK_FIELD(base), VESK_FIELD(agent),
                        VESK_FIELD(style)),
        VESK_STRUCT_ALT(operation::CreateGithubRemote, VESK_FIELD(request)),
        VESK_UNIT_ALT(operation::GithubAccount),
        VESK_STRUCT_ALT(operation::RemoveWorktree, VESK_FIELD(force), VESK_FIELD(merged_head)),
        VESK_UNIT_ALT(operation::Ports)))

// Operation's reading and writing are compiled once, in operation_codec.cpp, so a unit that
// embeds an operation does not instantiate the reader of all 43 methods again.
VESK_JSON_EXTERN_CODEC(Operation);

// ----- reading and writing (defined once, in operation_codec.cpp) --------------------------------

// Reads an operation from JSON text or from a parsed value. Throws `json::Error`.
Operation read_operation(std::string_view text);
Operation read_operation(const json::Value& value);
// Text given as a string or a literal is text, not a JSON string value.
inline Operation read_operation(const std::string& text) { return read_operation(std::string_view(text)); }
inline Operation read_operation(const char* text) { return read_operation(std::string_view(text)); }
// Compact JSON: "method" first, then every field in declared order, a missing optional as null.
std::string write_operation(const Operation& op);

// ----- facts of every operation ------------------------------------------------------------------

// The wire name: "read", "createGithubRemote".
std::string_view method_name(const Operation& op);
// Whether the server records the request in its journal before running it.
bool journaled(const Operation& op);

// An operation whose body this program has: it runs on a worktree of this machine.
template <class Op>
concept RunsLocally = requires(const Op& op, const Worktree& worktree) {
  { op.run(worktree) } -> std::same_as<typename Op::Result>;
};

// Runs the operation's body on `worktree` and gives its result as the server answers it.
// Throws the core error of the body, or `NotHandledError` for an operation without a body.
json::Value run_local(const Operation& op, const Worktree& worktree);

// Reads a server's answer to `Op` (the value under "Ok") under the rules of the text it came
// in: a record's key given twice refuses the answer. Throws `json::Error`.
template <class Op>
typename Op::Result read_result(const json::Value& answer) {
  return json::from_text_value<typename Op::Result>(answer);
}

}  // namespace vesk::rpc
