#include "desktop/ipc/dispatcher.hpp"

#include <atomic>
#include <memory>

#include "desktop/ipc/bot_home_failure.hpp"
#include "desktop/ipc/quoted_values.hpp"

namespace vesk::desktop::ipc {
namespace {

// Passes on the first answer only, so a body that answered and then failed is answered once; a
// rejection quotes an argument with a control character escaped, a long one only in part.
class AnswerOnce {
 public:
  AnswerOnce(Responder respond, std::shared_ptr<const Payload> args)
      : respond_(std::move(respond)), args_(std::move(args)) {}
  void operator()(Reply reply) {
    if (answered_.exchange(true)) return;
    if (!reply.ok) {
      if (const auto* values = std::get_if<json::Value>(args_.get())) {
        reply.value = shorten_quoted_arguments(
            escape_quoted_arguments(std::move(reply.value), *values), *values);
      }
    }
    respond_(std::move(reply));
  }

 private:
  Responder respond_;
  std::shared_ptr<const Payload> args_;
  std::atomic<bool> answered_{false};
};

}  // namespace

Reply background_failure(std::string_view command, ErrorForm form, const std::string& failure) {
  if (form == ErrorForm::Text) {
    if (command.starts_with("remote_")) return Reply{false, json::Value(kRemoteBodyUnfinished)};
    return Reply{false, json::Value(failure)};
  }
  const AppError error = AppError::background_task(failure);
  if (form == ErrorForm::BotHomeFailure) {
    return Reply{false, json::to_value(BotHomeFailure{BotHomeFailureKind::Other,
                                                      std::string(kBotHomeFailed)})};
  }
  return Reply{false, ipc_error_to_rejection(to_ipc_error(error))};
}

bool Dispatcher::invoke(std::string_view name, Payload args, CallContext context,
                        Responder respond) const {
  const CommandEntry* entry = table_.find(name);
  if (entry == nullptr) {
    // The name as sent, whole: the text goes back only to the caller that sent it.
    respond(Reply{false, json::Value("Command " + std::string(name) + " not found")});
    return false;
  }
  auto shared_args = std::make_shared<const Payload>(std::move(args));
  auto answer = std::make_shared<AnswerOnce>(std::move(respond), shared_args);
  if (entry->known->synchronous) {
    Invocation call{app_, *shared_args, context, entry->known->name};
    try {
      (*answer)(entry->handle(call));
    } catch (...) {
      (*answer)(background_failure(
          entry->known->name, entry->known->error_form,
          core::tasks::panic_description(app_.pool().next_task_id(), std::current_exception())));
    }
    return true;
  }
  AppHandle& app = app_;
  app_.pool().spawn(
      [entry, &app, answer, args = std::move(shared_args), context = std::move(context)] {
        Invocation call{app, *args, context, entry->known->name};
        (*answer)(entry->handle(call));
      },
      [answer, name = entry->known->name, form = entry->known->error_form](
          const std::string& failure) { (*answer)(background_failure(name, form, failure)); });
  return true;
}

std::future<Reply> Dispatcher::call(std::string_view name, Payload args,
                                    CallContext context) const {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  invoke(name, std::move(args), std::move(context),
         [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return answer;
}

}  // namespace vesk::desktop::ipc
