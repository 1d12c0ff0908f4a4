// Every worktree operation once through vesk-server on a real repository with a bare remote, its
// reply compared with what git says afterwards. The host's own rules are in
// operation_rules_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "server/operation_dispatch.hpp"
#include "testing/git_repo.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
namespace op = rpc::operation;
using testing::GitRepo;

const fs::path kProgram = VESK_SERVER_PROGRAM;

std::string describe(const rpc::ResponseResult& reply) {
  return json::to_string(reply);
}

const json::Value* value_in(const rpc::ResponseResult& reply) {
  return std::get_if<json::Value>(&static_cast<const rpc::ResponseResult::variant&>(reply));
}

template <class Op>
typename Op::Result result_of(const rpc::ResponseResult& reply) {
  const json::Value* value = value_in(reply);
  if (!value) throw std::runtime_error("a failure: " + describe(reply));
  return rpc::read_result<Op>(*value);
}

rpc::RpcFailure failure_in(const rpc::ResponseResult& reply) {
  const auto* failure =
      std::get_if<rpc::RpcFailure>(&static_cast<const rpc::ResponseResult::variant&>(reply));
  if (!failure) {
    ADD_FAILURE() << "expected a failure, got " << describe(reply);
    return {};
  }
  return *failure;
}

TEST(ServerOperations, EachOperationOnceAgainstGit) {
  GitRepo repo;
  testing::ServerHome home(repo.temp().path());
  testing::ServerClient server(kProgram, home);
  server.handshake();
  const fs::path root = repo.root();
  auto run = [&](rpc::Operation operation) {
    return server.call(rpc::request::Worktree{testing::remote_checkout_of(root), std::move(operation)});
  };

  struct Row {
    const char* name;
    rpc::Operation operation;
    std::function<void(const rpc::ResponseResult&)> check;
  };
  const std::vector<Row> rows = {
      {"status of a clean worktree", op::Status{},
       [&](const auto& r) {
         EXPECT_EQ(json::to_string(*value_in(r)), "[[],\"" + repo.head() + "\"]");
       }},
      {"create", op::Create{"", "notes.md", false},
       [&](const auto& r) {
         EXPECT_EQ(result_of<op::Create>(r), "notes.md");
         EXPECT_TRUE(fs::is_regular_file(root / "notes.md"));
       }},
      {"create in a folder", op::Create{"", "docs", true},
       [&](const auto& r) { EXPECT_EQ(result_of<op::Create>(r), "docs"); }},
      {"write", op::Write{"notes.md", "hello notes\n", std::nullopt},
       [&](const auto& r) {
         EXPECT_EQ(result_of<op::Write>(r).content, "hello notes\n");
         EXPECT_EQ(repo.read("notes.md"), "hello notes\n");
       }},
      {"write over a stale hash", op::Write{"notes.md", "other\n", "0000"},
       [&](const auto& r) {
         EXPECT_EQ(failure_in(r).kind, rpc::RpcFailureKind::FileChanged);
         EXPECT_EQ(repo.read("notes.md"), "hello notes\n");
       }},
      {"read", op::Read{"notes.md"},
       [&](const auto& r) { EXPECT_EQ(result_of<op::Read>(r).content, "hello notes\n"); }},
      {"directory", op::Directory{""},
       [&](const auto& r) {
         std::vector<std::string> names;
         for (const auto& e : result_of<op::Directory>(r).entries) names.push_back(e.name);
         EXPECT_NE(std::find(names.begin(), names.end(), "notes.md"), names.end());
         EXPECT_NE(std::find(names.begin(), names.end(), "README.md"), names.end());
       }},
      {"search", op::Search{"", "notes", false, false},
       [&](const auto& r) {
         const auto matches = result_of<op::Search>(r);
         ASSERT_FALSE(matches.empty());
         EXPECT_EQ(matches.front().path, "notes.md");
       }},
      {"status with an untracked file", op::Status{},
       [&](const auto& r) {
         const auto [files, head] = result_of<op::Status>(r);
         ASSERT_EQ(files.size(), 1u);
         EXPECT_EQ(files[0].path, "notes.md");
         EXPECT_EQ(head, repo.head());
       }},
      {"stage", op::Stage{{"notes.md"}},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value());
         EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "notes.md");
       }},
      {"diff of the staged file", op::Diff{"notes.md", std::nullopt, {core::changes::DiffStaged{}}},
       [&](const auto& r) {
         EXPECT_EQ(result_of<op::Diff>(r).modified, std::optional<std::string>("hello notes\n"));
       }},
      {"unstage", op::Unstage{"notes.md", std::nullopt},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value());
         EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
       }},
      {"stage again", op::Stage{{"notes.md"}}, [&](const auto&) {}},
      {"commit", op::Commit{"Add notes", "Why they matter.", false, false},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value());
         EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add notes");
       }},
      {"lastMessage", op::LastMessage{},
       [&](const auto& r) {
         EXPECT_EQ(json::to_string(*value_in(r)),
                   R"({"summary":"Add notes","description":"Why they matter."})");
       }},
      {"history", op::History{5},
       [&](const auto& r) {
         const auto entries = result_of<op::History>(r);
         ASSERT_EQ(entries.size(), 2u);
         EXPECT_EQ(entries[0].hash, repo.head());
         EXPECT_FALSE(entries[0].pushed);
       }},
      {"branch", op::Branch{},
       [&](const auto& r) {
         const auto sync = result_of<op::Branch>(r);
         EXPECT_EQ(sync.branch, std::optional<std::string>("main"));
         EXPECT_EQ(sync.ahead, 1u);
       }},
      {"push", op::Push{},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value()) << describe(r);
         EXPECT_EQ(testing::git(repo.remote(), {"rev-parse", "main"}), repo.head());
       }},
      {"fetch", op::Fetch{}, [&](const auto& r) { EXPECT_EQ(*value_in(r), json::Value()); }},
      {"pull on a clean worktree", op::Pull{core::changes::PullKind::FastForward},
       [&](const auto& r) { EXPECT_EQ(*value_in(r), json::Value()) << describe(r); }},
      {"rename", op::Rename{"notes.md", "renamed.md"},
       [&](const auto& r) {
         EXPECT_EQ(result_of<op::Rename>(r), "renamed.md");
         EXPECT_TRUE(fs::exists(root / "renamed.md"));
       }},
      {"delete", op::Delete{"renamed.md"},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value());
         EXPECT_FALSE(fs::exists(root / "renamed.md"));
       }},
      {"discard", op::Discard{{"notes.md"}},
       [&](const auto& r) {
         EXPECT_EQ(*value_in(r), json::Value()) << describe(r);
         EXPECT_EQ(repo.read("notes.md"), "hello notes\n");
       }},
      {"beginTurn", op::BeginTurn{},
       [&](const auto& r) { EXPECT_EQ(result_of<op::BeginTurn>(r).head, repo.head()); }},
      {"ports", op::Ports{},
       [&](const auto& r) { EXPECT_EQ(json::to_string(*value_in(r)), "[]"); }},
      {"removing the main worktree", op::RemoveWorktree{false, std::nullopt},
       [&](const auto& r) {
         EXPECT_EQ(failure_in(r), (rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused,
                                                   "the main worktree cannot be removed"}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.check(run(row.operation));
  }

  // An image travels as base64; a turn that began before a change reports it.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  repo.write("pixel.png", png);
  EXPECT_EQ(result_of<op::Image>(run(op::Image{"pixel.png"})).data, "iVBORw0KGgoAAAANSUhEUg==");
  const auto begin = result_of<op::BeginTurn>(run(op::BeginTurn{}));
  repo.write("README.md", "changed in the turn\n");
  const auto changes =
      result_of<op::EndTurn>(run(op::EndTurn{begin, core::turns::TurnWindow{0, 0, false}}));
  EXPECT_NE(json::to_string(changes).find("README.md"), std::string::npos)
      << json::to_string(changes);

  const auto files = result_of<op::CommitFiles>(run(op::CommitFiles{repo.head()}));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "notes.md");

  // A new worktree beside this one, and its work landed back here.
  const fs::path beside = fs::canonical(repo.temp().path()) / "beside";
  const auto created =
      result_of<op::CreateWorktree>(run(op::CreateWorktree{beside.string(), "feature"}));
  EXPECT_EQ(created.path, beside.string());
  EXPECT_EQ(created.branch, std::optional<std::string>("feature"));
  EXPECT_EQ(created.head, repo.head());
  testing::write_file(beside / "feature.txt", "feature\n");
  testing::git(beside, {"add", "feature.txt"});
  testing::git(beside, {"commit", "-q", "-m", "feature"});
  repo.git({"checkout", "-q", "--", "README.md"});
  fs::remove(root / "pixel.png");
  EXPECT_EQ(result_of<op::Land>(run(op::Land{created})), "merged feature");
  EXPECT_TRUE(fs::exists(root / "feature.txt"));

  // A checkout that is no longer the registered worktree fails every method, ports included.
  rpc::RemoteCheckout replaced = testing::remote_checkout_of(root);
  replaced.git_identity = "0:0";
  const rpc::ResponseResult outside = server.call(rpc::request::Worktree{replaced, op::Ports{}});
  EXPECT_EQ(failure_in(outside),
            (rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, kNotRegisteredText}));
}

}  // namespace
}  // namespace vesk::server
