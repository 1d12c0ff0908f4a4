#include "rpc/rpc_failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/agents/commit_message_draft.hpp"
#include "core/changes/change_error.hpp"
#include "core/files/files_error.hpp"
#include "core/git/run_git.hpp"
#include "testing/thrown.hpp"

namespace vesk::rpc {
namespace {

namespace json = core::json;

const char* const kAllKinds =
    "one of `git`, `changeRefused`, `invalidCommit`, `pushUnavailable`, `ghNotInstalled`, "
    "`ghNotLoggedIn`, `ghNoRemote`, `gitHub`, `pullRequest`, `invalidPullRequest`, "
    "`pullRequestExists`, `noDifference`, `invalidPath`, `pathNotFound`, `notADirectory`, "
    "`notAFile`, `fileTooLarge`, `binaryFile`, `fileChanged`, `fileSystem`, "
    "`worktreeHasChanges`, `commitDraft`, `internal`";

std::string failure(std::string_view text) {
  return testing::failure_text<json::Error>(
      [&] { json::from_value<RpcFailure>(json::parse(text)); });
}

TEST(RpcFailureTest, WrittenKindFirstAndReadBack) {
  const RpcFailure large{RpcFailureKind::FileTooLarge, "x"};
  EXPECT_EQ(json::to_string(large), R"({"kind":"fileTooLarge","message":"x"})");
  EXPECT_EQ(json::from_str<RpcFailure>(R"({"kind":"fileTooLarge","message":"x"})"), large);
  EXPECT_EQ(json::from_str<RpcFailure>(R"({"message":"m","kind":"git","extra":[1]})"),
            (RpcFailure{RpcFailureKind::Git, "m"}));
  EXPECT_EQ(json::from_value<RpcFailure>(json::parse(R"(["pathNotFound","m"])")),
            (RpcFailure{RpcFailureKind::PathNotFound, "m"}));
  EXPECT_EQ(json::from_str<RpcFailure>(R"({"kind":"internal","message":""})").message, "");
  EXPECT_EQ(json::from_str<RpcFailure>(R"({"kind":{"commitDraft":null},"message":"m"})").kind,
            RpcFailureKind::CommitDraft);
}

TEST(RpcFailureTest, ReadFailures) {
  EXPECT_EQ(failure(R"({"kind":"Git","message":"m"})"),
            std::string("unknown variant `Git`, expected ") + kAllKinds);
  EXPECT_EQ(failure(R"({"kind":"notFound","message":"m"})"),
            std::string("unknown variant `notFound`, expected ") + kAllKinds);
  EXPECT_EQ(failure(R"({"kind":"internal"})"), "missing field `message`");
  EXPECT_EQ(failure("{}"), "missing field `kind`");
  EXPECT_EQ(failure(R"(["git"])"), "invalid length 1, expected struct RpcFailure with 2 elements");
  EXPECT_EQ(failure("true"), "invalid type: boolean `true`, expected struct RpcFailure");
  EXPECT_EQ(failure(R"({"kind":0,"message":"m"})"), "invalid type: integer `0`, expected string or map");
  EXPECT_EQ(testing::failure_text<json::Error>([] {
              json::from_str<RpcFailure>(R"({"kind":"git","kind":"git","message":"m"})");
            }).rfind("duplicate field `kind` at line 1", 0),
            0u);
}

TEST(RpcFailureTest, FailedCallsBecomeFrontEndErrors) {
  // Every kind keeps its name across; the message passes unchanged.
  for (int k = 0; k < core::kFailureKindCount; ++k) {
    const auto kind = static_cast<RpcFailureKind>(k);
    const RpcFailureError answered(RpcFailure{kind, "the worktree has uncommitted changes"});
    const IpcErrorParts parts = ipc_error_of_call(answered);
    EXPECT_EQ(parts.kind, json::to_value(kind).as_string());
    EXPECT_EQ(parts.message, "the worktree has uncommitted changes");
  }
  EXPECT_EQ(ipc_error_of_call(RpcFailureError({RpcFailureKind::WorktreeHasChanges, "m"})),
            (IpcErrorParts{"worktreeHasChanges", "m"}));
  // Shown as text, a failure is its message alone.
  EXPECT_STREQ(RpcFailureError({RpcFailureKind::Git, "fatal: x"}).what(), "fatal: x");
  // The connection's own failures are internal, with their text.
  EXPECT_EQ(ipc_error_of_call(std::runtime_error(
                "SSH disconnected before Vesk Server confirmed the operation. Refresh before retrying.")),
            (IpcErrorParts{"internal",
                           "SSH disconnected before Vesk Server confirmed the operation. Refresh "
                           "before retrying."}));
}

TEST(RpcFailureTest, ServerFailuresTakeTheKindOfTheErrorsCase) {
  using core::files::FilesError;
  using core::changes::ChangeError;
  using K = RpcFailureKind;
  struct Case {
    std::exception_ptr error;
    RpcFailureKind kind;
  };
  const std::vector<Case> cases = {
      {std::make_exception_ptr(core::git::GitError::failed("git status", "fatal: broken")), K::Git},
      // The file error's nine cases, in their declared order.
      {std::make_exception_ptr(FilesError::invalid_path("a")), K::InvalidPath},
      {std::make_exception_ptr(FilesError::path_not_found("a")), K::PathNotFound},
      {std::make_exception_ptr(FilesError::not_a_directory("a")), K::NotADirectory},
      {std::make_exception_ptr(FilesError::outside_worktree("a")), K::InvalidPath},
      {std::make_exception_ptr(FilesError::not_a_file("a")), K::NotAFile},
      {std::make_exception_ptr(FilesError::file_too_large("a", 10)), K::FileTooLarge},
      {std::make_exception_ptr(FilesError::binary_file("a")), K::BinaryFile},
      {std::make_exception_ptr(FilesError::file_changed("a")), K::FileChanged},
      {std::make_exception_ptr(FilesError::file_system("a", "disk full")), K::FileSystem},
      {std::make_exception_ptr(core::agents::CommitDraftError::nothing_staged()), K::CommitDraft},
      {std::make_exception_ptr(ChangeError::from_files(FilesError::binary_file("b"))), K::BinaryFile},
      {std::make_exception_ptr(ChangeError::invalid_commit("The summary is empty.")), K::InvalidCommit},
      {std::make_exception_ptr(ChangeError::push_unavailable("Nothing to push.")), K::PushUnavailable},
      {std::make_exception_ptr(ChangeError::refused("Refused.")), K::ChangeRefused},
  };
  for (const Case& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(rpc_failure_of(e), (RpcFailure{c.kind, e.what()})) << e.what();
    }
  }
  EXPECT_EQ(rpc_failure_of(core::agents::CommitDraftError::nothing_staged()).message,
            "nothing is staged to draft a message from");
  EXPECT_EQ(rpc_failure_of(ChangeError::internal("x")),
            (RpcFailure{K::Internal, "background task failed: x"}));
}

TEST(RpcFailureTest, ServerFailuresOfErrors) {
  EXPECT_EQ(rpc_failure_of(NotHandledError()),
            (RpcFailure{RpcFailureKind::Internal, "this program does not handle that yet"}));
  EXPECT_EQ(rpc_failure_of(std::runtime_error("background task failed: x")),
            (RpcFailure{RpcFailureKind::Internal, "background task failed: x"}));
}

}  // namespace
}  // namespace vesk::rpc
