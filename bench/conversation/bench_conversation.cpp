// A bot thread's conversation store, three comparisons in one run:
//   conversation_page: pages of 30 (the newest, one `before` a cursor in the middle, one `around`
//     a request) read through the store and written as the page command's JSON, against the
//     same statements stepped with the raw SQLite API into nlohmann ordered_json, on a thread
//     of 100,000 messages (pictures, error replies, 200 access requests);
//   conversation_page_scale: the same pages through the store on 100,000 messages over 1,000;
//   conversation_turn_scale: a turn's store work (claim: turns, stale requests, the question;
//     the history back to 12,000 characters; the reply and the turns file) on 100,000 messages
//     over 1,000.
// Prints the best time of several rounds per side and one `ratio NAME: VALUE` line per
// comparison (below 1.0 is faster, for the scales below 1.0 is flat).
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench/best_of.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/store.hpp"
#include "desktop/bots/conversations/turn_records.hpp"

namespace {

namespace fs = std::filesystem;
namespace bots = vesk::desktop::bots;
using ordered_json = nlohmann::ordered_json;
using vesk::bench::best_of;

constexpr uint32_t kPage = 30;
constexpr int kRequests = 200;
constexpr int kPendingRequests = 10;
constexpr size_t kHistoryChars = 12'000;

std::string id_of(int n) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", n, n);
  return id;
}

// Person and bot in turn; every 40th bot message has a picture, every 97th message is an error
// reply; the requests follow bot replies spread over the thread, the last few still pending.
std::vector<bots::ChatMessage> thread_of(int count) {
  std::vector<bots::ChatMessage> messages;
  messages.reserve(static_cast<size_t>(count));
  const int request_every = count / kRequests;
  int requests = 0;
  for (int n = 0; n < count; ++n) {
    bots::ChatMessage m;
    m.id = id_of(n);
    m.at = {1'700'000'000u + static_cast<uint32_t>(n)};
    if (n % request_every == request_every - 2 && requests < kRequests) {
      // After the nearest bot reply before it (an odd message).
      m.author = bots::Author::Bot;
      m.text = "";
      const bool pending = requests >= kRequests - kPendingRequests;
      m.request = bots::AccessRequest{
          .kind = bots::RequestKind::Project,
          .items = {"project " + std::to_string(requests)},
          .repo_id = "repo-" + std::to_string(requests),
          .state = pending ? bots::AccessState::Pending : bots::AccessState::Approved,
          .after_reply = id_of(n % 2 == 0 ? n - 1 : n - 2)};
      ++requests;
    } else if (n % 97 == 0) {
      m.author = bots::Author::Error;
      m.text = "the engine did not answer: connection reset";
    } else if (n % 2 == 0) {
      m.author = bots::Author::User;
      m.text =
          "Could you look at part " + std::to_string(n) + " of the plan and tell me what is left?";
    } else {
      m.author = bots::Author::Bot;
      m.text = "Part " + std::to_string(n) +
               " is mostly done. What is left:\n\n- the tests of the parser\n- a note in the "
               "README\n\nI can start with the tests.";
      if (n % 40 == 1) {
        m.image =
            bots::ChatImage{.id = "0123456789abcdef0123456789abcd" + std::to_string(n % 10) + "f",
                            .name = "screen.png",
                            .width = 1280,
                            .height = 720,
                            .provider = "claude"};
      }
    }
    messages.push_back(std::move(m));
  }
  return messages;
}

struct Thread {
  fs::path path;
  int count;
  std::string middle;   // the cursor of the `before` page
  std::string request;  // the centre of the `around` page
};

Thread make_thread(const fs::path& path, int count) {
  fs::create_directories(path);
  const std::vector<bots::ChatMessage> messages = thread_of(count);
  bots::replace_messages(bots::open_held_root(path), messages);
  std::string request;
  for (int n = count / 2; n < count; ++n) {
    if (messages[static_cast<size_t>(n)].request) {
      request = messages[static_cast<size_t>(n)].id;
      break;
    }
  }
  return {path, count, id_of(count / 2), request};
}

std::vector<bots::PageQuery> queries_of(const Thread& thread) {
  return {bots::PageQuery{.limit = kPage}, bots::PageQuery{.before = thread.middle, .limit = kPage},
          bots::PageQuery{.around = thread.request, .limit = kPage}};
}

std::string our_page(const Thread& thread, const bots::PageQuery& query) {
  return vesk::core::json::to_string(
      bots::read_conversation_page(bots::open_held_root(thread.path), query));
}

// ----- the reference: the same statements on the raw API --------------------------------------

#define RELEASED                                                                       \
  "(m.pending = 0 OR m.after_reply IS NULL OR EXISTS (SELECT 1 FROM messages AS reply" \
  " WHERE reply.id = m.after_reply AND reply.has_request = 0"                          \
  " AND reply.author IN ('bot', 'error')))"

struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const fs::path& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    sqlite3_busy_timeout(db, 5000);
  }
  ~Raw() { sqlite3_close(db); }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  // Steps the statement with ?1.. bound to the integers and texts given, handing each row over.
  void rows(const char* sql, const std::vector<std::variant<int64_t, std::string>>& args,
            const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    int index = 0;
    for (const auto& arg : args) {
      ++index;
      if (const auto* n = std::get_if<int64_t>(&arg)) {
        sqlite3_bind_int64(statement, index, *n);
      } else {
        const std::string& text = std::get<std::string>(arg);
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
      }
    }
    while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
    sqlite3_finalize(statement);
  }
};

ordered_json body_at(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return ordered_json::parse(text, text + sqlite3_column_bytes(row, column));
}

std::string reference_page(const Thread& thread, const bots::PageQuery& query) {
  Raw raw(thread.path / "conversation.sqlite3");
  int64_t version = 0;
  raw.rows("PRAGMA user_version", {},
           [&](sqlite3_stmt* row) { version = sqlite3_column_int64(row, 0); });
  raw.exec("BEGIN DEFERRED");
  const int64_t size = kPage;
  std::vector<ordered_json> window;
  bool more_older = false;
  bool more_newer = false;
  const char* older_sql =
      "SELECT m.body FROM messages AS m WHERE (m.slot, m.placement) < (?1, ?2) AND " RELEASED
      " ORDER BY m.slot DESC, m.placement DESC LIMIT ?3";
  const char* newer_sql =
      "SELECT m.body FROM messages AS m WHERE (m.slot, m.placement) > (?1, ?2) AND " RELEASED
      " ORDER BY m.slot, m.placement LIMIT ?3";
  if (query.around) {
    int64_t slot = 0, placement = 0;
    ordered_json centre;
    raw.rows("SELECT m.slot, m.placement, m.body FROM messages AS m WHERE m.id = ?1 AND " RELEASED,
             {*query.around}, [&](sqlite3_stmt* row) {
               slot = sqlite3_column_int64(row, 0);
               placement = sqlite3_column_int64(row, 1);
               centre = body_at(row, 2);
             });
    std::vector<ordered_json> older, newer;
    raw.rows(older_sql, {slot, placement, size},
             [&](sqlite3_stmt* row) { older.push_back(body_at(row, 0)); });
    const int64_t s = static_cast<int64_t>(older.size());
    const int64_t room = size - std::min(size / 2, s);
    raw.rows(newer_sql, {slot, placement, room},
             [&](sqlite3_stmt* row) { newer.push_back(body_at(row, 0)); });
    const int64_t n = static_cast<int64_t>(newer.size());
    const int64_t kept_newer = std::min(n, room - 1);
    const int64_t kept_older = std::min(s, size - 1 - kept_newer);
    for (int64_t i = kept_older - 1; i >= 0; --i)
      window.push_back(std::move(older[static_cast<size_t>(i)]));
    window.push_back(std::move(centre));
    for (int64_t i = 0; i < kept_newer; ++i)
      window.push_back(std::move(newer[static_cast<size_t>(i)]));
    more_older = s > size - 1 - kept_newer;
    more_newer = n > room - 1;
  } else {
    int64_t slot = INT64_MAX, placement = INT64_MAX;
    if (query.before) {
      raw.rows("SELECT slot, placement FROM messages WHERE id = ?1", {*query.before},
               [&](sqlite3_stmt* row) {
                 slot = sqlite3_column_int64(row, 0);
                 placement = sqlite3_column_int64(row, 1);
               });
    }
    raw.rows(older_sql, {slot, placement, size + 1},
             [&](sqlite3_stmt* row) { window.push_back(body_at(row, 0)); });
    more_older = static_cast<int64_t>(window.size()) > size;
    if (more_older) window.pop_back();
    std::reverse(window.begin(), window.end());
    more_newer = query.before.has_value();
  }
  ordered_json messages = ordered_json::array();
  for (ordered_json& m : window) messages.push_back(std::move(m));
  ordered_json pending = ordered_json::array();
  raw.rows("SELECT m.body FROM messages AS m WHERE m.pending = 1 AND " RELEASED
           " ORDER BY m.slot, m.placement",
           {}, [&](sqlite3_stmt* row) {
             ordered_json m = body_at(row, 0);
             for (const ordered_json& shown : messages) {
               if (shown["id"] == m["id"]) return;
             }
             pending.push_back(std::move(m));
           });
  raw.exec("COMMIT");
  ordered_json older_cursor =
      more_older && !messages.empty() ? messages.front()["id"] : ordered_json();
  ordered_json newer_cursor =
      more_newer && !messages.empty() ? messages.back()["id"] : ordered_json();
  ordered_json page;
  page["messages"] = std::move(messages);
  page["olderCursor"] = std::move(older_cursor);
  page["newerCursor"] = std::move(newer_cursor);
  page["pendingRequests"] = std::move(pending);
  return version == 2 ? page.dump() : std::string();
}

// ----- a turn's store work ---------------------------------------------------------------------

int g_turn = 0;

void one_turn(const Thread& thread) {
  const bots::HeldFolder folder = bots::open_held_root(thread.path);
  bots::ChatMessage question{.id = "turn-" + std::to_string(++g_turn),
                             .author = bots::Author::User,
                             .text = "What is left of the plan?",
                             .at = {1'800'000'000u}};
  // Claim.
  std::vector<bots::TurnRecord> turns = bots::read_turns(folder);
  turns.push_back({question, bots::TurnState::Running});
  bots::discard_stale_pending(folder);
  const bool retried = bots::conversation_has_message(folder, question.id);
  bots::write_turns(folder, turns);
  if (!retried) bots::append_messages(folder, {question});
  // History, newest first, as far as the transcript reaches.
  size_t chars = 0;
  std::vector<bots::ChatMessage> history;
  bots::visit_released_newest_first(folder, [&](const bots::ChatMessage& m) {
    if (m.id == question.id || m.author == bots::Author::Error) return true;
    chars += m.text.size();
    if (chars > kHistoryChars) return false;
    history.push_back(m);
    return true;
  });
  // The reply.
  bots::ChatMessage reply{.id = bots::reply_message_id(question.id),
                          .author = bots::Author::Bot,
                          .text = "Two things: the parser's tests and a README note.",
                          .at = {1'800'000'001u}};
  bots::store_reply_after(folder, question.id, reply);
  turns = bots::read_turns(folder);
  std::erase_if(turns, [&](const bots::TurnRecord& t) { return t.question.id == question.id; });
  bots::write_turns(folder, turns);
}

}  // namespace

int main() {
  char folder_template[] = "/tmp/bench-conversation-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return 1;
  const fs::path folder = folder_template;
  int status = 0;
  {
    const Thread large = make_thread(folder / "large", 100'000);
    const Thread small = make_thread(folder / "small", 1'000);

    for (const bots::PageQuery& query : queries_of(large)) {
      const std::string ours = our_page(large, query);
      const std::string reference = reference_page(large, query);
      if (ours != reference) {
        size_t at = 0;
        while (at < ours.size() && at < reference.size() && ours[at] == reference[at]) ++at;
        std::fprintf(stderr, "the two pages differ from byte %zu: %.80s | %.80s\n", at,
                     ours.c_str() + at, reference.c_str() + at);
        status = 1;
      }
    }
    size_t sink = 0;
    constexpr int kPagesPerRound = 20;
    const auto pages = [&](const Thread& thread, auto read) {
      return [&thread, read, &sink] {
        for (int i = 0; i < kPagesPerRound; ++i) {
          for (const bots::PageQuery& query : queries_of(thread))
            sink += read(thread, query).size();
        }
      };
    };
    const double ours_large = best_of(7, pages(large, our_page));
    const double reference_large = best_of(7, pages(large, reference_page));
    const double ours_small = best_of(7, pages(small, our_page));
    constexpr int kTurnsPerRound = 20;
    const auto turns = [&](const Thread& thread) {
      return [&thread] {
        for (int i = 0; i < kTurnsPerRound; ++i) one_turn(thread);
      };
    };
    const double turns_large = best_of(5, turns(large));
    const double turns_small = best_of(5, turns(small));

    std::printf(
        "pages of %u, %d rounds of three: ours %.2f ms, reference %.2f ms, ours on %d "
        "messages %.2f ms (%zu)\n",
        kPage, kPagesPerRound, ours_large * 1e3, reference_large * 1e3, small.count,
        ours_small * 1e3, sink);
    std::printf("%d turns: %.2f ms on %d messages, %.2f ms on %d\n", kTurnsPerRound,
                turns_large * 1e3, large.count, turns_small * 1e3, small.count);
    std::printf("ratio conversation_page: %.3f\n", ours_large / reference_large);
    std::printf("ratio conversation_page_scale: %.3f\n", ours_large / ours_small);
    std::printf("ratio conversation_turn_scale: %.3f\n", turns_large / turns_small);
  }
  fs::remove_all(folder);
  return status;
}
