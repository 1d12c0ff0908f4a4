// Resolving worktree paths: SSH ids and their refusals, known local worktrees compared as paths,
// and the turn snapshots on a resolved target, on real git repositories.
#include "desktop/worktrees/worktree_target.hpp"

#include <gtest/gtest.h>

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/worktrees/same_worktree_path.hpp"
#include "desktop/worktrees/turn_targets.hpp"
#include "desktop/worktrees/worktree_routing.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::worktrees {
namespace {

using ipc::IpcErrorKind;
using workspace::KnownWorktrees;

TEST(SameWorktreePath, ComparesComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/w/repo", "/w/repo", true},       {"/w/repo", "/w/repo/", true},
      {"/w//repo", "/w/repo", true},      {"/w/./repo", "/w/repo", true},
      {"/w/Repo", "/w/repo", false},      {"/w/repo/src", "/w/repo", false},
      {"/w/x/../repo", "/w/repo", false}, {"w/repo", "/w/repo", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_worktree_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(KnownWorktrees, ListingReplacesCreationAddsRemovalTakesOut) {
  KnownWorktrees known;
  known.replace("r1", {"/w/a", "/w/b"});
  known.replace("r2", {"/w/c"});
  EXPECT_EQ(known.owner("/w/b/"), "r1");
  EXPECT_EQ(known.owner("/w/c"), "r2");

  known.replace("r1", {"/w/a"});
  EXPECT_FALSE(known.owner("/w/b"));
  known.add("r3", "/w/d");  // the set is made when missing
  EXPECT_EQ(known.owner("/w/d"), "r3");
  known.remove("r1", "/w/a/");
  EXPECT_FALSE(known.owner("/w/a"));
  known.remove("nobody", "/w/c");  // no set: nothing changes
  EXPECT_TRUE(known.owner("/w/c"));
}

// What the resolution of a command's worktree path answers.
struct Resolution {
  bool local;
  IpcErrorKind kind;
  std::string message;
};

Resolution resolve(workspace::WorkspaceService& service, const std::string& path) {
  try {
    const WorktreeTarget target = resolve_worktree_target(service, path);
    return {std::holds_alternative<LocalWorktree>(target), IpcErrorKind::Internal, ""};
  } catch (const ipc::AppError& e) {
    return {false, e.kind(), e.what()};
  }
}

TEST(ResolveWorktreeTarget, SshFormsAndKnownLocalPaths) {
  testing::GitRepo repo;
  const std::string root = repo.root().string();
  workspace::WorkspaceService service(nullptr, nullptr);
  KnownWorktrees& known = service.known_worktrees;
  known.replace("r1", {root});
  // An SSH-looking path in the registry still never resolves locally.
  known.add("r1", "vesk-ssh:local");

  const std::string id = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  const std::string invalid = "background task failed: The SSH worktree identifier is invalid";
  const std::string unavailable = "background task failed: SSH worktrees are unavailable.";
  struct Case {
    std::string path;
    Resolution expected;
  };
  const Case cases[] = {
      {"vesk-ssh:", {false, IpcErrorKind::Internal, invalid}},
      {"vesk-ssh:local", {false, IpcErrorKind::Internal, invalid}},
      {"vesk-ssh:" + id, {false, IpcErrorKind::Internal, invalid}},
      {"vesk-ssh://", {false, IpcErrorKind::Internal, invalid}},
      {"vesk-ssh://0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B", {false, IpcErrorKind::Internal, invalid}},
      {"vesk-ssh://{" + id + "}", {false, IpcErrorKind::Internal, invalid}},
      {"vesk-ssh://urn:uuid:" + id, {false, IpcErrorKind::Internal, invalid}},
      {"vesk-ssh://0f1e2d3c4b5a49788a6b5c4d3e2f1a0b", {false, IpcErrorKind::Internal, invalid}},
      {"vesk-ssh://" + id, {false, IpcErrorKind::Internal, unavailable}},
      {"VESK-SSH://" + id,
       {false, IpcErrorKind::WorktreeNotFound, "worktree not found: VESK-SSH://" + id}},
      {root, {true, IpcErrorKind::Internal, ""}},
      {root + "/", {true, IpcErrorKind::Internal, ""}},
      {root + "/src",
       {false, IpcErrorKind::WorktreeNotFound, "worktree not found: " + root + "/src"}},
  };
  for (const Case& c : cases) {
    const Resolution got = resolve(service, c.path);
    EXPECT_EQ(got.local, c.expected.local) << c.path;
    EXPECT_EQ(got.kind, c.expected.kind) << c.path;
    EXPECT_EQ(got.message, c.expected.message) << c.path;
  }
}

// Without registered projects only the listed folders are known.
TEST(ResolveWorktreeTarget, AnExistingFolderNeverListedIsNotFound) {
  testing::GitRepo repo;
  workspace::WorkspaceService service(nullptr, nullptr);
  EXPECT_EQ(resolve(service, repo.root().string()).kind, IpcErrorKind::WorktreeNotFound);
  service.known_worktrees.replace("r1", {repo.root().string()});
  EXPECT_TRUE(resolve(service, repo.root().string()).local);
}

// An answer that does not read is an internal error carrying the reader's whole text.
TEST(WorktreeRouting, AnUndecodableAnswerKeepsTheReadersWholeText) {
  const std::string text("unknown variant `a\0b`", 21);
  try {
    throw_undecodable_answer(core::json::Error(text));
  } catch (const ipc::AppError& error) {
    EXPECT_EQ(error.kind(), IpcErrorKind::Internal);
    EXPECT_EQ(error.message(), "Invalid Vesk Server response: " + text);
  }
}

TEST(TurnTargets, LocalSnapshotsAndRemoteText) {
  testing::GitRepo repo;
  repo.write("README.md", "changed\n");
  const WorktreeTarget local = LocalWorktree{repo.root().string()};
  const core::turns::TurnSnapshot begin = begin_turn_target(local);
  EXPECT_EQ(begin.head, repo.head());

  repo.write("new.txt", "new\n");
  const core::turns::TurnChanges changes =
      end_turn_target(local, begin, core::turns::TurnWindow{1, 2, false});
  EXPECT_FALSE(changes.files.empty());

  const WorktreeTarget remote = RemoteWorktree{};
  try {
    begin_turn_target(remote);
    ADD_FAILURE() << "a remote turn started without remote hosts";
  } catch (const TargetError& e) {
    EXPECT_STREQ(e.what(), "background task failed: SSH worktrees are unavailable.");
  }

  const WorktreeTarget gone = LocalWorktree{(repo.root() / "missing").string()};
  EXPECT_THROW(begin_turn_target(gone), TargetError);
}

}  // namespace
}  // namespace vesk::desktop::worktrees
