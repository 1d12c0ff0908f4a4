// A bot's access request placed in its thread's conversation while its turn runs: shown after
// the reply being written, once that reply is stored. The person answers it once, after that
// reply has landed. The rules of equal requests and of answers serve a channel's requests too.
#include <algorithm>

#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"

namespace vesk::desktop::bots {

bool access_request_waits(const std::vector<ChatMessage>& messages, const AccessRequest& request,
                          const std::optional<std::string>& speaker,
                          const std::optional<std::string>& writing) {
  for (const ChatMessage& message : messages) {
    if (!message.request || message.speaker != speaker ||
        message.request->state != AccessState::Pending ||
        !same_access_request(*message.request, request)) {
      continue;
    }
    if (message.request->after_reply == writing || request_is_released(message, messages)) {
      return true;
    }
  }
  return false;
}

ChatMessage pending_request_message(AccessRequest request, const std::string& text,
                                    std::optional<std::string> after_reply) {
  request.after_reply = std::move(after_reply);
  request.state = AccessState::Pending;
  ChatMessage posted = new_chat_message(Author::Bot, text);
  posted.request = std::move(request);
  return posted;
}

AccessAnswer record_access_answer(std::vector<ChatMessage>& messages, const std::string& message_id,
                                  const std::optional<std::string>& speaker, AccessState answer,
                                  const std::function<std::string(const AccessRequest&)>& grant) {
  auto found = std::find_if(messages.begin(), messages.end(),
                            [&](const ChatMessage& message) { return message.id == message_id; });
  if (found == messages.end() || !found->request || found->speaker != speaker ||
      found->request->state != AccessState::Pending || !request_is_released(*found, messages)) {
    throw BotError(BotError::Kind::AccessRequestNotFound);
  }
  AccessRequest& request = *found->request;
  AccessAnswer result{request.kind, {}, std::nullopt};
  if (answer == AccessState::Approved) {
    if (request.kind == RequestKind::GithubReview) {
      if (!request.github_review) throw BotError(BotError::Kind::AccessRequestNotFound);
      result.review = request.github_review;
    } else {
      result.notice = grant(request);
    }
  }
  request.state = answer;
  return result;
}

std::optional<ChatMessage> BotChat::post_access_request(const std::string& bot,
                                                        const std::string& thread,
                                                        AccessRequest request,
                                                        const std::string& text) {
  const HeldFolder bot_folder = open_bot_folder(root_, bot);
  const std::string target = thread_or_first(bot_folder, thread);
  const HeldFolder folder = existing_thread_folder(bot_folder, target);
  std::lock_guard turns(turns_mutex_);
  const std::vector<ChatMessage> messages = all_messages(folder);
  const std::optional<std::string> writing = reply_being_written(bot, target);
  if (access_request_waits(messages, request, std::nullopt, writing)) return std::nullopt;
  ChatMessage posted = pending_request_message(std::move(request), text, writing);
  append_messages(folder, {posted});
  if (writing) record_request_id(bot, target, *writing, posted.id);
  return posted;
}

AccessAnswer BotChat::answer_access_request(
    const std::string& bot, const std::string& thread, const std::string& message_id,
    AccessState answer, const std::function<std::string(const AccessRequest&)>& grant) {
  const Folders held = folders(bot, thread);
  std::lock_guard turns(turns_mutex_);
  std::vector<ChatMessage> messages = all_messages(held.thread);
  const std::optional<std::string> writing = reply_being_written(bot, thread);
  auto found = std::find_if(messages.begin(), messages.end(),
                            [&](const ChatMessage& message) { return message.id == message_id; });
  if (writing && found != messages.end() && found->request &&
      found->request->after_reply == writing) {
    throw BotError(BotError::Kind::BotBusy);
  }
  AccessAnswer result = record_access_answer(messages, message_id, std::nullopt, answer, grant);
  replace_messages(held.thread, messages);
  return result;
}

ChatMessage BotChat::append_decision_message(const std::string& bot, const std::string& thread,
                                             bool ok, const std::string& text) {
  const Folders held = folders(bot, thread);
  std::lock_guard turns(turns_mutex_);
  ChatMessage message = new_chat_message(ok ? Author::Bot : Author::Error, text);
  append_messages(held.thread, {message});
  return message;
}

}  // namespace vesk::desktop::bots
