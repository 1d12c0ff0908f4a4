#include "desktop/bots/catalog/startup.hpp"

#include <type_traits>
#include <variant>

#include "core/secrets/sealer.hpp"
#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/connection_grants.hpp"
#include "desktop/bots/catalog/credentials.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "desktop/bots/registry/root.hpp"

namespace vesk::desktop::bots {
namespace {

class SignInFlows : public CatalogFlows {
 public:
  explicit SignInFlows(std::shared_ptr<CatalogSignIns> sign_ins) : sign_ins_(std::move(sign_ins)) {}

  CatalogView run_sign_in(CatalogStore& store, const CatalogRequest& request) override {
    std::optional<CatalogPrompt> prompt = std::visit(
        [&](const auto& action) -> std::optional<CatalogPrompt> {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, catalog_request::Start>) {
            return sign_ins_->start(store, action.provider);
          } else if constexpr (std::is_same_v<A, catalog_request::Poll>) {
            return sign_ins_->poll(store, action.flow_id);
          } else if constexpr (std::is_same_v<A, catalog_request::FinishGitHub>) {
            sign_ins_->finish_github(store, action.flow_id, action.code);
          } else if constexpr (std::is_same_v<A, catalog_request::Cancel>) {
            sign_ins_->cancel(action.flow_id);
          }
          return std::nullopt;
        },
        static_cast<const CatalogRequest::variant&>(request));
    CatalogView view = build_catalog_view(store, std::nullopt);
    view.prompt = std::move(prompt);
    return view;
  }
  std::optional<CatalogPrompt> settings_prompt(CatalogStore&) override {
    return sign_ins_->pending_prompt();
  }
  github::Secret refresh_github_connection(CatalogStore& store,
                                           std::string_view account_id) override {
    return bots::refresh_github_connection(store, account_id);
  }
  void revoke_official_scope(const OfficialScope& scope) override {
    bots::revoke_official_scope(scope);
  }
  CatalogView revoke_bot_assignments(
      CatalogStore& store, const std::optional<std::string>& owner, std::string_view account_id,
      std::optional<std::pair<uint64_t, uint64_t>> repository) override {
    const bool revoked = bots::revoke_bot_assignments(store, owner, account_id, repository);
    CatalogView view = build_catalog_view(store, owner);
    view.remote_revoked = revoked;
    return view;
  }
  bool disconnect_account_remotely(const Account& account) override {
    return bots::disconnect_account_remotely(account.secret);
  }

 private:
  std::shared_ptr<CatalogSignIns> sign_ins_;
};

}  // namespace

std::shared_ptr<CatalogFlows> catalog_flows_of(std::shared_ptr<CatalogSignIns> sign_ins) {
  return std::make_shared<SignInFlows>(std::move(sign_ins));
}

void start_catalog(ipc::AppHandle& app, const std::filesystem::path& home) {
  const auto sealer = app.states().get<core::secrets::Sealer>();
  const auto store = new_catalog_store(bots_root_of(home).path, *sealer);
  const auto sign_ins = std::make_shared<CatalogSignIns>();
  set_catalog_flows(*store, catalog_flows_of(sign_ins));
  // The bot connections (made before) check their GitHub event grants with the catalog.
  if (const auto connections = app.states().get<BotConnections>()) {
    connections->set_catalog(connection_catalog_of(store));
  }
  app.states().manage(store);
  app.states().manage(sign_ins);
}

}  // namespace vesk::desktop::bots
