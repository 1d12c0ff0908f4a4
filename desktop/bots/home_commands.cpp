#include "desktop/bots/home_commands.hpp"

#include <exception>
#include <string>

#include "desktop/bots/bots_root.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::State;

// Until the memory notes and topics are here: locks of the home documents' own, text stored as
// given, and a topic titled by its name.
HomeMemory standing_home_memory() {
  static std::mutex memory_lock;
  static std::mutex topic_lock;
  return HomeMemory{
      []() -> std::mutex& { return memory_lock; },
      []() -> std::mutex& { return topic_lock; },
      [](std::string_view text) { return std::string(text); },
      [](std::string_view name, std::string_view) { return std::string(name); },
  };
}

// The body, with every failure but a home failure answered as "other".
template <class Body>
auto home_body(Body&& body) {
  try {
    return body();
  } catch (const ipc::BotHomeError&) {
    throw;
  } catch (const std::exception&) {
    throw ipc::BotHomeError(ipc::BotHomeFailureKind::Other);
  }
}

}  // namespace

void register_home_commands(ipc::CommandTable& table) {
  register_home_commands(table, standing_home_memory());
}

void register_home_commands(ipc::CommandTable& table, HomeMemory memory) {
  table.add("bots_home_list", {"bots", "id"}, " Lists a bot's memory topics and reports.",
            [memory](State<BotsRoot> bots, std::string id) {
              return home_body([&] { return list_home_documents(bots->path, id, memory); });
            });
  table.add("bots_home_read", {"bots", "id", "file"}, " Reads one document of a bot's folder.",
            [](State<BotsRoot> bots, std::string id, BotHomeFile file) {
              return home_body([&] { return read_home_document(bots->path, id, file); });
            });
  table.add("bots_home_save", {"bots", "id", "file", "expected", "text"},
            " Saves a document of a bot's folder when `expected` is still its revision on disk.",
            [memory](State<BotsRoot> bots, std::string id, BotHomeFile file, std::string expected,
                     std::string text) {
              return home_body(
                  [&] { return save_home_document(bots->path, id, file, expected, text, memory); });
            });
}

}  // namespace vesk::desktop::bots
