#include "server/session_test_support.hpp"

#include <gtest/gtest.h>

#include "core/agents/commit_message_draft.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::server::session_test {

namespace fs = std::filesystem;

rpc::Frame hello_frame(uint32_t version, std::optional<core::json::Uuid> journal) {
  return rpc::Frame{0, 0, 0, rpc::message::Hello{version, journal}};
}

const rpc::Message::variant& body_of(const rpc::Frame& frame) {
  return static_cast<const rpc::Message::variant&>(frame.body);
}

rpc::RpcFailure failure_of(const rpc::ResponseResult& reply) {
  const auto& alt = static_cast<const rpc::ResponseResult::variant&>(reply);
  if (!std::holds_alternative<rpc::RpcFailure>(alt)) {
    ADD_FAILURE() << "expected a failure, got " << core::json::to_string(reply);
    return {};
  }
  return std::get<rpc::RpcFailure>(alt);
}

core::json::Value value_of(const rpc::ResponseResult& reply) {
  const auto& alt = static_cast<const rpc::ResponseResult::variant&>(reply);
  if (!std::holds_alternative<core::json::Value>(alt)) {
    ADD_FAILURE() << "expected a value, got " << core::json::to_string(reply);
    return {};
  }
  return std::get<core::json::Value>(alt);
}

std::string json_text(const core::json::Value& value) {
  return core::json::to_string(value);
}

size_t journal_entries(const testing::ServerHome& home) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(home.state_dir())) {
    const fs::path name = entry.path().filename();
    if (name != "journal-id" && name != "hub.token" && name != "hub.sock") ++count;
  }
  return count;
}

HeldClaude::HeldClaude(const testing::ServerHome& home) : marks(home.bin() / "marks") {
  fs::create_directories(marks);
  home.add_program("claude", "#!/bin/sh\ncat >/dev/null\ntouch '" + marks.string() +
                                 "/started.'$$\nwhile [ ! -e '" + marks.string() +
                                 "/release' ] && [ -d '" + marks.string() +
                                 "' ]; do sleep 0.05; done\n"
                                 "printf 'Drafted subject\\n\\nBody\\n'\n");
}

HeldClaude::~HeldClaude() {
  release();
}

void HeldClaude::release() const {
  testing::write_file(marks / "release", "");
}

size_t HeldClaude::started() const {
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(marks)) {
    count += e.path().filename().string().starts_with("started.");
  }
  return count;
}

rpc::Request draft_request(const fs::path& root) {
  return rpc::request::Worktree{
      testing::remote_checkout_of(root),
      rpc::operation::DraftCommit{core::agents::CommitMessageAgent::Claude, "plain"}};
}

}  // namespace vesk::server::session_test
