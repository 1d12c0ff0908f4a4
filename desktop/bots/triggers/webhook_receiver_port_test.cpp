#include "desktop/bots/triggers/webhook_receiver_port.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

TEST(WebhookReceiverPort, ReadsTheSetting) {
  const struct {
    const char* setting;  // null: unset
    std::optional<uint16_t> port;
  } cases[] = {
      {nullptr, 47180}, {"8080", 8080}, {"+8080", 8080},     {"1", 1},
      {"65535", 65535}, {"0", {}},      {"-1", {}},          {"65536", {}},
      {"80a", {}},      {"", {}},       {"+", {}},           {"++80", {}},
      {" 80", {}},      {"80 ", {}},    {"99999999999", {}}, {"\xff\x38\x30", {}},
  };
  for (const auto& c : cases) {
    if (c.setting) {
      ::setenv("VESK_BOT_WEBHOOK_PORT", c.setting, 1);
    } else {
      ::unsetenv("VESK_BOT_WEBHOOK_PORT");
    }
    if (c.port) {
      EXPECT_EQ(webhook_receiver_port(), *c.port) << (c.setting ? c.setting : "unset");
    } else {
      try {
        webhook_receiver_port();
        ADD_FAILURE() << c.setting << " was read";
      } catch (const ipc::AppError& error) {
        EXPECT_EQ(error.message(), kReceiverStartFailed);
      }
    }
  }
  ::unsetenv("VESK_BOT_WEBHOOK_PORT");
}

}  // namespace
}  // namespace vesk::desktop::bots
