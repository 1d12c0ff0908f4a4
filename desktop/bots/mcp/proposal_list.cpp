#include "desktop/bots/mcp/proposal_list.hpp"

#include "desktop/bots/mcp/server_list.hpp"

namespace vesk::desktop::bots {
namespace {

class McpJsonList final : public McpServerList {
 public:
  void review(const HeldFolder& bot, const std::string& name,
              const core::json::Value& entry) const override {
    review_bot_mcp_config(bot, name, entry);
  }
  void add(const HeldFolder& bot, const std::string& name,
           const core::json::Value& entry) const override {
    add_bot_mcp_server(bot, name, entry);
  }
};

}  // namespace

const McpServerList& bot_mcp_json_list() {
  static const McpJsonList list;
  return list;
}

}  // namespace vesk::desktop::bots
