#include "rpc/rpc_failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

TEST(RpcFailureTest, ServerFailuresOfErrors) {
  EXPECT_EQ(rpc_failure_of(NotHandledError()),
            (RpcFailure{RpcFailureKind::Internal, "this program does not handle that yet"}));
  EXPECT_EQ(rpc_failure_of(std::runtime_error("background task failed: x")),
            (RpcFailure{RpcFailureKind::Internal, "background task failed: x"}));
}

}  // namespace
}  // namespace vesk::rpc
