#include "desktop/bots/catalog/sign_in.hpp"

#include "core/error/whole_text.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/catalog/credentials.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/mcp_sign_in.hpp"
#include "desktop/bots/catalog/providers.hpp"
#include "github/loopback_sign_in.hpp"

namespace vesk::desktop::bots {

namespace {

constexpr std::string_view kSettingsOwner = "profile";
constexpr auto kSignInLifetime = std::chrono::seconds(600);
constexpr size_t kMostPending = 5;

[[noreturn]] void fail(const std::string& sentence) {
  throw CatalogError(sentence);
}

}  // namespace

struct CatalogSignIns::Pending {
  std::string owner;
  CatalogPrompt prompt;
  std::chrono::steady_clock::time_point started_at;
  // Linear and Sentry: the callback task's channel and the task (aborted when this is dropped).
  std::shared_ptr<SignInCompletion> completion;
  std::unique_ptr<OAuthCallbackTask> task;
  // GitHub: the broker that started it and its login.
  std::optional<github::BrokerClient> broker;
  std::optional<github::Login> login;

  ~Pending() {
    task.reset();
    if (completion) completion->close();
  }
};

CatalogSignIns::CatalogSignIns(Clock clock) : clock_(std::move(clock)) {}
CatalogSignIns::~CatalogSignIns() {
  std::map<std::string, std::unique_ptr<Pending>, std::less<>> pending;
  {
    std::lock_guard table(mutex_);
    pending.swap(pending_);
  }
  pending.clear();
  threads_.join_all();
}

void CatalogSignIns::sweep() {
  const auto now = clock_();
  std::erase_if(pending_, [&](const auto& entry) {
    return now - entry.second->started_at >= kSignInLifetime;
  });
}

CatalogPrompt CatalogSignIns::start(CatalogStore& store, CatalogProvider provider) {
  for (const Account& account : read_connector_settings(store).accounts) {
    if (account.provider == provider) fail(kDisconnectFirst);
  }
  std::lock_guard sign_in(store.sign_in_lock);
  {
    std::lock_guard table(mutex_);
    sweep();
    const bool owner_pending = std::any_of(pending_.begin(), pending_.end(), [](const auto& entry) {
      return entry.second->owner == kSettingsOwner;
    });
    if (pending_.size() > kMostPending || owner_pending) fail(kFinishOpenSignIn);
  }
  auto record = std::make_unique<Pending>();
  record->owner = std::string(kSettingsOwner);
  record->prompt.id = new_catalog_id();
  record->prompt.provider = provider;
  record->prompt.needs_connection_code = provider == CatalogProvider::Github;
  record->prompt.retry_after_secs = 2;

  if (const std::optional<CatalogApp> app = catalog_app_of(provider)) {
    const McpProviderEndpoints endpoints = mcp_provider_endpoints(*app);
    std::optional<github::LoopbackSignIn> listener;
    try {
      listener.emplace(github::start_loopback_sign_in(endpoints.origin));
    } catch (const github::SignInStartError& error) {
      fail(core::error_message(error));
    }
    catalog_mcp_oauth::StartedMcpSignIn started;
    try {
      started = catalog_mcp_oauth::start_mcp_oauth(endpoints, listener->redirect_address,
                                                   listener->state, listener->code_challenge);
    } catch (const catalog_mcp_oauth::SignInFailure& failure) {
      fail(core::error_message(failure));
    } catch (const std::exception&) {
      fail(kSignInServiceSilent);
    }
    record->completion = std::make_shared<SignInCompletion>();
    record->task = std::make_unique<OAuthCallbackTask>(
        threads_, std::move(*listener), CallbackTaskSettings{endpoints, started.client_id},
        record->completion);
    record->prompt.url = started.authorization_url;
  } else {
    std::optional<github::BrokerClient> broker;
    try {
      broker = github::broker_base_url();
    } catch (const std::exception& error) {
      fail(core::error_message(error));
    }
    if (!broker) fail(kBrokerNotConfigured);
    github::Login login = broker_answer(github::broker_login(*broker));
    if (!github::is_broker_grant_id(login.attempt_id) || !github::is_broker_grant_id(login.proof) ||
        !github::is_github_authorize_url(login.authorization_url)) {
      fail(github::broker_error_text(github::BrokerErrorKind::Unavailable));
    }
    record->prompt.url = login.authorization_url;
    record->broker = std::move(broker);
    record->login = std::move(login);
  }
  record->started_at = clock_();
  if (!is_trusted_authorization_url(provider, record->prompt.url)) fail(kSignInAddressRefused);

  const CatalogPrompt prompt = record->prompt;
  std::lock_guard table(mutex_);
  sweep();
  std::erase_if(pending_, [&](const auto& entry) {
    return entry.second->owner == kSettingsOwner && entry.second->prompt.provider == provider;
  });
  pending_.emplace(prompt.id, std::move(record));
  return prompt;
}

std::optional<CatalogPrompt> CatalogSignIns::poll(CatalogStore& store, std::string_view flow_id) {
  std::optional<McpSignInSuccess> account;
  CatalogProvider provider;
  {
    std::lock_guard table(mutex_);
    sweep();
    const auto found = pending_.find(flow_id);
    if (found == pending_.end() || found->second->owner != kSettingsOwner) fail(kSignInExpired);
    Pending& record = *found->second;
    if (!record.completion) fail(kPasteConnectionCode);
    std::optional<McpSignInOutcome> outcome;
    const SignInCompletion::State state = record.completion->try_take(outcome);
    if (state == SignInCompletion::State::Waiting) return record.prompt;
    provider = record.prompt.provider;
    pending_.erase(found);
    if (state == SignInCompletion::State::Closed) fail(kSignInIncomplete);
    if (!outcome->account) fail(outcome->failure);
    account = std::move(outcome->account);
  }
  store_connected_account(store, account->label, provider, mcp_secret(account->grant));
  return std::nullopt;
}

void CatalogSignIns::finish_github(CatalogStore& store, std::string_view flow_id,
                                   std::string_view code) {
  std::lock_guard sign_in(store.sign_in_lock);
  std::optional<github::BrokerClient> broker;
  std::optional<github::Login> login;
  {
    std::lock_guard table(mutex_);
    sweep();
    const auto found = pending_.find(flow_id);
    if (found == pending_.end() || found->second->owner != kSettingsOwner ||
        !found->second->broker || !found->second->login) {
      fail(kSignInExpired);
    }
    broker = found->second->broker;
    login = found->second->login;
  }
  const std::string_view pasted = core::text::trim(code);
  if (!github::is_broker_grant_id(pasted)) fail(kPasteConnectionCode);
  const github::LinkedAccount linked = broker_answer(
      github::broker_connect(*broker, login->proof, {login->attempt_id, std::string(pasted)}));
  if (!github::is_broker_grant_id(linked.token))
    fail(github::broker_error_text(github::BrokerErrorKind::Unavailable));
  const github::Secret secret = github::GitHubOfficialSecret{broker->origin_text(), linked.token};
  bool gone = false;
  {
    std::lock_guard table(mutex_);
    const auto found = pending_.find(flow_id);
    gone = found == pending_.end();
    if (!gone) pending_.erase(found);
  }
  if (gone) {  // cancelled or expired meanwhile: the broker must not keep the link
    disconnect_account_remotely(secret);
    fail(kConnectionChanged);
  }
  store_connected_account(store, linked.identity.login, CatalogProvider::Github, secret);
}

void CatalogSignIns::cancel(std::string_view flow_id) {
  std::lock_guard table(mutex_);
  sweep();
  const auto found = pending_.find(flow_id);
  if (found != pending_.end() && found->second->owner == kSettingsOwner) pending_.erase(found);
}

std::optional<CatalogPrompt> CatalogSignIns::pending_prompt() {
  std::lock_guard table(mutex_);
  sweep();
  for (const auto& [id, record] : pending_) {
    if (record->owner == kSettingsOwner) return record->prompt;
  }
  return std::nullopt;
}

}  // namespace vesk::desktop::bots
