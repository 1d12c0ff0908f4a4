#include "desktop/bots/connections/actions.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "desktop/bots/connections/connection_testing.hpp"
#include "desktop/bots/connections/relay_client.hpp"
#include "testing/eventually.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
namespace ca = connection_action;
using testing::failure_text;

class ConnectionActionsTest : public ConnectionsFixture {
 protected:
  testing::FakeRelay relay_;
  std::shared_ptr<TableCatalog> catalog_ = std::make_shared<TableCatalog>();
  ConnectionActor alpha_;
  std::vector<std::string> test_deliveries_;

  void SetUp() override {
    catalog_->root = root_;
    store_->set_catalog(catalog_);
    alpha_ = actor("alpha", make_bot("alpha"));
  }

  ConnectionActor actor(std::string bot, std::string incarnation) {
    ConnectionActor a;
    a.bot = std::move(bot);
    a.incarnation = std::move(incarnation);
    a.receiver = {true, 47999};
    a.test_delivery = [this](const BotConnections&, const Connection& c, uint16_t port) {
      test_deliveries_.push_back(c.view.id + "@" + std::to_string(port));
    };
    return a;
  }

  ConnectionUpdate act(const ConnectionActor& who, const ConnectionAction& action) {
    return bot_connections_action(*store_, who, action);
  }
  std::string act_error(const ConnectionActor& who, const ConnectionAction& action) {
    return failure_text<ConnectionError>([&] { act(who, action); });
  }
  ConnectionView create(const ConnectionActor& who, ConnectionKind kind = ConnectionKind::Generic,
                        std::string repo = "") {
    return act(who, ca::Create{relay_.origin(), relay_.admin_key(), kind, std::move(repo)})
        .connections.back();
  }
  ConnectionView create_direct(const ConnectionActor& who, std::string origin = "") {
    return act(who, ca::CreateDirect{std::move(origin)}).connections.back();
  }
};

TEST_F(ConnectionActionsTest, ARelayConnectionIsCreatedTestedEnabledRotatedAndRemoved) {
  const ConnectionUpdate made =
      act(alpha_, ca::Create{" " + relay_.origin() + "/ ", relay_.admin_key(),
                             ConnectionKind::Generic, "ignored/repo"});
  ASSERT_EQ(made.connections.size(), 1u);
  const ConnectionView view = made.connections[0];
  const json::Value hooks = relay_.hooks();
  const json::Object& hook = hooks.as_object().find(view.id)->as_object();
  EXPECT_EQ(made.signing_secret, hook.find("signingSecret")->as_string());
  EXPECT_EQ(hook.find("repo")->as_string(), "") << "a generic hook has no repository";
  EXPECT_EQ(view.relay, relay_.origin());
  EXPECT_EQ(view.url, relay_.origin() + "/hooks/" + view.id);
  EXPECT_EQ(view.signing_version, 2);
  EXPECT_FALSE(view.enabled || view.tested);
  EXPECT_EQ(stored().at(0).token, hook.find("controlToken")->as_string());
  EXPECT_EQ(act(alpha_, ca::List{}).signing_secret, std::nullopt);

  EXPECT_EQ(act(alpha_, ca::Test{view.id}).connections.at(0).recent.size(), 1u)
      << "the read-back after the test brings the test delivery";
  EXPECT_TRUE(stored().at(0).view.tested);
  EXPECT_TRUE(act(alpha_, ca::SetEnabled{view.id, true}).connections.at(0).enabled);
  EXPECT_EQ(stored().at(0).generation, 2u);

  const ConnectionUpdate rotated = act(alpha_, ca::Rotate{view.id});
  ASSERT_TRUE(rotated.signing_secret);
  EXPECT_NE(*rotated.signing_secret, *made.signing_secret);
  EXPECT_FALSE(rotated.connections.at(0).enabled || rotated.connections.at(0).tested);

  // A relay that does not know the hook keeps the connection.
  relay_.fault("/v1/hooks/" + view.id + "/remove", 404, "{}", 1);
  EXPECT_EQ(act_error(alpha_, ca::Remove{view.id}), kRelayUnknownHook);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_TRUE(act(alpha_, ca::Remove{view.id}).connections.empty());
  EXPECT_TRUE(relay_.hooks().as_object().empty());
  EXPECT_EQ(act_error(alpha_, ca::Test{view.id}), kConnectionNotFound);
}

TEST_F(ConnectionActionsTest, BadRelayAnswersChangeNothingStored) {
  const ConnectionView generic = create(alpha_);
  const ConnectionView github = create(alpha_, ConnectionKind::Github, "Owner/Repo.Name");
  EXPECT_EQ(github.repo, "owner/repo.name");
  EXPECT_EQ(github.signing_version, std::nullopt);
  const std::string before = testing::read_file(store_->path());

  relay_.fault("/v1/hooks/" + generic.id + "/state", 200, R"({"enabled":false})", 1);
  EXPECT_EQ(act_error(alpha_, ca::SetEnabled{generic.id, true}), kRelayInvalid);
  relay_.fault("/v1/hooks/" + github.id + "/rotate", 200,
               R"({"signingSecret":")" + std::string(64, 'b') + R"(","signingVersion":2})", 1);
  EXPECT_EQ(act_error(alpha_, ca::Rotate{github.id}), kRelayInvalid);
  relay_.fault("/v1/hooks/" + generic.id + "/rotate", 200, R"({"signingSecret":"short"})", 1);
  EXPECT_EQ(act_error(alpha_, ca::Rotate{generic.id}), kRelayInvalid);
  relay_.drop("/v1/hooks/" + generic.id + "/test", 1);
  EXPECT_EQ(act_error(alpha_, ca::Test{generic.id}),
            "Relay unavailable. Check its address and TLS.");
  EXPECT_EQ(testing::read_file(store_->path()), before);

  // A registration whose id is already stored is removed from the relay again.
  json::Object same;
  same.set("id", json::Value(generic.id));
  relay_.next_created(same);
  EXPECT_EQ(act_error(alpha_,
                      ca::Create{relay_.origin(), relay_.admin_key(), ConnectionKind::Generic, ""}),
            kRelayInvalid);
  EXPECT_EQ(relay_.hooks().as_object().find(generic.id), nullptr);
  EXPECT_EQ(testing::read_file(store_->path()), before);
}

TEST_F(ConnectionActionsTest, CreationChecksItsValuesBeforeCallingTheRelay) {
  struct Row {
    ca::Create create;
    std::string message;
  };
  const std::string key = relay_.admin_key();
  const std::string origin = relay_.origin();
  constexpr std::string_view kRepo = "Enter the GitHub repository as owner/repository.";
  for (const Row& row : std::vector<Row>{
           {{origin, std::string(63, 'a'), ConnectionKind::Generic, ""},
            "Enter the relay's 64-character administrator key."},
           {{origin, std::string(63, 'a') + "g", ConnectionKind::Generic, ""},
            "Enter the relay's 64-character administrator key."},
           {{"http://example.com", key, ConnectionKind::Generic, ""},
            "Enter an HTTPS relay origin, or an HTTP loopback address for local testing."},
           {{origin, key, ConnectionKind::Github, "owner/."}, std::string(kRepo)},
           {{origin, key, ConnectionKind::Github, "owner/.."}, std::string(kRepo)},
           {{origin, key, ConnectionKind::Github, std::string(40, 'o') + "/r"}, std::string(kRepo)},
           {{origin, key, ConnectionKind::Github, "o/" + std::string(101, 'r')},
            std::string(kRepo)},
           {{origin, key, ConnectionKind::Github, "o_x/r"}, std::string(kRepo)},
           {{origin, key, ConnectionKind::Github, "norepo"}, std::string(kRepo)},
       }) {
    SCOPED_TRACE(row.create.repo + row.create.token.substr(60));
    EXPECT_EQ(act_error(alpha_, row.create), row.message);
  }
  EXPECT_EQ(relay_.calls(), 0u);
  EXPECT_EQ(
      create(alpha_, ConnectionKind::Github, std::string(39, 'o') + "/" + std::string(100, 'r'))
          .repo.size(),
      140u);

  // With 24 connections stored no relay is called.
  std::vector<Connection> full = stored();
  for (int i = 0; i < 23; ++i) {
    Connection c = full.at(0);
    c.view.id = new_connection_id();
    full.push_back(c);
  }
  store(full);
  const size_t calls = relay_.calls();
  EXPECT_EQ(act_error(alpha_, ca::Create{origin, key, ConnectionKind::Generic, ""}),
            "Remove an existing connection before adding another.");
  EXPECT_EQ(act_error(alpha_, ca::CreateDirect{""}),
            "Remove an existing connection before adding another.");
  EXPECT_EQ(relay_.calls(), calls);
  // The same bot made again: its predecessor's connections are stale and give way.
  const ConnectionActor reborn = actor("alpha", remake_bot("alpha"));
  EXPECT_TRUE(act(reborn, ca::List{}).connections.empty());
  create_direct(reborn);
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(ConnectionActionsTest, AnAddressWithANulIsRefusedAndReachesNoHost) {
  testing::LoopbackListener listener;
  const std::string cut =
      "http://" + listener.authority() + std::string("\0", 1) + ".relay.example.test";
  EXPECT_EQ(act_error(alpha_, ca::Create{cut, relay_.admin_key(), ConnectionKind::Generic, ""}),
            "Invalid relay address.");
  EXPECT_EQ(
      act_error(alpha_, ca::CreateDirect{"https://h" + std::string("\0", 1) + ".example.test"}),
      "Enter an HTTPS public origin, without a path.");
  EXPECT_EQ(act_error(alpha_, ca::Create{"http://" + listener.authority() + "\xE2\x80\xAE",
                                         relay_.admin_key(), ConnectionKind::Generic, ""}),
            "The relay address cannot contain bidirectional controls.");
  EXPECT_EQ(act_error(alpha_, ca::Create{"http://" + listener.authority() + "\xE2\x80\xA8/",
                                         relay_.admin_key(), ConnectionKind::Generic, ""}),
            "The relay address cannot contain line or paragraph separators.");
  EXPECT_EQ(act_error(alpha_, ca::Create{"http://" + listener.authority() + "\xC2\x85/",
                                         relay_.admin_key(), ConnectionKind::Generic, ""}),
            "Invalid relay address.");
  EXPECT_FALSE(listener.connected());
  EXPECT_TRUE(stored().empty());
}

TEST_F(ConnectionActionsTest, ACreationThatLosesTheLastPlaceRemovesItsHookAgain) {
  // Another bot fills the last places while the relay registers the hook.
  const ConnectionActor beta = actor("beta", make_bot("beta"));
  const std::string release = (home_ / "release").string();
  relay_.hold("/v1/hooks", release);
  auto losing = std::async(std::launch::async, [&] {
    return act_error(alpha_,
                     ca::Create{relay_.origin(), relay_.admin_key(), ConnectionKind::Generic, ""});
  });
  ASSERT_TRUE(testing::eventually([&] { return relay_.calls() == 1; }));
  for (int i = 0; i < 24; ++i) create_direct(beta);
  testing::write_file(release, "");
  EXPECT_EQ(losing.get(), "Remove an existing connection before adding another.");
  EXPECT_TRUE(relay_.hooks().as_object().empty()) << "the loser's hook is removed again";
  EXPECT_EQ(stored().size(), 24u);
}

// Long public origins could take the file past what is read back: the connection that would is
// refused, and the file keeps the ones before it readable.
TEST_F(ConnectionActionsTest, AConnectionThatWouldPassTheFileLimitIsRefused) {
  std::string host;
  while (host.size() < 30'000) host += std::string(60, 'h') + ".";
  const std::string origin = "https://" + host + "example.test";
  size_t made = 0;
  std::string refusal;
  while (refusal.empty() && made < 24) {
    const std::string failure =
        failure_text<ConnectionError>([&] { create_direct(alpha_, origin); });
    if (failure == "(no failure)") {
      ++made;
    } else {
      refusal = failure;
    }
  }
  EXPECT_EQ(refusal, "Could not read or save bot connections.");
  EXPECT_GT(made, 0u);
  EXPECT_LE(std::filesystem::file_size(bot_connections_path(home_.path())),
            kBotConnectionsFileLimit);
  EXPECT_EQ(stored().size(), made);
  EXPECT_EQ(act(alpha_, ca::List{}).connections.size(), made);
}

TEST_F(ConnectionActionsTest, ADirectWebhookIsTestedOnTheReceiverBeforeItIsEnabled) {
  ConnectionActor down = alpha_;
  down.receiver = {false, 0};
  EXPECT_EQ(act_error(down, ca::CreateDirect{""}), "The bot receiver isn't running.");
  for (const std::string origin :
       {"http://example.com", "http://127.0.0.1:8080", "https://hooks.example.com/path",
        "hooks.example.com", "https://hooks.exa\nmple.com", "https://hooks\x01.example.com",
        "https://hooks.exa\xC2\x85mple.com"}) {
    EXPECT_EQ(act_error(alpha_, ca::CreateDirect{origin}),
              "Enter an HTTPS public origin, without a path.")
        << origin;
  }
  for (const std::string origin :
       {"https://hooks.exa\xE2\x80\xAEmple.com", "https://\xE2\x81\xA7hooks.example.com"}) {
    EXPECT_EQ(act_error(alpha_, ca::CreateDirect{origin}),
              "The public origin cannot contain bidirectional controls.")
        << origin;
  }
  for (const std::string origin :
       {"https://hooks.exa\xE2\x80\xA8mple.com", "https://\xE2\x80\xA9hooks.example.com"}) {
    EXPECT_EQ(act_error(alpha_, ca::CreateDirect{origin}),
              "The public origin cannot contain line or paragraph separators.")
        << origin;
  }

  const ConnectionUpdate made = act(alpha_, ca::CreateDirect{""});
  const ConnectionView view = made.connections.at(0);
  ASSERT_TRUE(made.signing_secret);
  EXPECT_EQ(stored().at(0).token, *made.signing_secret);
  EXPECT_EQ(view.local_url, "http://127.0.0.1:47999/hooks/" + view.id);
  EXPECT_EQ(view.url, view.local_url);
  EXPECT_EQ(view.relay, "");
  EXPECT_EQ(view.signing_version, 2);
  ASSERT_TRUE(store_->direct_source(view.id));
  EXPECT_EQ(*store_->direct_source(view.id)->secret, *made.signing_secret);
  const ConnectionView published = create_direct(alpha_, " https://hooks.example.com/ ");
  EXPECT_EQ(published.url, "https://hooks.example.com/hooks/" + published.id);

  // The receiver moved to another port: listings give the current addresses.
  ConnectionActor moved = alpha_;
  moved.receiver.port = 48000;
  const ConnectionView listed = act(moved, ca::List{}).connections.at(0);
  EXPECT_EQ(listed.local_url, "http://127.0.0.1:48000/hooks/" + view.id);
  EXPECT_EQ(listed.url, listed.local_url);

  EXPECT_EQ(act_error(alpha_, ca::SetEnabled{view.id, true}),
            "Test the local webhook before enabling it.");
  EXPECT_EQ(act_error(down, ca::Test{view.id}), "The bot receiver isn't running.");
  EXPECT_TRUE(act(down, ca::SetEnabled{view.id, false}).connections.size() == 2);
  EXPECT_TRUE(act(alpha_, ca::Test{view.id}).connections.at(0).tested);
  EXPECT_EQ(test_deliveries_, std::vector<std::string>{view.id + "@47999"});
  EXPECT_EQ(act_error(down, ca::SetEnabled{view.id, true}),
            "Test the local webhook before enabling it.");
  EXPECT_TRUE(act(alpha_, ca::SetEnabled{view.id, true}).connections.at(0).enabled);

  // A change while the test delivery was on its way fails the test.
  ConnectionActor racing = alpha_;
  racing.test_delivery = [&](const BotConnections&, const Connection& c, uint16_t) {
    act(alpha_, ca::SetEnabled{c.view.id, false});
  };
  EXPECT_EQ(act_error(racing, ca::Test{view.id}),
            "The webhook changed during its test. Try again.");
  ConnectionActor unreachable = alpha_;
  unreachable.test_delivery = [](const BotConnections&, const Connection&, uint16_t) {
    throw ConnectionError("The local webhook test did not reach this bot's receiver.");
  };
  EXPECT_EQ(act_error(unreachable, ca::Test{view.id}),
            "The local webhook test did not reach this bot's receiver.");

  const ConnectionUpdate rotated = act(alpha_, ca::Rotate{view.id});
  ASSERT_TRUE(rotated.signing_secret);
  EXPECT_EQ(*store_->direct_source(view.id)->secret, *rotated.signing_secret);
  EXPECT_FALSE(rotated.connections.at(0).enabled || rotated.connections.at(0).tested);
  EXPECT_EQ(act(alpha_, ca::Remove{view.id}).connections.size(), 1u);
  EXPECT_FALSE(store_->direct_source(view.id));
}

TEST_F(ConnectionActionsTest, GitHubEventConnectionsAreSharedThroughTheirGrants) {
  const ConnectionActor beta = actor("beta", make_bot("beta"));
  const GitEventGrant grant{"acc", "sel", "1", 42, "Owner/Repo"};
  catalog_->grants = {{"alpha", alpha_.incarnation, "42", grant},
                      {"beta", beta.incarnation, "42", grant}};
  const std::string origin = relay_.origin();
  const std::string key = relay_.admin_key();

  EXPECT_EQ(act_error(alpha_, ca::CreateGitHubEvents{origin, key, "7"}),
            "Grant this bot access to that repository first.");
  const ConnectionUpdate made = act(alpha_, ca::CreateGitHubEvents{origin, key, "42"});
  ASSERT_TRUE(made.signing_secret);
  const ConnectionView source = made.connections.at(0);
  EXPECT_EQ(source.kind, ConnectionKind::GithubEvents);
  EXPECT_EQ(source.repo, "owner/repo");
  EXPECT_EQ(stored().at(0).github_grant, grant);
  act(alpha_, ca::Test{source.id});
  act(alpha_, ca::SetEnabled{source.id, true});

  EXPECT_TRUE(act(alpha_, ca::ReusableGitHubEvents{"42"}).connections.empty())
      << "never the asking bot's own";
  const ConnectionUpdate offered = act(beta, ca::ReusableGitHubEvents{"42"});
  ASSERT_EQ(offered.connections.size(), 1u);
  EXPECT_EQ(offered.connections[0].id, source.id);

  const ConnectionView attached =
      act(beta, ca::AttachGitHubEvents{source.id, "42"}).connections.at(0);
  EXPECT_NE(attached.id, source.id);
  EXPECT_EQ(attached.shared, true);
  EXPECT_TRUE(attached.enabled && attached.tested) << "the source's state";
  EXPECT_TRUE(act(beta, ca::ReusableGitHubEvents{"42"}).connections.empty())
      << "nor one it is attached to already";
  EXPECT_EQ(act_error(beta, ca::AttachGitHubEvents{source.id, "42"}), kConnectionNotFound);
  for (const ConnectionAction& refused : std::vector<ConnectionAction>{
           ca::Test{attached.id}, ca::SetEnabled{attached.id, true}, ca::Rotate{attached.id}}) {
    EXPECT_EQ(act_error(beta, refused), "Manage this shared webhook from its original connection.");
  }
  // Rotating the source announces the attached bot too.
  std::vector<std::string> announced;
  store_->set_change_listener([&](const std::string& bot) { announced.push_back(bot); });
  act(alpha_, ca::Rotate{source.id});
  EXPECT_EQ(announced, std::vector<std::string>{"beta"});
  EXPECT_FALSE(act(beta, ca::List{}).connections.at(0).tested);

  // A grant the catalog no longer confirms: listed as needing access, not enabled, and refused.
  catalog_->grants_hold = false;
  const ConnectionView lapsed = act(alpha_, ca::List{}).connections.at(0);
  EXPECT_EQ(lapsed.needs_repository_access, true);
  EXPECT_FALSE(lapsed.enabled);
  EXPECT_EQ(act_error(alpha_, ca::SetEnabled{source.id, true}),
            "Connect the repository before enabling this webhook.");
  catalog_->grants_hold = true;

  EXPECT_TRUE(act(beta, ca::Remove{attached.id}).connections.empty());
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(relay_.hooks().as_object().size(), 1u) << "removing an attachment leaves the hook";
}

TEST_F(ConnectionActionsTest, ARefreshReadsTheRelayStateBack) {
  const ConnectionView view = create(alpha_);
  json::Object state;
  state.set("enabled", json::Value(true));
  state.set("tested", json::Value(true));
  relay_.set_hook(view.id, state);
  const ConnectionUpdate refreshed = act(alpha_, ca::Refresh{view.id});
  EXPECT_TRUE(refreshed.connections.at(0).enabled && refreshed.connections.at(0).tested);
  relay_.fault("/v1/hooks/" + view.id, 500, "{}", 1);
  EXPECT_EQ(act_error(alpha_, ca::Refresh{view.id}), "The relay returned an unexpected response.");
  EXPECT_TRUE(announces_change(ConnectionAction{ca::Test{"x"}}));
  EXPECT_FALSE(announces_change(ConnectionAction{ca::Refresh{"x"}}));
}

}  // namespace
}  // namespace vesk::desktop::bots
