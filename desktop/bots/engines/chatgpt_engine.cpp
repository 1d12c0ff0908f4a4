#include "desktop/bots/engines/chatgpt_engine.hpp"

#include <set>
#include <utility>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/engines/openai_errors.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kMaxCatalog = 4194304;

std::string trimmed(std::string_view text) {
  return std::string(core::text::trim(text));
}

const std::string* text_member(const json::Value& value, std::string_view key) {
  const json::Value* found = value.is_object() ? value.as_object().find(key) : nullptr;
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

std::optional<ChatGptModel> read_chatgpt_model(const json::Value& entry,
                                               std::set<std::string>& seen) {
  const std::string* visibility = text_member(entry, "visibility");
  const std::string* slug = text_member(entry, "slug");
  const std::string* name = text_member(entry, "display_name");
  if (visibility == nullptr || *visibility != "list" || slug == nullptr || name == nullptr) {
    return std::nullopt;
  }
  ChatGptModel model{trimmed(*slug), trimmed(*name), std::nullopt};
  if (model.slug.empty() || model.display_name.empty()) return std::nullopt;
  if (!seen.insert(model.slug).second) return std::nullopt;
  if (const std::string* description = text_member(entry, "description")) {
    std::string text = trimmed(*description);
    if (!text.empty()) model.description = std::move(text);
  }
  return model;
}

}  // namespace

std::variant<std::vector<ChatGptModel>, std::string> list_chatgpt_models(
    const ChatGptService& service, const std::string& access_token) {
  core::http::HttpRequest request;
  request.url = service.api_base + "/models";
  request.headers = {{"Authorization", "Bearer " + access_token}, {"Accept", "application/json"}};
  request.time_limit = seconds(15);
  request.connect_time_limit = seconds(8);
  request.head_time_limit = seconds(15);
  request.body_cap = kMaxCatalog;
  // The head's request ID also names a body whose reading failed.
  std::optional<core::http::HttpResponse> head;
  request.on_head = [&](long status, const core::http::HttpHeaders& headers) {
    head = core::http::HttpResponse{status, headers};
    return true;
  };
  const core::http::HttpOutcome outcome = service.client->send(std::move(request));
  const std::optional<std::string> id = head ? openai_request_id(*head) : std::nullopt;
  const auto with_id = [&](std::string text) {
    if (id) text += " (request " + *id + ")";
    return text;
  };
  if (const auto* failure = std::get_if<core::http::HttpFailure>(&outcome)) {
    if (!head) {
      return std::string(*failure == core::http::HttpFailure::TimedOut
                             ? "ChatGPT did not answer in time."
                             : "Could not connect to ChatGPT.");
    }
    // A refusal is told by its status, whether or not its body could be read.
    if (std::optional<std::string> refused = read_openai_error(*head)) return *refused;
    switch (*failure) {
      case core::http::HttpFailure::TimedOut:
        return with_id("The ChatGPT model catalog download timed out. Try Refresh models.");
      case core::http::HttpFailure::Interrupted:
        return with_id("The ChatGPT model catalog download was interrupted. Try Refresh models.");
      default:
        return with_id("Vesk could not finish reading the ChatGPT model catalog.");
    }
  }
  const auto& response = std::get<core::http::HttpResponse>(outcome);
  if (std::optional<std::string> refused = read_openai_error(response)) return *refused;
  if (response.over_cap) return with_id("The ChatGPT model catalog exceeded Vesk's 4 MiB limit.");
  json::Value body;
  try {
    body = json::parse(response.body);
  } catch (const json::Error&) {
    return with_id("ChatGPT returned an unreadable model catalog.");
  }
  const json::Value* models = body.is_object() ? body.as_object().find("models") : nullptr;
  if (models == nullptr || !models->is_array()) {
    return with_id("ChatGPT did not return the account's model catalog.");
  }
  std::vector<ChatGptModel> listed;
  std::set<std::string> seen;
  for (const json::Value& entry : models->as_array()) {
    if (std::optional<ChatGptModel> model = read_chatgpt_model(entry, seen)) {
      listed.push_back(std::move(*model));
    }
  }
  return listed;
}

BotModelCatalog chatgpt_model_catalog(const ChatGptEngineContext& context) {
  auto credentials = context.account->ensure_credentials();
  if (auto* failure = std::get_if<ChatGptCredentialFailure>(&credentials)) {
    return empty_model_catalog(failure->state, failure->message);
  }
  auto listed = list_chatgpt_models(context.service, std::get<std::string>(credentials));
  if (auto* failure = std::get_if<std::string>(&listed)) {
    return empty_model_catalog(ModelCatalogState::Unavailable, *failure);
  }
  std::vector<ModelOption> options;
  for (ChatGptModel& model : std::get<std::vector<ChatGptModel>>(listed)) {
    options.push_back(
        {std::move(model.slug), std::move(model.display_name), std::move(model.description)});
  }
  return ready_model_catalog(std::move(options));
}

EngineReply chatgpt_engine_request(const ChatGptEngineContext& context,
                                   const std::optional<std::string>& model,
                                   ChatGptTurnRequest request, ChatGptReply& reply,
                                   const ChatGptTurnTools* tools) {
  const auto stop_requested = [&] { return request.stop && request.stop->load(); };
  if (stop_requested()) return {"", true, true};
  auto credentials = context.account->ensure_credentials();
  if (auto* failure = std::get_if<ChatGptCredentialFailure>(&credentials)) {
    return {failure->message, false, false};
  }
  const std::string& token = std::get<std::string>(credentials);
  if (model) {
    request.model = *model;
  } else {
    auto listed = list_chatgpt_models(context.service, token);
    if (auto* failure = std::get_if<std::string>(&listed)) return {*failure, false, false};
    const auto& models = std::get<std::vector<ChatGptModel>>(listed);
    if (models.empty())
      return {"ChatGPT did not return any models for this account.", false, false};
    request.model = models.front().slug;
  }
  if (stop_requested()) return {"", true, true};
  if (!context.account->plan_usage_enabled()) {
    return {"ChatGPT plan usage was turned off.", false, false};
  }
  const ChatGptTurnOutcome outcome =
      run_chatgpt_turn(context.service, request, reply, tools, token);
  switch (outcome.kind) {
    case ChatGptTurnOutcome::Kind::Completed:
      return {reply.text, true, false};
    case ChatGptTurnOutcome::Kind::Stopped:
      return {reply.text, true, true};
    case ChatGptTurnOutcome::Kind::Failed:
      break;
  }
  reply.text.clear();
  return {outcome.failure, false, false};
}

}  // namespace vesk::desktop::bots
