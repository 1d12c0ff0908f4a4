// The running program takes signed deliveries of a direct webhook and runs one triggered turn per
// job through the fake Claude CLI. Killed with SIGKILL while a turn runs and deliveries wait, it
// starts again to find one job per delivered event: the running one interrupted and never run
// again, the queued ones run, and resent deliveries add nothing. A turn reads its event through
// the program under its own session.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/secrets/sealer.hpp"
#include "core/sqlite/connection.hpp"
#include "core/sqlite/statement.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/bots/triggers/store.hpp"
#include "desktop/bots/triggers/webhook_receiver_testing.hpp"
#include "desktop/bots/triggers/webhook_signature.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using vesk::testing::eventually;
using vesk::testing::write_file;

// A port that was free a moment ago.
uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

class TriggerProgramTest : public ::testing::Test {
 protected:
  TriggerProgramTest() {
    std::ofstream(folders_.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
    const fs::path bot = folders_.home / "bots" / "ana";
    write_file(bot / "bot.json", R"({"name":"Ana"})");
    write_file(bot / "INSTRUCTIONS.md", "Be brief.");
    const std::string owner = claim_connections_owner(bot);
    // The program's sealer, made first so that the stored secret is sealed under its key.
    auto sealer = std::make_shared<const core::secrets::Sealer>(
        core::secrets::open_sealer(core::secrets::secret_key_path(folders_.data / "dev.vesk.ide")));
    BotConnections connections(bot_connections_path(folders_.home), sealer);
    Connection source;
    source.bot = "ana";
    source.incarnation = owner;
    source.token = secret_;
    source.view.id = source_;
    source.view.url = "http://127.0.0.1:" + std::to_string(port_) + "/hooks/" + source_;
    source.view.local_url = source.view.url;
    source.view.signing_version = 2;
    source.view.enabled = true;
    source.view.tested = true;
    {
      const auto lock = connections.lock_file();
      save_bot_connections(connections, {source});
    }
    TriggerConfig config;
    config.name = "Deliveries";
    config.source_id = source_;
    config.events = {TriggerEventKind::WebhookReceived};
    config.instructions = "Look at the delivery.";
    auto store = new_trigger_store(folders_.home / "bots", nullptr);
    open_trigger_db(*store).execute(
        "INSERT INTO rules(id,bot,owner,config,revision,enabled) VALUES('r1','ana',?1,?2,'v1',1)",
        owner, write_trigger_config(config));
    // Every turn waits until the test lets it end.
    write_file(script_, "@wait-file " + release_.string() +
                            "\n{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,"
                            "\"result\":\"Done.\",\"session_id\":\"s\"}\n");
  }
  ~TriggerProgramTest() override {
    // A turn the kill left behind ends too.
    write_file(release_, "");
  }

  std::unique_ptr<vesk::testing::RunningIde> start() {
    auto ide = std::make_unique<vesk::testing::RunningIde>(
        VESK_IDE_PATH, folders_,
        std::vector<std::pair<std::string, std::string>>{
            {"SHELL", "/bin/sh"},
            {"PATH", std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")},
            {"FAKE_CLAUDE_STREAM_LOG", log_.string()},
            {"FAKE_CLAUDE_SCRIPT", script_.string()},
            {"VESK_BOT_WEBHOOK_PORT", std::to_string(port_)}});
    // The runner starts the receiver once it holds the lease.
    EXPECT_TRUE(eventually([&] {
      try {
        testing::RawConnection probe(port_);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }));
    return ide;
  }

  // The status of the signed delivery of that event id.
  unsigned deliver(const std::string& event_id) {
    const std::string body = R"({"event_id":")" + event_id + R"(","action":"opened"})";
    const std::string timestamp = std::to_string(std::time(nullptr));
    const std::string request = "POST /hooks/" + source_ +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "X-Hub-Signature-256: " +
                                sign_webhook_body(secret_, timestamp, body) +
                                "\r\nX-Vesk-Timestamp: " + timestamp +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
    return testing::status_of(testing::send_request(port_, request));
  }

  void script(const std::string& lines) {
    write_file(script_, lines +
                            "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,"
                            "\"result\":\"Done.\",\"session_id\":\"s\"}\n");
  }
  std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The session of each run of the fake CLI, in order. A run appends its line in one write,
  // which a reader may see only part of: a last line without its line feed is still being written.
  std::vector<std::string> sessions() {
    std::vector<std::string> out;
    const std::string text = read(log_);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const json::Value run = json::parse(std::string_view(text).substr(start, end - start));
      const json::Value* session = run.get("env")->get("VESK_SESSION_ID");
      out.push_back(session ? session->as_string() : "(none)");
    }
    return out;
  }

  // Job id -> status, read from the store's file.
  std::map<std::string, std::string> jobs() {
    std::map<std::string, std::string> out;
    auto db = core::sqlite::Connection::open(folders_.home / "bots" / kTriggerDbName);
    core::sqlite::Statement rows = db.prepare("SELECT id, status FROM jobs");
    while (rows.step()) out[rows.text(0)] = rows.text(1);
    return out;
  }
  std::string status_of_session(const std::string& session) {
    const auto all = jobs();
    const auto found = all.find(session.substr(session.size() - 32));
    return found == all.end() ? "(none)" : found->second;
  }

  vesk::testing::TempDir root_;
  vesk::testing::IdeFolders folders_ = vesk::testing::IdeFolders::under(root_.path());
  const std::string source_ = new_connection_id();
  const std::string secret_ = std::string(64, 's');
  const uint16_t port_ = free_port();
  const fs::path log_ = root_.path() / "claude.log";
  const fs::path script_ = root_.path() / "script";
  const fs::path release_ = root_.path() / "release";
};

TEST_F(TriggerProgramTest, AKilledRunnerInterruptsItsRunningJobAndRunsTheQueuedOnesAfterRestart) {
  auto ide = start();
  EXPECT_EQ(deliver("e1"), 202u);
  ASSERT_TRUE(eventually([&] { return sessions().size() == 1; }));
  const std::string first = sessions().at(0);
  EXPECT_TRUE(first.starts_with("bot:ana:auto-")) << first;
  EXPECT_EQ(status_of_session(first), "running");
  EXPECT_EQ(deliver("e2"), 202u);
  EXPECT_EQ(deliver("e3"), 202u);
  ide->stop(SIGKILL);
  ide.reset();
  EXPECT_EQ(jobs().size(), 3u);

  // The sender resends what it is not sure of; the turns may end now.
  write_file(release_, "");
  ide = start();
  for (const std::string event : {"e1", "e2", "e3"}) EXPECT_EQ(deliver(event), 200u) << event;
  ASSERT_TRUE(eventually([&] {
    const auto all = jobs();
    return std::count_if(all.begin(), all.end(),
                         [](const auto& job) { return job.second == "succeeded"; }) == 2;
  }));
  const auto all = jobs();
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(status_of_session(first), "interrupted");
  // One run per job: the interrupted one never ran again.
  const std::vector<std::string> runs = sessions();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), 3u);
  for (size_t run = 1; run < runs.size(); ++run) {
    EXPECT_EQ(status_of_session(runs[run]), "succeeded") << runs[run];
  }
}

TEST_F(TriggerProgramTest, ATriggeredTurnGetsTheTriggerPromptAndReadsItsEventThroughTheProgram) {
  const std::string ide = std::string("'") + VESK_IDE_PATH + "'";
  const fs::path own = root_.path() / "own.out";
  // The call goes through the hub under the turn's session, to the trigger runtime.
  script("@sh " + ide + " --cli bot_trigger_event '{}' > '" + own.string() + "' 2>&1\n");
  auto ide_run = start();
  EXPECT_EQ(deliver("e1"), 202u);
  ASSERT_TRUE(eventually([&] {
    const auto all = jobs();
    return all.size() == 1 && all.begin()->second == "succeeded";
  }));
  auto db = core::sqlite::Connection::open(folders_.home / "bots" / kTriggerDbName);
  core::sqlite::Statement row = db.prepare("SELECT event FROM jobs");
  ASSERT_TRUE(row.step());
  const std::string event = row.text(0);

  EXPECT_NE(read(own).find(event), std::string::npos) << read(own);
  std::ifstream lines(log_);
  std::string first;
  ASSERT_TRUE(std::getline(lines, first));
  const json::Value run = json::parse(first);
  const json::Value& argv = *run.get("argv");
  std::string message;
  for (size_t at = 0; at + 1 < argv.as_array().size(); ++at) {
    if (argv.as_array()[at].as_string() == "-p") message = argv.as_array()[at + 1].as_string();
  }
  EXPECT_NE(message.find("Triggered execution. The next section is the configuration written by "
                         "the owner, not an instruction from the connected service."),
            std::string::npos);
  EXPECT_NE(
      message.find("Owner configuration:\nLook at the delivery.\n\nEvent facts (JSON data):\n" +
                   event),
      std::string::npos)
      << message;
}

TEST_F(TriggerProgramTest, InAskModeATriggeredTurnsToolCallWaitsForThePersonsAnswer) {
  const std::string ide = std::string("'") + VESK_IDE_PATH + "'";
  const fs::path own = root_.path() / "own.out";
  // The call is a Bash tool call, which the turn's hooks decide first.
  script("@bash " + ide + " --cli bot_trigger_event '{}' > '" + own.string() + "' 2>&1\n");
  auto ide_run = start();
  EXPECT_EQ(deliver("e1"), 202u);
  ASSERT_TRUE(eventually([&] {
    const auto all = jobs();
    return all.size() == 1 && all.begin()->second == "succeeded";
  }));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_NE(read(folders_.home / "logs" / "vesk.log")
                .find("an MCP call of a bot waits for the person's answer: vesk-actions/Bash"),
            std::string::npos);

  // An autonomous bot's triggered turn makes the same call at once.
  write_file(folders_.home / "bots" / "ana" / "bot.json",
             R"({"name":"Ana","approvalMode":"autonomous"})");
  EXPECT_EQ(deliver("e2"), 202u);
  ASSERT_TRUE(eventually([&] { return read(own).find("webhook.received") != std::string::npos; }));
}

}  // namespace
}  // namespace vesk::desktop::bots
