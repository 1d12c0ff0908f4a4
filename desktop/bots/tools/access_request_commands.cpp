#include "desktop/bots/tools/access_request_commands.hpp"

#include <string>

#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/connector_tools.hpp"
#include "desktop/bots/catalog/pull_reads.hpp"
#include "desktop/bots/conversations/approval_resume.hpp"
#include "desktop/bots/conversations/channel_chat.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/chat_event_sink.hpp"
#include "desktop/bots/conversations/events.hpp"
#include "desktop/bots/conversations/reply_delta.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/mcp/proposal_list.hpp"
#include "desktop/bots/registry/conversation_key.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/new_bot_policy.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/bots/tools/project_grant.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/teams/team_events.hpp"
#include "desktop/teams/team_store.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::State;

// What the bot reads when the person refused its configuration change or its review.
constexpr std::string_view kConfigurationRefused =
    "A pessoa recusou a proposta de configuração. Nada foi alterado. Não aplique essa mudança nem "
    "a repita sem um pedido novo da pessoa; diga isso a ela.";
constexpr std::string_view kReviewRefused =
    "The owner refused to post this review. Do not publish or ask again without a new request.";
constexpr std::string_view kReviewPublished = "GitHub review posted: ";

// Publishes the approved review through the catalog's GitHub grant; the outcome as the reply.
BotReply publish_review(ipc::AppHandle& app, const std::string& bot,
                        const std::optional<PreparedGitHubReview>& review) {
  const auto catalog = app.states().get<CatalogStore>();
  if (!catalog || !review) return BotReply{false, kConnectorsUnavailable};
  try {
    const github::GitHubPublishedReview published = publish_prepared_review(*catalog, bot, *review);
    return BotReply{true, std::string(kReviewPublished) + published.url};
  } catch (const std::exception& error) {
    return BotReply{false, ipc::error_message(error)};
  }
}

// The notice waits in the thread's queue, which a chat task delivers.
void queue_notice(BotChat& chat, const std::string& bot, const std::string& thread,
                  std::string notice) {
  chat.push_conversation_queue(ThreadConversation{bot, thread}, std::move(notice));
  chat.start_chat_task(bot, thread);
}

// The channel chat, which holds the requests a bot posted in a channel ("" as the thread).
ChannelChat& channel_chat(ipc::AppHandle& app) {
  const auto channels = app.states().get<ChannelChat>();
  if (!channels) throw BotError(BotError::Kind::AccessRequestNotFound);
  return *channels;
}

// A channel's request is granted like a thread's, and the bot goes on there: at once, or after
// the members of the channel's running exchange.
BotReply approve_in_channel(ipc::AppHandle& app, const ApprovalServices& services,
                            const std::string& bot, const std::string& message_id) {
  ChannelChat& channels = channel_chat(app);
  const AccessAnswer answer = channels.answer_access_request(
      bot, message_id, AccessState::Approved,
      [&](const AccessRequest& request) { return resume_after_approval(services, bot, request); });
  teams::emit_team_changed(app);
  if (answer.notice.empty() || !answer.channel) return BotReply{true, answer.notice};
  AppEventSink sink(app, channel_key(*answer.channel));
  const std::optional<ChatMessage> reply =
      channels.resume_member(sink, *answer.channel, bot, answer.notice);
  if (!reply) return BotReply{true, answer.notice};
  return BotReply{reply->author != Author::Error, reply->text};
}

BotReply approve(ipc::AppHandle& app, BotChat& chat, const ApprovalServices& services,
                 const std::string& bot, const std::string& thread, const std::string& message_id) {
  if (thread.empty()) return approve_in_channel(app, services, bot, message_id);
  const AccessAnswer answer = chat.answer_access_request(
      bot, thread, message_id, AccessState::Approved,
      [&](const AccessRequest& request) { return resume_after_approval(services, bot, request); });
  switch (answer.kind) {
    case RequestKind::GithubReview: {
      const BotReply outcome = publish_review(app, bot, answer.review);
      ipc::emit(app, ChatMessageAdded{
                         thread_chat_key(bot, thread),
                         chat.append_decision_message(bot, thread, outcome.ok, outcome.text)});
      return outcome;
    }
    case RequestKind::Configuration:
      queue_notice(chat, bot, thread, answer.notice);
      return BotReply{true, answer.notice};
    default:
      break;
  }
  teams::emit_team_changed(app);
  ChatMessage reply;
  try {
    reply = chat.drive_bot_turn(bot, thread, answer.notice, reply_delta_announcer(app));
  } catch (const BotError& error) {
    if (error.kind() != BotError::Kind::BotBusy) throw;
    queue_notice(chat, bot, thread, answer.notice);
    return BotReply{true, answer.notice};
  }
  ipc::emit(app, ChatMessageAdded{thread_chat_key(bot, thread), reply});
  chat.start_chat_task(bot, thread);
  return BotReply{reply.author != Author::Error, reply.text};
}

void deny(ipc::AppHandle& app, BotChat& chat, const std::string& bot, const std::string& thread,
          const std::string& message_id) {
  if (thread.empty()) {
    channel_chat(app).answer_access_request(bot, message_id, AccessState::Denied, nullptr);
    return;
  }
  const AccessAnswer answer =
      chat.answer_access_request(bot, thread, message_id, AccessState::Denied, nullptr);
  if (answer.kind == RequestKind::Configuration) {
    queue_notice(chat, bot, thread, std::string(kConfigurationRefused));
  } else if (answer.kind == RequestKind::GithubReview) {
    queue_notice(chat, bot, thread, std::string(kReviewRefused));
  }
}

}  // namespace

void register_access_request_commands(ipc::CommandTable& table) {
  table.add(
      "bots_approve_access", {"app", "chat", "root", "repos", "team", "id", "thread", "message_id"},
      " Approves a bot's pending access request and lets the bot go on.",
      [](ipc::AppHandle& app, State<BotChat> chat, State<BotsRoot> root,
         State<worktrees::RegisteredRepos> repos, State<teams::TeamService> team, std::string id,
         std::string thread, std::string message_id) {
        // The policy is held per approval: a failed creation takes back only its own entry.
        ExecutionPolicyOfNewBots new_bots(root->path);
        ApprovalServices services;
        services.bots_root = root->path;
        services.repos = repos.object.get();
        services.grant_project = [&](const std::string& bot, const worktrees::ProjectEntry& project,
                                     const std::string& main_worktree) {
          grant_project_access(root->path, bot, Grant{project.id, project.name}, *team,
                               main_worktree);
        };
        services.configuration = ProposalTargets{root->path, &bot_mcp_json_list(), &new_bots};
        return approve(app, *chat, services, id, thread, message_id);
      });
  table.add("bots_deny_access", {"app", "chat", "id", "thread", "message_id"},
            " Refuses a bot's pending access request.",
            [](ipc::AppHandle& app, State<BotChat> chat, std::string id, std::string thread,
               std::string message_id) { deny(app, *chat, id, thread, message_id); });
}

}  // namespace vesk::desktop::bots
