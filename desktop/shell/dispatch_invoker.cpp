#include "desktop/shell/dispatch_invoker.hpp"

namespace vesk::desktop::shell {
namespace {

// A page's channel as the command layer sees it.
class ChannelToPage : public ipc::ChannelSink {
 public:
  explicit ChannelToPage(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  bool send(const json::Value& message) override { return channel_->send(message); }
  bool send_bytes(std::string_view bytes) override {
    return channel_->send_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  void end() override { channel_->end(); }

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace

Invoker dispatch_invoker(const ipc::Dispatcher& dispatcher) {
  return [&dispatcher](Call call, Reply reply) {
    ipc::CallContext context;
    context.window = call.window;
    context.open_channel = [channels = call.channels](uint32_t id) -> std::shared_ptr<ipc::ChannelSink> {
      return std::make_shared<ChannelToPage>(channels.open(id));
    };
    dispatcher.invoke(call.cmd, ipc::Payload(std::move(call.args)), std::move(context),
                      [reply](ipc::Reply answer) {
                        if (answer.ok) reply.resolve(std::move(answer.value));
                        else reply.reject(std::move(answer.value));
                      });
  };
}

}  // namespace vesk::desktop::shell
