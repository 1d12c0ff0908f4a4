// What the server's session tests share: frames and readers of a reply, the journal folder's
// entries, and a `claude` on PATH that drafts only once the test releases it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/uuid.hpp"
#include "rpc/message.hpp"
#include "testing/server_client.hpp"

namespace vesk::server::session_test {

rpc::Frame hello_frame(uint32_t version = rpc::kProtocolVersion,
                       std::optional<core::json::Uuid> journal = {});
const rpc::Message::variant& body_of(const rpc::Frame& frame);
// The reply's failure or value; a test failure when it holds the other.
rpc::RpcFailure failure_of(const rpc::ResponseResult& reply);
core::json::Value value_of(const rpc::ResponseResult& reply);
std::string json_text(const core::json::Value& value);
// The requests recorded in the server's journal folder.
size_t journal_entries(const testing::ServerHome& home);

// A `claude` that drafts only once the test releases it; it notes each start, and gives up once the
// test's folders are gone, so none outlives the test.
struct HeldClaude {
  explicit HeldClaude(const testing::ServerHome& home);
  ~HeldClaude();
  void release() const;
  size_t started() const;
  std::filesystem::path marks;
};

// A commit message draft by Claude for the repository at `root`.
rpc::Request draft_request(const std::filesystem::path& root);

}  // namespace vesk::server::session_test
