#include "desktop/bots/connections/actions.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/connections/polling.hpp"
#include "desktop/bots/connections/relay_client.hpp"
#include "desktop/persistence/lookups.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;
namespace ca = connection_action;

namespace {

constexpr std::string_view kTooMany = "Remove an existing connection before adding another.";
constexpr std::string_view kNoGrant = "Grant this bot access to that repository first.";
constexpr std::string_view kReceiverDown = "The bot receiver isn't running.";

bool is_stale(const Connection& c, const ConnectionActor& actor) {
  return c.bot == actor.bot && c.incarnation != actor.incarnation;
}

void remove_stale(std::vector<Connection>& all, const ConnectionActor& actor) {
  std::erase_if(all, [&](const Connection& c) { return is_stale(c, actor); });
}

size_t count_without_stale(const std::vector<Connection>& all, const ConnectionActor& actor) {
  return static_cast<size_t>(std::count_if(
      all.begin(), all.end(), [&](const Connection& c) { return !is_stale(c, actor); }));
}

// The signing version a relay answered, as the connection keeps it.
std::optional<uint8_t> relay_signing_version(std::optional<uint8_t> answered, ConnectionKind kind) {
  if (!answered || *answered == 1) return std::nullopt;
  if (*answered == 2 && kind == ConnectionKind::Generic) return 2;
  throw ConnectionError(kRelayInvalid);
}

std::string relay_kind_text(ConnectionKind kind) {
  switch (kind) {
    case ConnectionKind::Generic:
      return "generic";
    case ConnectionKind::Github:
      return "github";
    case ConnectionKind::GithubEvents:
      return "github_events";
  }
  return "generic";
}

GitEventGrant resolve_grant(const BotConnections& store, const ConnectionActor& actor,
                            std::string_view repository_id) {
  const auto catalog = store.catalog();
  if (!catalog) throw ConnectionError(kNoGrant);
  std::optional<GitEventGrant> grant =
      catalog->github_grant(actor.bot, actor.incarnation, repository_id);
  if (!grant) throw ConnectionError(kNoGrant);
  return *grant;
}

ConnectionUpdate answer_from(const BotConnections& store, const std::vector<Connection>& all,
                             const ConnectionActor& actor, std::optional<std::string> secret) {
  return ConnectionUpdate{list_bot_connection_views(store, all, actor), std::move(secret)};
}

ConnectionUpdate answer_tail(BotConnections& store, const ConnectionActor& actor,
                             std::optional<std::string> secret = std::nullopt) {
  const auto lock = store.lock_file();
  return answer_from(store, load_bot_connections(store), actor, std::move(secret));
}

// A connection another bot made that this incarnation may attach to for the grant's repository.
bool is_reusable(const BotConnections& store, const std::vector<Connection>& all,
                 const Connection& c, const ConnectionActor& actor, const GitEventGrant& grant) {
  if (c.shared_id || c.view.kind != ConnectionKind::GithubEvents) return false;
  const auto catalog = store.catalog();
  if (!catalog || !catalog->bot_owner_matches(c.bot, c.incarnation)) return false;
  if (!core::files::equals_ascii_case_insensitive(c.view.repo, grant.name)) return false;
  if (c.github_grant && c.github_grant->repository != grant.repository) return false;
  if (c.incarnation == actor.incarnation) return false;
  return std::none_of(all.begin(), all.end(), [&](const Connection& a) {
    return a.incarnation == actor.incarnation && a.shared_id == c.view.id;
  });
}

std::string create_relay_connection(BotConnections& store, const ConnectionActor& actor,
                                    std::string_view relay, std::string_view admin_key,
                                    ConnectionKind kind, std::string_view repository,
                                    std::optional<GitEventGrant> grant) {
  const std::string origin = check_relay_origin(relay);
  if (!is_hex_text(admin_key, 64)) {
    throw ConnectionError("Enter the relay's 64-character administrator key.");
  }
  const std::string repo = kind == ConnectionKind::Generic ? "" : check_repository_name(repository);
  {
    const auto lock = store.lock_file();
    if (count_without_stale(load_bot_connections(store), actor) >= kMaxConnections) {
      throw ConnectionError(kTooMany);
    }
  }
  json::Object body;
  body.set("kind", json::Value(relay_kind_text(kind)));
  body.set("repo", json::Value(repo));
  const Created created =
      relay_request<Created>(store, origin + "/v1/hooks", admin_key, json::Value(std::move(body)));
  if (!is_hex_text(created.id, 32) || !is_hex_text(created.control_token, 64) ||
      !is_hex_text(created.signing_secret, 64)) {
    throw ConnectionError(kRelayInvalid);
  }

  const auto lock = store.lock_file();
  std::vector<Connection> all = load_bot_connections(store);
  remove_stale(all, actor);
  if (all.size() >= kMaxConnections) {
    remove_relay_hook(store, origin, created.id, created.control_token);
    throw ConnectionError(kTooMany);
  }
  if (std::any_of(all.begin(), all.end(),
                  [&](const Connection& c) { return c.view.id == created.id; })) {
    remove_relay_hook(store, origin, created.id, created.control_token);
    throw ConnectionError(kRelayInvalid);
  }
  Connection made;
  made.bot = actor.bot;
  made.incarnation = actor.incarnation;
  made.token = created.control_token;
  made.github_grant = std::move(grant);
  made.view.id = created.id;
  made.view.relay = origin;
  made.view.url = origin + "/hooks/" + created.id;
  made.view.kind = kind;
  made.view.signing_version = relay_signing_version(created.signing_version, kind);
  made.view.repo = repo;
  all.push_back(std::move(made));
  save_bot_connections(store, all);
  return created.signing_secret;
}

ConnectionUpdate create_direct(BotConnections& store, const ConnectionActor& actor,
                               const ca::CreateDirect& request) {
  if (!actor.receiver.running) throw ConnectionError(kReceiverDown);
  const std::string_view trimmed = core::text::trim(request.public_origin);
  std::optional<std::string> public_origin;
  if (!trimmed.empty()) {
    public_origin = check_public_origin(trimmed);
  }
  const std::string id = new_connection_id();
  const std::string local = persistence::direct_webhook_address(actor.receiver.port, id);
  const std::string secret = new_connection_secret();

  const auto lock = store.lock_file();
  std::vector<Connection> all = load_bot_connections(store);
  remove_stale(all, actor);
  if (all.size() >= kMaxConnections) throw ConnectionError(kTooMany);
  Connection made;
  made.bot = actor.bot;
  made.incarnation = actor.incarnation;
  made.token = secret;
  made.view.id = id;
  made.view.url = public_origin ? *public_origin + "/hooks/" + id : local;
  made.view.local_url = local;
  made.view.signing_version = 2;
  all.push_back(std::move(made));
  save_bot_connections(store, all);
  return answer_from(store, all, actor, secret);
}

ConnectionUpdate reusable(BotConnections& store, const ConnectionActor& actor,
                          const ca::ReusableGitHubEvents& request) {
  const GitEventGrant grant = resolve_grant(store, actor, request.repository_id);
  const auto lock = store.lock_file();
  const std::vector<Connection> all = load_bot_connections(store);
  ConnectionUpdate update;
  for (const Connection& c : all) {
    if (is_reusable(store, all, c, actor, grant)) update.connections.push_back(c.view);
  }
  return update;
}

ConnectionUpdate attach(BotConnections& store, const ConnectionActor& actor,
                        const ca::AttachGitHubEvents& request) {
  const GitEventGrant grant = resolve_grant(store, actor, request.repository_id);
  const auto lock = store.lock_file();
  std::vector<Connection> all = load_bot_connections(store);
  const auto source = std::find_if(all.begin(), all.end(), [&](const Connection& c) {
    return c.view.id == request.source_id && is_reusable(store, all, c, actor, grant);
  });
  if (source == all.end()) throw ConnectionError(kConnectionNotFound);
  if (all.size() >= kMaxConnections) throw ConnectionError(kTooMany);
  Connection made;
  made.bot = actor.bot;
  made.incarnation = actor.incarnation;
  made.shared_id = request.source_id;
  made.github_grant = grant;
  made.view = source->view;
  made.view.id = new_connection_secret().substr(0, 32);
  all.push_back(std::move(made));
  save_bot_connections(store, all);
  return answer_from(store, all, actor, std::nullopt);
}

// Test, SetEnabled, Rotate and Remove of one connection.
struct Change {
  enum class Kind { Test, SetEnabled, Rotate, Remove } kind;
  std::string id;
  bool enabled = false;
};

ConnectionUpdate change_connection(BotConnections& store, const ConnectionActor& actor,
                                   const Change& change) {
  bool delivered = false;
  uint64_t seen_generation = 0;
  if (change.kind == Change::Kind::Test) {
    const Connection found = find_bot_connection(store, actor.bot, actor.incarnation, change.id);
    if (is_direct_webhook(found)) {
      if (!actor.receiver.running) throw ConnectionError(kReceiverDown);
      if (!actor.test_delivery) throw ConnectionError(kReceiverDown);
      seen_generation = found.generation;
      actor.test_delivery(store, found, actor.receiver.port);
      delivered = true;
    }
  }

  auto lock = store.lock_file();
  std::vector<Connection> all = load_bot_connections(store);
  const std::optional<size_t> at =
      find_connection_index(all, actor.bot, actor.incarnation, change.id);
  if (!at) throw ConnectionError(kConnectionNotFound);
  Connection& stored = all[*at];

  if (is_shared_attachment(stored)) {
    if (change.kind != Change::Kind::Remove) {
      throw ConnectionError("Manage this shared webhook from its original connection.");
    }
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(*at));
    save_bot_connections(store, all);
    return answer_from(store, all, actor, std::nullopt);
  }
  if (change.kind == Change::Kind::SetEnabled && change.enabled &&
      resolve_connection(store, all, stored).view.needs_repository_access.value_or(false)) {
    throw ConnectionError("Connect the repository before enabling this webhook.");
  }

  std::optional<std::string> secret;
  if (is_direct_webhook(stored)) {
    switch (change.kind) {
      case Change::Kind::Test:
        if (!delivered || seen_generation != stored.generation) {
          throw ConnectionError("The webhook changed during its test. Try again.");
        }
        stored.view.tested = true;
        break;
      case Change::Kind::SetEnabled:
        if (change.enabled && !(actor.receiver.running && stored.view.tested)) {
          throw ConnectionError("Test the local webhook before enabling it.");
        }
        stored.view.enabled = change.enabled;
        break;
      case Change::Kind::Rotate:
        secret = new_connection_secret();
        stored.token = *secret;
        stored.view.signing_version = 2;
        stored.view.enabled = false;
        stored.view.tested = false;
        break;
      case Change::Kind::Remove:
        break;
    }
    if (change.kind == Change::Kind::Remove) {
      all.erase(all.begin() + static_cast<std::ptrdiff_t>(*at));
    } else {
      ++stored.generation;
    }
    save_bot_connections(store, all);
    return answer_from(store, all, actor, std::move(secret));
  }

  const std::string id = stored.view.id;
  switch (change.kind) {
    case Change::Kind::Test:
      relay_request<json::Value>(store, relay_hook_url(stored, "test"), stored.token,
                                 json::Value(json::Object{}));
      ++stored.generation;
      stored.view.tested = true;
      try {
        apply_readback(stored.view, relay_request<Readback>(store, relay_hook_url(stored),
                                                            stored.token, std::nullopt));
      } catch (const ConnectionError&) {
        // The state is read again by the next refresh.
      }
      break;
    case Change::Kind::SetEnabled: {
      json::Object body;
      body.set("enabled", json::Value(change.enabled));
      const json::Value answer = relay_request<json::Value>(
          store, relay_hook_url(stored, "state"), stored.token, json::Value(std::move(body)));
      const json::Value* enabled =
          answer.is_object() ? answer.as_object().find("enabled") : nullptr;
      if (enabled == nullptr || !enabled->is_bool() || enabled->as_bool() != change.enabled) {
        throw ConnectionError(kRelayInvalid);
      }
      ++stored.generation;
      stored.view.enabled = change.enabled;
      break;
    }
    case Change::Kind::Rotate: {
      const Rotated rotated = relay_request<Rotated>(store, relay_hook_url(stored, "rotate"),
                                                     stored.token, json::Value(json::Object{}));
      if (!is_hex_text(rotated.signing_secret, 64)) throw ConnectionError(kRelayInvalid);
      stored.view.signing_version =
          relay_signing_version(rotated.signing_version, stored.view.kind);
      ++stored.generation;
      stored.view.enabled = false;
      stored.view.tested = false;
      secret = rotated.signing_secret;
      break;
    }
    case Change::Kind::Remove:
      relay_request<json::Value>(store, relay_hook_url(stored, "remove"), stored.token,
                                 json::Value(json::Object{}));
      all.erase(all.begin() + static_cast<std::ptrdiff_t>(*at));
      break;
  }
  save_bot_connections(store, all);
  lock.unlock();
  notify_shared_connection(store, id);
  return answer_tail(store, actor, std::move(secret));
}

ConnectionUpdate refresh(BotConnections& store, const ConnectionActor& actor,
                         const ca::Refresh& request) {
  const Connection found = find_bot_connection(store, actor.bot, actor.incarnation, request.id);
  if (!is_shared_attachment(found)) refresh_relay_connection(store, found);
  return answer_tail(store, actor);
}

}  // namespace

std::string check_repository_name(std::string_view text) {
  const std::string_view trimmed = core::text::trim(text);
  const size_t slash = trimmed.find('/');
  const auto refuse = [] {
    throw ConnectionError("Enter the GitHub repository as owner/repository.");
  };
  if (slash == std::string_view::npos) refuse();
  const std::string_view owner = trimmed.substr(0, slash);
  const std::string_view name = trimmed.substr(slash + 1);
  const auto ascii_alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (owner.empty() || owner.size() > 39 || !std::all_of(owner.begin(), owner.end(), [&](char c) {
        return ascii_alnum(c) || c == '-';
      })) {
    refuse();
  }
  if (name.empty() || name.size() > 100 || name == "." || name == ".." ||
      !std::all_of(name.begin(), name.end(),
                   [&](char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '_'; })) {
    refuse();
  }
  return core::files::ascii_lower(trimmed);
}

std::vector<ConnectionView> list_bot_connection_views(const BotConnections& store,
                                                      const std::vector<Connection>& all,
                                                      const ConnectionActor& actor) {
  std::vector<ConnectionView> views;
  for (const Connection& c : all) {
    if (c.bot != actor.bot || c.incarnation != actor.incarnation) continue;
    ConnectionView view = resolve_connection(store, all, c).view;
    if (actor.receiver.running && view.local_url) {
      const std::string local = persistence::direct_webhook_address(actor.receiver.port, view.id);
      if (view.url == *view.local_url) view.url = local;
      view.local_url = local;
    }
    views.push_back(std::move(view));
  }
  return views;
}

bool announces_change(const ConnectionAction& action) {
  return !std::holds_alternative<ca::List>(action) &&
         !std::holds_alternative<ca::ReusableGitHubEvents>(action) &&
         !std::holds_alternative<ca::Refresh>(action);
}

ConnectionUpdate bot_connections_action(BotConnections& store, const ConnectionActor& actor,
                                        const ConnectionAction& action) {
  if (std::holds_alternative<ca::List>(action)) return answer_tail(store, actor);
  if (const auto* create = std::get_if<ca::Create>(&action)) {
    std::string secret = create_relay_connection(store, actor, create->relay, create->token,
                                                 create->kind, create->repo, std::nullopt);
    return answer_tail(store, actor, std::move(secret));
  }
  if (const auto* create = std::get_if<ca::CreateGitHubEvents>(&action)) {
    GitEventGrant grant = resolve_grant(store, actor, create->repository_id);
    const std::string repository = grant.name;
    std::string secret =
        create_relay_connection(store, actor, create->relay, create->token,
                                ConnectionKind::GithubEvents, repository, std::move(grant));
    return answer_tail(store, actor, std::move(secret));
  }
  if (const auto* r = std::get_if<ca::ReusableGitHubEvents>(&action))
    return reusable(store, actor, *r);
  if (const auto* a = std::get_if<ca::AttachGitHubEvents>(&action)) return attach(store, actor, *a);
  if (const auto* d = std::get_if<ca::CreateDirect>(&action))
    return create_direct(store, actor, *d);
  if (const auto* t = std::get_if<ca::Test>(&action)) {
    return change_connection(store, actor, {Change::Kind::Test, t->id});
  }
  if (const auto* s = std::get_if<ca::SetEnabled>(&action)) {
    return change_connection(store, actor, {Change::Kind::SetEnabled, s->id, s->enabled});
  }
  if (const auto* r = std::get_if<ca::Rotate>(&action)) {
    return change_connection(store, actor, {Change::Kind::Rotate, r->id});
  }
  if (const auto* r = std::get_if<ca::Remove>(&action)) {
    return change_connection(store, actor, {Change::Kind::Remove, r->id});
  }
  return refresh(store, actor, std::get<ca::Refresh>(action));
}

}  // namespace vesk::desktop::bots
