#include "desktop/remote/server_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/remote/fake_server_support.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

const std::string kDisconnected =
    "SSH disconnected before Vesk Server confirmed the operation. Refresh before retrying.";

// A host whose server is the fake; each start takes the next journal of `journals`.
struct JournalHost {
  testing::TempDir dir;
  std::shared_ptr<std::vector<std::string>> journals = std::make_shared<std::vector<std::string>>();
  HostServerEntry entry{
      {"6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b", "box", std::nullopt, std::nullopt}};

  JournalHost() {
    entry.install = [](const HostServerConfig&) {
      return InstallOutcome{InstallKind::Installed, "/srv/vesk-server"};
    };
    entry.start_command = [this](const HostServerConfig&, const std::string&) {
      core::git::ChildCommand child;
      child.program = "python3";
      const std::string journal =
          journals->empty() ? "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b" : journals->front();
      if (journals->size() > 1) journals->erase(journals->begin());
      child.args = {VESK_FAKE_SERVER, "normal", journal};
      child.env.set("FAKE_SERVER_LOG", (dir.path() / "requests").native());
      child.env.set("FAKE_SERVER_STATE", (dir.path() / "died").native());
      return child;
    };
  }
  // The request IDs the servers received, in order.
  std::vector<std::string> received() {
    std::vector<std::string> ids;
    if (!std::filesystem::exists(dir.path() / "requests")) return ids;
    std::string text = testing::read_file(dir.path() / "requests");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      ids.push_back(text.substr(start, text.find(' ', start) - start));
      start = end + 1;
    }
    return ids;
  }
};

TEST(ServerCalls, BrokenLinkResendsTheSameRequestToTheSameJournalOnly) {
  JournalHost same;
  auto answer = call_server<core::json::Value>(same.entry, rpc::request::Inspect{"die-once"});
  EXPECT_EQ(core::json::to_string(answer), R"({"path":"die-once"})");
  auto ids = same.received();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);

  JournalHost other;
  *other.journals = {"6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b",
                     "0f8fad5b-d9cb-469f-a165-70867728950e"};
  try {
    call_server<core::json::Value>(other.entry, rpc::request::Inspect{"die-once"});
    ADD_FAILURE() << "answered";
  } catch (const ServerConnectionError& error) {
    EXPECT_EQ(std::string(error.what()), kDisconnected);
  }
  EXPECT_EQ(other.received().size(), 1u);
}

TEST(ServerCalls, AnswersAndFailuresAsTheCallerReadsThem) {
  JournalHost host;
  EXPECT_EQ(call_server<core::json::Value>(host.entry, rpc::request::Inspect{"x"}),
            core::json::parse(R"({"path":"x"})"));
  try {
    call_server<rpc::RemoteCheckout>(host.entry, rpc::request::Inspect{"x"});
    ADD_FAILURE() << "read a partial checkout";
  } catch (const ServerConnectionError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Invalid Vesk Server response: missing field `gitCommonDir`");
  }
  try {
    call_server<std::vector<std::string>>(host.entry, rpc::request::Inspect{"x"});
    ADD_FAILURE() << "read a map as a list";
  } catch (const ServerConnectionError& error) {
    EXPECT_EQ(error.kind(), ConnectionErrorKind::InvalidResponse);
    EXPECT_TRUE(std::string(error.what()).starts_with("Invalid Vesk Server response: "))
        << error.what();
  }

  // The worktree wrappers give the front end's error: a server failure keeps its kind.
  const rpc::RemoteCheckout checkout{"/srv/app", "/srv/app/.git", "id", "main", "abc"};
  try {
    call_worktree_unit(host.entry, checkout, rpc::operation::Fetch{});
    ADD_FAILURE() << "a map was read as nothing";
  } catch (const ipc::AppError& error) {
    EXPECT_EQ(error.kind(), ipc::IpcErrorKind::Internal);
    EXPECT_TRUE(error.message().starts_with("Invalid Vesk Server response: ")) << error.message();
  }
  const auto git =
      app_error_of(ServerConnectionError::remote({rpc::RpcFailureKind::Git, "no such branch"}));
  EXPECT_EQ(git.kind(), ipc::IpcErrorKind::Git);
  EXPECT_EQ(git.message(), "no such branch");
  const auto draft =
      app_error_of(ServerConnectionError::remote({rpc::RpcFailureKind::CommitDraft, "draft"}));
  EXPECT_EQ(draft.kind(), ipc::IpcErrorKind::CommitDraft);
  // Both texts reach the front end whole, past a NUL they quote.
  const std::string quoted("no such branch \"a\0b\"", 20);
  EXPECT_EQ(
      app_error_of(ServerConnectionError::remote({rpc::RpcFailureKind::Git, quoted})).message(),
      quoted);
  EXPECT_EQ(app_error_of(ServerConnectionError::invalid_response(quoted)).message(),
            "Invalid Vesk Server response: " + quoted);
  const auto busy = app_error_of(ServerConnectionError::busy());
  EXPECT_EQ(busy.kind(), ipc::IpcErrorKind::Internal);
  EXPECT_EQ(busy.message(), "Vesk Server has too many requests in progress. Try again shortly.");
}

// The prompt answer is read by its form: its array form too, and never without the shell.
TEST(ServerCalls, APromptAnswerReadsAsItsForm) {
  using core::agent_forms::Prompt;
  const struct {
    std::string answer;
    std::optional<Prompt> read;
  } cases[] = {
      {R"({"path":"/h/p","shell":"/bin/zsh","extra":1})", Prompt{"/h/p", "/bin/zsh"}},
      {R"(["/h/p","bash"])", Prompt{"/h/p", "bash"}},
      {R"({"path":"/h/p"})", std::nullopt},
      {R"({"shell":"bash"})", std::nullopt},
      {R"({"path":5,"shell":"bash"})", std::nullopt},
      {R"(["/h/p"])", std::nullopt},
      {R"("/h/p")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_prompt_answer(core::json::parse(c.answer)), c.read) << c.answer;
  }
}

}  // namespace
}  // namespace vesk::desktop::remote
