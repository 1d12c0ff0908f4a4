// Direct webhook deliveries accepted end to end: 10 bots, each with a tested, enabled direct
// webhook (signing version 2) and one rule with a payload filter; 12 rounds of 160 signed
// deliveries of 4 KiB, 4 connections in flight, against the program's receiver (the checks, the
// stored connection, the bot's incarnation, the trigger store) and, with the same client, a
// minimal Beast server that answers 202 after the same receipt and job statements on raw SQLite
// (one kept connection, the trigger store's schema, synchronous=FULL). The jobs are finished
// between rounds, untimed. Fails unless each side holds 1,920 jobs; prints the total time of each
// side and `ratio webhook_accept: V` (goal: at most 2.5).
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/files/file_content.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/bots/triggers/direct_webhook_receiver.hpp"
#include "desktop/bots/triggers/webhook_signature.hpp"

namespace {

namespace fs = std::filesystem;
namespace bots = vesk::desktop::bots;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr int kBots = 10;
constexpr int kRounds = 12;
constexpr int kPerRound = 160;
constexpr int kInFlight = 4;
constexpr size_t kBodyBytes = 4096;

struct Hook {
  std::string bot;
  std::string owner;
  std::string id;
  std::string secret;
};

std::string hex32(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n + 1);
  return text;
}

void fail(const std::string& why) {
  std::fprintf(stderr, "bench_webhook: %s\n", why.c_str());
  std::exit(1);
}

// The round's requests: 16 per bot, each with its own event id, signed now.
std::vector<std::string> round_requests(const std::vector<Hook>& hooks, int round) {
  std::vector<std::string> requests;
  const std::string stamp = bots::unix_seconds_text();
  for (int i = 0; i < kPerRound; ++i) {
    const Hook& hook = hooks[i % kBots];
    std::string body = R"({"event_id":"r)" + std::to_string(round) + "-" + std::to_string(i) +
                       R"(","kind":"push","pad":")";
    body += std::string(kBodyBytes - body.size() - 2, 'p') + "\"}";
    requests.push_back("POST /hooks/" + hook.id +
                       " HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n"
                       "x-hub-signature-256: " +
                       bots::sign_webhook_body(hook.secret, stamp, body) +
                       "\r\nx-vesk-timestamp: " + stamp +
                       "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  return requests;
}

// Sends every request on a connection of its own, `kInFlight` at a time; seconds taken.
double send_round(uint16_t port, const std::vector<std::string>& requests) {
  std::atomic<size_t> next{0};
  std::atomic<int> refused{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> senders;
  for (int t = 0; t < kInFlight; ++t) {
    senders.emplace_back([&] {
      asio::io_context io;
      for (size_t i = next++; i < requests.size(); i = next++) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
        if (!ec) asio::write(socket, asio::buffer(requests[i]), ec);
        std::string answer;
        char chunk[512];
        while (!ec) {
          const size_t read = socket.read_some(asio::buffer(chunk), ec);
          answer.append(chunk, read);
        }
        if (answer.compare(0, 12, "HTTP/1.1 202") != 0) ++refused;
      }
    });
  }
  for (auto& sender : senders) sender.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (refused > 0) fail(std::to_string(refused.load()) + " deliveries were not accepted");
  return took.count();
}

std::string sha256_hex(std::string_view text) {
  return vesk::core::files::file_content_hash(text);
}

// The reference: a Beast server on one thread over one kept SQLite connection, running the
// receipt and job statements of a direct delivery and answering 202.
class ReferenceServer {
 public:
  ReferenceServer(const fs::path& db_path, const std::vector<Hook>& hooks)
      : acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    for (const Hook& hook : hooks) hooks_[hook.id] = hook;
    if (sqlite3_open(db_path.c_str(), &db_) != SQLITE_OK) fail("reference database");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    thread_ = std::thread([this] { serve(); });
  }
  ~ReferenceServer() {
    stopping_ = true;
    boost::system::error_code ignored;
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
    sqlite3_close(db_);
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  int64_t count(const char* sql) {
    sqlite3_stmt* statement = prepare(sql);
    sqlite3_step(statement);
    const int64_t value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      fail(sqlite3_errmsg(db_));
    }
    return statement;
  }
  void bind(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  int64_t scalar(sqlite3_stmt* s) {
    sqlite3_step(s);
    const int64_t value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return value;
  }

  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) break;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, ec);
      if (ec) continue;
      http::response<http::empty_body> response(http::status::accepted, 11);
      response.keep_alive(false);
      response.content_length(0);
      if (!accept(request)) response.result(http::status::service_unavailable);
      http::write(socket, response, ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  bool accept(const http::request<http::string_body>& request) {
    const std::string target(request.target());
    const auto hook = hooks_.find(target.substr(7));
    if (hook == hooks_.end()) return false;
    const auto payload = nlohmann::json::parse(request.body(), nullptr, false);
    if (!payload.is_object() || !payload.contains("event_id")) return false;
    const std::string primary = sha256_hex("v2:event:" + payload["event_id"].get<std::string>());
    const std::string body_digest = sha256_hex(request.body());
    const std::string& source = hook->second.id;
    const int64_t now = std::time(nullptr);
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* seen =
        prepare("SELECT EXISTS(SELECT 1 FROM direct_receipts WHERE source=?1 AND digest=?2)");
    bind(seen, 1, source);
    bind(seen, 2, body_digest);
    if (scalar(seen) != 0) return exec("ROLLBACK"), false;
    sqlite3_stmt* receipt = prepare(
        "INSERT INTO direct_receipts(source,digest,at) VALUES(?1,?2,?3)\n"
        "             ON CONFLICT(source,digest) DO NOTHING");
    bind(receipt, 1, source);
    bind(receipt, 2, primary);
    sqlite3_bind_int64(receipt, 3, now);
    sqlite3_step(receipt);
    sqlite3_finalize(receipt);
    const int64_t receipt_id = sqlite3_last_insert_rowid(db_);
    const int64_t total = count("SELECT count(*) FROM jobs WHERE status IN ('queued','running')");
    sqlite3_stmt* rules =
        prepare("SELECT id,revision,config FROM rules WHERE bot=?1 AND owner=?2 AND enabled=1");
    bind(rules, 1, hook->second.bot);
    bind(rules, 2, hook->second.owner);
    while (sqlite3_step(rules) == SQLITE_ROW) {
      const std::string rule = reinterpret_cast<const char*>(sqlite3_column_text(rules, 0));
      const std::string revision = reinterpret_cast<const char*>(sqlite3_column_text(rules, 1));
      sqlite3_stmt* of_rule =
          prepare("SELECT count(*) FROM jobs WHERE rule=?1 AND status IN ('queued','running')");
      bind(of_rule, 1, rule);
      if (total > 159 || scalar(of_rule) > 15) {
        sqlite3_finalize(rules);
        return exec("ROLLBACK"), false;
      }
      const std::string event = R"({"id":)" + std::to_string(receipt_id) + R"(,"at":)" +
                                std::to_string(now) +
                                R"(,"event":"webhook.received","webhookContext":{"/kind":"push"}})";
      sqlite3_stmt* job = prepare(
          "INSERT OR IGNORE INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status,detail)\n"
          "         VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
      bind(job, 1, sha256_hex(primary).substr(0, 32));
      bind(job, 2, rule);
      bind(job, 3, hook->second.bot);
      bind(job, 4, hook->second.owner);
      bind(job, 5, revision);
      sqlite3_bind_int64(job, 6, -receipt_id);
      bind(job, 7, event);
      sqlite3_bind_int64(job, 8, now);
      bind(job, 9, "queued");
      sqlite3_bind_null(job, 10);
      sqlite3_step(job);
      sqlite3_finalize(job);
    }
    sqlite3_finalize(rules);
    sqlite3_stmt* keep_source = prepare(
        "DELETE FROM direct_receipts WHERE source=?1 AND id <= (\n"
        "                SELECT id FROM direct_receipts WHERE source=?1 ORDER BY id DESC LIMIT 1 "
        "OFFSET 1000\n            )");
    bind(keep_source, 1, source);
    sqlite3_step(keep_source);
    sqlite3_finalize(keep_source);
    exec(
        "DELETE FROM direct_receipts WHERE id <= (\n"
        "                SELECT id FROM direct_receipts ORDER BY id DESC LIMIT 1 OFFSET 24000\n"
        "            )");
    exec("COMMIT");
    return true;
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::map<std::string, Hook> hooks_;
  sqlite3* db_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace

int main() {
  char folder_template[] = "/tmp/bench-webhook-XXXXXX";
  const char* made = ::mkdtemp(folder_template);
  if (made == nullptr) fail("no temporary folder");
  const fs::path home = made;
  const fs::path root = home / "bots";

  vesk::core::secrets::Sealer::Key key{};
  key.fill(9);
  auto connections = std::make_shared<bots::BotConnections>(
      bots::bot_connections_path(home), std::make_shared<const vesk::core::secrets::Sealer>(key));
  auto store = bots::new_trigger_store(root, connections);
  auto reference_store = bots::new_trigger_store(home / "reference", nullptr);

  // The bots, their direct webhooks and their filtered rules, on both sides.
  bots::WebhookPayloadConfig filter{
      .filters = {bots::WebhookFilter{.path = "/kind", .op = bots::WebhookFilterOp::Exists}},
      .context_paths = {"/kind"}};
  std::vector<Hook> hooks;
  std::vector<bots::Connection> stored;
  for (int b = 0; b < kBots; ++b) {
    Hook hook{"bot" + std::to_string(b), "", hex32(b), std::string(64, static_cast<char>('a' + b))};
    fs::create_directories(root / hook.bot);
    std::FILE* settings = std::fopen((root / hook.bot / "bot.json").c_str(), "w");
    std::fputs("{}", settings);
    std::fclose(settings);
    hook.owner = bots::claim_connections_owner(root / hook.bot);
    bots::Connection connection{.bot = hook.bot, .incarnation = hook.owner, .token = hook.secret};
    connection.view.id = hook.id;
    connection.view.url = "https://hooks.example/hooks/" + hook.id;
    connection.view.local_url = "http://127.0.0.1:1/hooks/" + hook.id;
    connection.view.signing_version = 2;
    connection.view.enabled = connection.view.tested = true;
    stored.push_back(connection);
    const bots::TriggerConfig config{.name = "Pushes",
                                     .source_id = hook.id,
                                     .events = {bots::TriggerEventKind::WebhookReceived},
                                     .instructions = "Look at the push.",
                                     .webhook_payload = filter};
    for (auto* side : {store.get(), reference_store.get()}) {
      bots::open_trigger_db(*side).execute(
          "INSERT INTO rules(id,bot,owner,config,revision,enabled) VALUES(?1,?2,?3,?4,?5,1)",
          "rule" + std::to_string(b), hook.bot, hook.owner, bots::write_trigger_config(config),
          hex32(100 + b));
    }
    hooks.push_back(hook);
  }
  {
    const auto lock = connections->lock_file();
    bots::save_bot_connections(*connections, stored);
  }

  store->runner_active = true;
  bots::DirectWebhookReceiver receiver(store);
  ::setenv("VESK_BOT_WEBHOOK_PORT", std::to_string(free_port()).c_str(), 1);
  const uint16_t ours_port = receiver.ensure();
  ReferenceServer reference(reference_store->db_path(), hooks);

  double ours = 0, theirs = 0;
  for (int round = 0; round < kRounds; ++round) {
    ours += send_round(ours_port, round_requests(hooks, round));
    bots::open_trigger_db(*store).execute("UPDATE jobs SET status='succeeded'");
    theirs += send_round(reference.port(), round_requests(hooks, round));
    reference.exec("UPDATE jobs SET status='succeeded'");
  }
  const int64_t our_jobs = bots::open_trigger_db(*store).query_int64("SELECT count(*) FROM jobs");
  const int64_t their_jobs = reference.count("SELECT count(*) FROM jobs");
  const int64_t expected = int64_t{kRounds} * kPerRound;
  if (our_jobs != expected) fail("the receiver holds " + std::to_string(our_jobs) + " jobs");
  if (their_jobs != expected) fail("the reference holds " + std::to_string(their_jobs) + " jobs");

  std::printf("webhook_accept receiver: %.3f s for %lld deliveries\n", ours,
              static_cast<long long>(expected));
  std::printf("webhook_accept reference: %.3f s\n", theirs);
  std::printf("ratio webhook_accept: %.3f\n", ours / theirs);
  fs::remove_all(home);
  return 0;
}
