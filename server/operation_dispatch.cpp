#include "server/operation_dispatch.hpp"

#include <type_traits>

#include "core/failure/failure.hpp"
#include "core/files/capped_read.hpp"
#include "core/files/file_operations.hpp"
#include "core/json/error.hpp"
#include "core/pull_request/pull_request_files.hpp"
#include "core/pull_request/pull_request_lookup.hpp"
#include "server/listening_ports.hpp"
#include "server/path_guard.hpp"
#include "server/pull_request_rows.hpp"
#include "server/push_pull.hpp"
#include "server/worktree_removal.hpp"

namespace vesk::server {
namespace json = core::json;
namespace op = rpc::operation;

namespace {

// What a row runs with: the host, the request's checkout and its root once it belongs.
struct Row {
  HostCheckouts& host;
  const rpc::RemoteCheckout& checkout;
  const std::string& root;
};

// A method answered without running its work.
struct EarlyAnswer {
  json::Value value;
};

// ----- the rows' checks, in order (none unless listed) -------------------------------------------

template <class Op>
void check(const Row&, const Op&) {}

void check(const Row& row, const op::Directory& o) {
  check_worktree_path(row.root, o.path);
}
void check(const Row& row, const op::Read& o) {
  check_worktree_path(row.root, o.path);
}
void check(const Row& row, const op::Image& o) {
  check_worktree_path(row.root, o.path);
}
void check(const Row& row, const op::Write& o) {
  check_worktree_path(row.root, o.path);
}
void check(const Row& row, const op::Search& o) {
  check_worktree_path(row.root, o.directory);
}
void check(const Row& row, const op::Delete& o) {
  check_worktree_path(row.root, o.path);
}
void check(const Row& row, const op::Create& o) {
  check_worktree_path(row.root, o.directory);
  check_relative_path(o.name);
}
void check(const Row& row, const op::Rename& o) {
  check_worktree_path(row.root, o.path);
  check_relative_path(o.name);
}
void check(const Row&, const op::Diff& o) {
  if (o.original_path) check_relative_path(*o.original_path);
  check_relative_path(o.path);
}
void check(const Row&, const op::Unstage& o) {
  if (o.original_path) check_relative_path(*o.original_path);
  check_relative_path(o.path);
}
// Git reads the bytes of each file it stages, and `diff` then shows them: the one-link rule of the
// reads holds for them too.
void check(const Row& row, const op::Stage& o) {
  if (o.paths.empty()) throw EarlyAnswer{nullptr};
  for (const std::string& path : o.paths) check_single_link(row.root, path);
}
void check(const Row&, const op::Discard& o) {
  for (const std::string& path : o.paths) check_relative_path(path);
}
void check(const Row& row, const op::Pull&) {
  check_pull(row.host, row.root);
}
// Only a merge compares the head; the other actions neither check nor pass it.
void check(const Row& row, const op::PrAction& o) {
  const bool merge = std::holds_alternative<core::pull_request::action::Merge>(o.action);
  if (merge) check_merge_head(o.head);
  check_pull_request(row.root, o.number, merge ? o.head : std::nullopt);
}
void check(const Row& row, const op::PrDiscussion& o) {
  check_pull_request(row.root, o.number, std::nullopt);
}
void check(const Row& row, const op::PrComment& o) {
  check_comment(o.body);
  check_pull_request(row.root, o.number, std::nullopt);
}
void check(const Row& row, const op::Reply& o) {
  check_thread(row.root, o.thread);
  check_comment(o.body);
}
void check(const Row& row, const op::Resolve& o) {
  check_thread(row.root, o.thread);
}

// ----- the work: the shared body, or the host body the row names ---------------------------------

// The operations that read a worktree file's bytes through the shared code. A file of several
// links is refused when it is opened: its bytes are also those of a name that may lie outside the
// worktree. The link check refused such a file before for all but `diff`, whose paths pass the
// path rule alone (a link is diffed as the text it holds).
template <class Op>
constexpr bool kReadsFileBytes = std::is_same_v<Op, op::Read> || std::is_same_v<Op, op::Image> ||
                                 std::is_same_v<Op, op::Write> || std::is_same_v<Op, op::Diff>;

// The operations that move or remove a file: on the host only a regular file.
template <class Op>
constexpr bool kMovesOrRemovesFile =
    std::is_same_v<Op, op::Rename> || std::is_same_v<Op, op::Delete>;

template <class Op>
json::Value work(const Row& row, const Op& o) {
  if constexpr (rpc::RunsLocally<Op>) {
    if constexpr (kReadsFileBytes<Op>) {
      const core::files::SingleLinkReads single_link;
      return json::to_value(o.run(row.root));
    }
    if constexpr (kMovesOrRemovesFile<Op>) {
      const core::files::RegularFilesOnly regular_only;
      return json::to_value(o.run(row.root));
    }
    return json::to_value(o.run(row.root));
  } else {
    throw rpc::NotHandledError();
  }
}

json::Value work(const Row& row, const op::Land& o) {
  return json::Value(row.host.land(row.checkout, row.root, o));
}
json::Value work(const Row& row, const op::CreateWorktree& o) {
  return json::to_value(row.host.create_worktree(row.root, o));
}
json::Value work(const Row& row, const op::Push&) {
  push_checkout(row.root, false);
  return nullptr;
}
json::Value work(const Row& row, const op::ForcePush&) {
  push_checkout(row.root, true);
  return nullptr;
}
json::Value work(const Row& row, const op::RemoveWorktree& o) {
  return json::to_value(remove_checkout_worktree(row.root, o.force, o.merged_head));
}
json::Value work(const Row& row, const op::Ports&) {
  return json::to_value(listening_ports(row.root));
}
// The pull request of a worktree is found through the branch's pull-request list on the host.
json::Value work(const Row& row, const op::Pr&) {
  return json::to_value(branch_pull_request(row.root));
}
json::Value work(const Row& row, const op::PrFiles& o) {
  return json::to_value(core::pull_request::list_pull_request_files_body(
      row.root, o.number, o.head, o.page, core::pull_request::read_pull_request_by_list));
}
json::Value work(const Row& row, const op::CreatePr& o) {
  return json::to_value(create_branch_pull_request(row.root, o.request));
}
json::Value work(const Row& row, const op::CheckLog& o) {
  return json::to_value(read_branch_check_log(row.root, o.details_url, o.failed_only));
}

}  // namespace

rpc::RpcFailure failure_of_handler(const std::exception& error) {
  if (const auto* answered = dynamic_cast<const rpc::RpcFailureError*>(&error)) {
    return answered->failure();
  }
  if (dynamic_cast<const CheckoutRefusal*>(&error)) {
    return {rpc::RpcFailureKind::ChangeRefused, error.what()};
  }
  if (auto failure = core::core_failure_of(error)) {
    return {failure->kind, std::move(failure->message)};
  }
  return {rpc::RpcFailureKind::Internal, core::background_task_text(core::error_message(error))};
}

rpc::ResponseResult dispatch_operation(HostCheckouts& host, const rpc::RemoteCheckout& checkout,
                                       const rpc::Operation& operation) {
  std::string root;
  try {
    root = host.belongs(checkout);
  } catch (const std::exception& error) {
    rpc::RpcFailure failure = failure_of_handler(error);
    if (!dynamic_cast<const rpc::RpcFailureError*>(&error)) {
      failure.kind = rpc::RpcFailureKind::ChangeRefused;
    }
    return failure;
  }
  const Row row{host, checkout, root};
  return std::visit(
      [&](const auto& o) -> rpc::ResponseResult {
        try {
          check(row, o);
          json::Value value = work(row, o);
          return value;
        } catch (const EarlyAnswer& early) {
          return early.value;
        } catch (const json::Error& error) {
          // Only a reply that cannot be written (a number out of range) fails here.
          return rpc::RpcFailure{rpc::RpcFailureKind::Internal, error.message()};
        } catch (const std::exception& error) {
          return failure_of_handler(error);
        }
      },
      static_cast<const rpc::Operation::variant&>(operation));
}

}  // namespace vesk::server
