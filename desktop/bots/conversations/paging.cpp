#include "desktop/bots/conversations/paging.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "core/sqlite/transaction.hpp"
#include "desktop/bots/conversations/store.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

namespace sqlite = core::sqlite;
using Kind = BotError::Kind;

constexpr std::string_view kPagingLog = "vesk_ide_lib::bots::bot_conversation::store::paging";

// A stored message may be shown: it is no pending request, or follows no reply, or the reply it
// follows has landed as a plain bot or error message.
#define RELEASED                                                                       \
  "(m.pending = 0 OR m.after_reply IS NULL OR EXISTS (SELECT 1 FROM messages AS reply" \
  " WHERE reply.id = m.after_reply AND reply.has_request = 0"                          \
  " AND reply.author IN ('bot', 'error')))"

constexpr std::string_view kOlder =
    "SELECT m.body FROM messages AS m WHERE (m.slot, m.placement) < (?1, ?2) AND " RELEASED
    " ORDER BY m.slot DESC, m.placement DESC LIMIT ?3";
constexpr std::string_view kNewer =
    "SELECT m.body FROM messages AS m WHERE (m.slot, m.placement) > (?1, ?2) AND " RELEASED
    " ORDER BY m.slot, m.placement LIMIT ?3";
constexpr std::string_view kCentre =
    "SELECT m.slot, m.placement, m.body FROM messages AS m WHERE m.id = ?1 AND " RELEASED;
constexpr std::string_view kPending =
    "SELECT m.body FROM messages AS m WHERE m.pending = 1 AND " RELEASED
    " ORDER BY m.slot, m.placement";
constexpr std::string_view kLastVisible =
    "SELECT m.body FROM messages AS m WHERE m.visible = 1 AND " RELEASED
    " ORDER BY m.slot DESC, m.placement DESC LIMIT 1";
constexpr std::string_view kReleased =
    "SELECT m.body FROM messages AS m WHERE " RELEASED " ORDER BY m.slot, m.placement";
constexpr std::string_view kReleasedNewestFirst =
    "SELECT m.body FROM messages AS m WHERE " RELEASED " ORDER BY m.slot DESC, m.placement DESC";
constexpr std::string_view kAll = "SELECT body FROM messages ORDER BY slot, placement";
constexpr std::string_view kAllNewestFirst =
    "SELECT body FROM messages ORDER BY slot DESC, placement DESC";
constexpr std::string_view kDiscardStale =
    "DELETE FROM messages AS m WHERE m.pending = 1 AND NOT " RELEASED;

#undef RELEASED

int64_t page_size(uint32_t limit) {
  return limit == 0 ? 1 : std::min(limit, kMostPageMessages);
}

// The bodies of a query's rows, bound to the arguments, parsed.
template <class... Args>
std::vector<ChatMessage> read_rows(sqlite::Connection& connection, std::string_view sql,
                                   const Args&... args) {
  sqlite::Statement rows = connection.prepare(sql);
  rows.bind_all(args...);
  std::vector<ChatMessage> messages;
  while (rows.step()) messages.push_back(message_from_body(rows.text(0)));
  return messages;
}

MessagePosition cursor_position(sqlite::Connection& connection, std::string_view id) {
  const std::optional<MessagePosition> position = find_message_position(connection, id);
  if (!position) throw BotError(Kind::PositionGone);
  return *position;
}

ConversationPage build_page(sqlite::Connection& connection, std::vector<ChatMessage> window,
                            bool more_older, bool more_newer) {
  ConversationPage page;
  if (!window.empty()) {
    if (more_older) page.older_cursor = window.front().id;
    if (more_newer) page.newer_cursor = window.back().id;
  }
  std::set<std::string_view> shown;
  for (const ChatMessage& message : window) shown.insert(message.id);
  for (ChatMessage& pending : read_rows(connection, kPending)) {
    if (!shown.contains(pending.id)) page.pending_requests.push_back(std::move(pending));
  }
  page.messages = std::move(window);
  return page;
}

// Runs a reader on the folder's store inside one read transaction; `missing` answers for a
// folder without a store.
template <class Read, class Missing>
auto read_store(const HeldFolder& folder, Read&& read, Missing&& missing) {
  try {
    std::optional<sqlite::Connection> connection = open_conversation_store(folder, false);
    if (!connection) return missing();
    sqlite::Transaction transaction(*connection, sqlite::Transaction::Mode::Deferred);
    auto result = read(*connection);
    transaction.commit();
    return result;
  } catch (...) {
    rethrow_conversation_error();
  }
}

// Runs a writer on the folder's store (created when missing) under the write lock.
template <class Write>
void write_store(const HeldFolder& folder, Write&& write) {
  try {
    std::optional<sqlite::Connection> connection = open_conversation_store(folder, true);
    sqlite::Transaction transaction(*connection);
    if (write(*connection)) touch_conversation(*connection);
    transaction.commit();
  } catch (...) {
    rethrow_conversation_error();
  }
}

ConversationPage position_gone() {
  throw BotError(Kind::PositionGone);
}

}  // namespace

ConversationPage conversation_page_before(const HeldFolder& folder,
                                          const std::optional<std::string>& before,
                                          uint32_t limit) {
  return read_store(
      folder,
      [&](sqlite::Connection& connection) {
        const int64_t size = page_size(limit);
        constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();
        const MessagePosition cursor =
            before ? cursor_position(connection, *before) : MessagePosition{kEnd, kEnd};
        std::vector<ChatMessage> rows =
            read_rows(connection, kOlder, cursor.slot, cursor.placement, size + 1);
        const bool more_older = static_cast<int64_t>(rows.size()) > size;
        if (more_older) rows.pop_back();
        std::reverse(rows.begin(), rows.end());
        return build_page(connection, std::move(rows), more_older, before.has_value());
      },
      [&] { return before ? position_gone() : ConversationPage{}; });
}

ConversationPage conversation_page_after(const HeldFolder& folder, std::string_view after,
                                         uint32_t limit) {
  return read_store(
      folder,
      [&](sqlite::Connection& connection) {
        const int64_t size = page_size(limit);
        const MessagePosition cursor = cursor_position(connection, after);
        std::vector<ChatMessage> rows =
            read_rows(connection, kNewer, cursor.slot, cursor.placement, size + 1);
        const bool more_newer = static_cast<int64_t>(rows.size()) > size;
        if (more_newer) rows.pop_back();
        return build_page(connection, std::move(rows), true, more_newer);
      },
      position_gone);
}

ConversationPage conversation_page_around(const HeldFolder& folder, std::string_view around,
                                          uint32_t limit) {
  return read_store(
      folder,
      [&](sqlite::Connection& connection) {
        const int64_t size = page_size(limit);
        sqlite::Statement find = connection.prepare(kCentre);
        find.bind(1, around);
        if (!find.step()) throw BotError(Kind::PositionGone);
        const MessagePosition centre{find.int64(0), find.int64(1)};
        ChatMessage middle = message_from_body(find.text(2));

        std::vector<ChatMessage> older =
            read_rows(connection, kOlder, centre.slot, centre.placement, size);
        const int64_t older_count = static_cast<int64_t>(older.size());
        const int64_t newer_room = size - std::min(size / 2, older_count);
        std::vector<ChatMessage> newer =
            read_rows(connection, kNewer, centre.slot, centre.placement, newer_room);
        const int64_t newer_count = static_cast<int64_t>(newer.size());
        const int64_t kept_newer = std::min(newer_count, newer_room - 1);
        const int64_t kept_older = std::min(older_count, size - 1 - kept_newer);

        std::vector<ChatMessage> window(std::make_move_iterator(older.begin()),
                                        std::make_move_iterator(older.begin() + kept_older));
        std::reverse(window.begin(), window.end());
        window.push_back(std::move(middle));
        window.insert(window.end(), std::make_move_iterator(newer.begin()),
                      std::make_move_iterator(newer.begin() + kept_newer));
        return build_page(connection, std::move(window), older_count > size - 1 - kept_newer,
                          newer_count > newer_room - 1);
      },
      position_gone);
}

ConversationPage read_conversation_page(const HeldFolder& folder, const PageQuery& query) {
  if (query.around) return conversation_page_around(folder, *query.around, query.limit);
  if (query.after) return conversation_page_after(folder, *query.after, query.limit);
  return conversation_page_before(folder, query.before, query.limit);
}

ConversationPage conversation_page_at(const HeldFolder& folder, std::string_view id,
                                      uint32_t limit) {
  try {
    return conversation_page_around(folder, id, limit);
  } catch (const BotError& e) {
    if (e.kind() != Kind::PositionGone) throw;
    return {};
  }
}

std::optional<ChatMessage> last_visible_message(const HeldFolder& folder) {
  return read_store(
      folder,
      [&](sqlite::Connection& connection) -> std::optional<ChatMessage> {
        std::vector<ChatMessage> rows = read_rows(connection, kLastVisible);
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
      },
      [] { return std::optional<ChatMessage>(); });
}

std::vector<ChatMessage> released_messages(const HeldFolder& folder) {
  return read_store(
      folder, [&](sqlite::Connection& connection) { return read_rows(connection, kReleased); },
      [] { return std::vector<ChatMessage>(); });
}

std::vector<ChatMessage> all_messages(const HeldFolder& folder) {
  return read_store(
      folder, [&](sqlite::Connection& connection) { return read_rows(connection, kAll); },
      [] { return std::vector<ChatMessage>(); });
}

void visit_released_newest_first(const HeldFolder& folder,
                                 const std::function<bool(const ChatMessage&)>& visit) {
  read_store(
      folder,
      [&](sqlite::Connection& connection) {
        sqlite::Statement rows = connection.prepare(kReleasedNewestFirst);
        while (rows.step() && visit(message_from_body(rows.text(0)))) {
        }
        return true;
      },
      [] { return true; });
}

uint64_t visit_all_newest_first(const HeldFolder& folder,
                                const std::function<bool(const ChatMessage&, uint64_t)>& visit) {
  return read_store(
      folder,
      [&](sqlite::Connection& connection) {
        sqlite::Statement counted = connection.prepare("SELECT count(*) FROM messages");
        counted.step();
        const auto count = static_cast<uint64_t>(counted.int64(0));
        sqlite::Statement rows = connection.prepare(kAllNewestFirst);
        for (uint64_t position = count; position > 0 && rows.step();) {
          if (!visit(message_from_body(rows.text(0)), --position)) break;
        }
        return count;
      },
      [] { return uint64_t{0}; });
}

bool conversation_has_message(const HeldFolder& folder, std::string_view id) {
  return read_store(
      folder,
      [&](sqlite::Connection& connection) {
        return find_message_position(connection, id).has_value();
      },
      [] { return false; });
}

void append_messages(const HeldFolder& folder, const std::vector<ChatMessage>& messages) {
  write_store(folder, [&](sqlite::Connection& connection) {
    int64_t slot = next_slot(connection);
    bool inserted = false;
    for (const ChatMessage& message : messages) {
      if (find_message_position(connection, message.id)) continue;
      insert_message(connection, {slot++, 0}, message, false);
      inserted = true;
    }
    return inserted;
  });
}

void insert_message_beside(const HeldFolder& folder, std::string_view anchor,
                           const ChatMessage& message, bool after) {
  write_store(folder, [&](sqlite::Connection& connection) {
    if (find_message_position(connection, message.id)) return false;
    if (const std::optional<MessagePosition> at = find_message_position(connection, anchor)) {
      const int64_t target = after ? at->placement + 1 : at->placement;
      // Through negative placements, so the primary key is never violated on the way.
      connection.execute(
          "UPDATE messages SET placement = -(placement + 1) WHERE slot = ?1 AND placement >= ?2",
          at->slot, target);
      connection.execute(
          "UPDATE messages SET placement = -placement WHERE slot = ?1 AND placement < 0", at->slot);
      insert_message(connection, {at->slot, target}, message, false);
    } else {
      insert_message(connection, {next_slot(connection), 0}, message, false);
    }
    return true;
  });
}

void replace_messages(const HeldFolder& folder, const std::vector<ChatMessage>& messages) {
  write_store(folder, [&](sqlite::Connection& connection) {
    connection.exec("DELETE FROM messages");
    int64_t slot = 0;
    for (const ChatMessage& message : messages)
      insert_message(connection, {++slot, 0}, message, false);
    return true;
  });
}

void discard_stale_pending(const HeldFolder& folder) {
  try {
    if (!entry_kind_no_follow(folder, kConversationDatabase)) return;
    std::optional<sqlite::Connection> connection = open_conversation_store(folder, false);
    if (!connection) return;
    const int64_t discarded = connection->execute(kDiscardStale);
    if (discarded > 0) {
      log::warn(kPagingLog, "discarded " + std::to_string(discarded) +
                                " access request(s) whose reply never landed in " +
                                folder.path().string());
    }
  } catch (...) {
    rethrow_conversation_error();
  }
}

bool request_is_released(const ChatMessage& message, const std::vector<ChatMessage>& messages) {
  if (!message.request || !message.request->after_reply) return true;
  const std::string& reply = *message.request->after_reply;
  return std::any_of(messages.begin(), messages.end(), [&](const ChatMessage& m) {
    return m.id == reply && m.author != Author::User && !m.request;
  });
}

}  // namespace vesk::desktop::bots
