// The bots' folder reads against plain references in one run:
//   bots_list: `list_bots` of a bots root with 500 bots against reading each `bot.json` with a
//              plain read and parsing it with nlohmann::json, the same summaries sorted the same;
//   memory_recall: `memory_recall_prompt` for a message of 12 words over 200 memory topics of
//              60 KiB against reading every topic file and lower-casing it;
//   one_task_registry: `read_one_task_registry` of a registry at its size limit, as many short
//              distinct ids as fit, against reading the file and parsing it with nlohmann::json.
// Prints the best time of several rounds per side and ends with `ratio NAME: VALUE` lines
// (our time / the reference's; below 1.0 is faster).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/files/text.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/one_task_registry.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/bots/home/memory_recall.hpp"
#include "bench/best_of.hpp"

namespace {

using vesk::bench::best_of;

namespace fs = std::filesystem;
namespace bots = vesk::desktop::bots;

constexpr int kBots = 500;
constexpr int kTopics = 200;
constexpr size_t kTopicBytes = 60 * 1024;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string plain_read(const fs::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fd);
  return text;
}

// Bots with the records the program writes: a name, colour, engine, model, team and grants.
void fill_bots(const fs::path& root) {
  for (int i = 0; i < kBots; ++i) {
    const std::string id = "bot-" + std::to_string(i);
    nlohmann::ordered_json record;
    record["name"] = "Bot " + std::to_string((i * 7919) % kBots);
    record["title"] = "Assistente de pesquisa";
    record["color"] = "rose";
    record["provider"] = "claude";
    record["model"] = i % 2 ? nlohmann::ordered_json("claude-sonnet") : nlohmann::ordered_json();
    record["approval_mode"] = "ask";
    record["team"] = nullptr;
    record["projects"] = nlohmann::ordered_json::array(
        {{{"id", "p-" + std::to_string(i)}, {"name", "Projeto " + std::to_string(i)}}});
    record["commands"] = nlohmann::ordered_json::array({"npm test", "cargo build"});
    write(root / id / "bot.json", record.dump(2));
    write(root / id / "INSTRUCTIONS.md", "Seja breve.");
  }
}

struct Listed {
  std::string id;
  std::string name;
};

size_t ours_list(const fs::path& root) {
  size_t total = 0;
  for (const bots::BotSummary& bot : bots::list_bots(root))
    total += bot.id.size() + bot.name.size();
  return total;
}

size_t reference_list(const fs::path& root) {
  std::vector<Listed> listed;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    const nlohmann::json record = nlohmann::json::parse(plain_read(entry.path() / "bot.json"));
    listed.push_back({entry.path().filename().string(), record.value("name", "")});
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return a.name != b.name ? a.name < b.name : a.id < b.id;
  });
  size_t total = 0;
  for (const Listed& bot : listed) total += bot.id.size() + bot.name.size();
  return total;
}

// Topics of dated notes in Portuguese, as the capture and the bot write them.
void fill_topics(const fs::path& bot) {
  static const char* words[] = {
      "reunião",  "equipe",   "orçamento", "março",  "viagem",  "lisboa",  "hotel",   "perto",
      "museu",    "carro",    "alugado",   "semana", "cliente", "projeto", "entrega", "prazo",
      "médico",   "consulta", "escola",    "filhos", "jantar",  "amigos",  "livro",   "música",
      "trabalho", "casa",     "mudança",   "banco",  "conta",   "cartão",  "férias",  "praia"};
  constexpr size_t kWords = sizeof words / sizeof *words;
  uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7fff;
  };
  for (int t = 0; t < kTopics; ++t) {
    std::string text = "---\ntitle: Assunto " + std::to_string(t) + "\naliases: tema " +
                       std::to_string(t) + ", coisa\n---\n";
    while (text.size() < kTopicBytes - 200) {
      text +=
          "- [2025-0" + std::to_string(1 + next() % 9) + "-1" + std::to_string(next() % 10) + "]";
      const size_t count = 6 + next() % 10;
      for (size_t w = 0; w < count; ++w) {
        text += ' ';
        text += words[next() % kWords];
      }
      if (next() % 4 == 0) text += "\n  e mais um detalhe sobre isso";
      text += '\n';
    }
    char name[16];
    std::snprintf(name, sizeof name, "topico-%03d", t);
    write(bot / "memory" / (std::string(name) + ".md"), text);
  }
}

size_t reference_recall(const fs::path& bot) {
  size_t total = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(bot / "memory")) {
    total += vesk::core::files::unicode_lower(plain_read(entry.path())).size();
  }
  return total;
}

}  // namespace

int main() {
  char folder_template[] = "/tmp/bench-bots-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return 1;
  const fs::path folder = folder_template;
  int status = 0;
  {
    const fs::path root = folder / "bots";
    fill_bots(root);
    if (ours_list(root) != reference_list(root)) {
      std::fprintf(stderr, "the two bot lists differ\n");
      status = 1;
    }
    size_t sink = 0;
    const double our_list = best_of(9, [&] { sink += ours_list(root); });
    const double reference_list_time = best_of(9, [&] { sink += reference_list(root); });
    std::printf("list of %d bots: ours %.2f ms, reference %.2f ms (%zu)\n", kBots, our_list * 1e3,
                reference_list_time * 1e3, sink);

    const fs::path bot = root / "bot-0";
    fill_topics(bot);
    const bots::HeldFolder held = bots::open_bot_folder(root, "bot-0");
    const std::string message =
        "Quando foi a reunião sobre orçamento da viagem para Lisboa, com hotel perto do museu e "
        "carro alugado?";
    if (bots::recall_words(message).size() != 12 ||
        bots::memory_recall_prompt(held, message).empty()) {
      std::fprintf(stderr, "the message should have 12 words and recall something\n");
      status = 1;
    }
    const double our_recall =
        best_of(7, [&] { sink += bots::memory_recall_prompt(held, message).size(); });
    const double reference_recall_time = best_of(7, [&] { sink += reference_recall(bot); });
    std::printf("recall over %d topics of %zu KiB: ours %.2f ms, reference %.2f ms (%zu)\n",
                kTopics, kTopicBytes / 1024, our_recall * 1e3, reference_recall_time * 1e3, sink);

    // The one-task registry: every id distinct, so each is kept.
    const fs::path registry = bots::bots_root_of(folder).path;
    std::string ids = "[";
    size_t count = 0;
    while (ids.size() + 12 < bots::kOneTaskRegistryMaxBytes) {
      ids += (count ? ",\"" : "\"") + std::to_string(1000000 + count) + "\"";
      ++count;
    }
    ids += "]";
    write(folder / bots::kOneTaskRegistryName, ids);
    if (bots::read_one_task_registry(registry).size() != count) {
      std::fprintf(stderr, "the registry should keep its %zu ids\n", count);
      status = 1;
    }
    const double our_registry =
        best_of(7, [&] { sink += bots::read_one_task_registry(registry).size(); });
    const double reference_registry = best_of(7, [&] {
      sink += nlohmann::json::parse(plain_read(folder / bots::kOneTaskRegistryName)).size();
    });
    std::printf("one-task registry of %zu ids: ours %.2f ms, reference %.2f ms (%zu)\n", count,
                our_registry * 1e3, reference_registry * 1e3, sink);
    std::printf("ratio bots_list: %.3f\n", our_list / reference_list_time);
    std::printf("ratio memory_recall: %.3f\n", our_recall / reference_recall_time);
    std::printf("ratio one_task_registry: %.3f\n", our_registry / reference_registry);
  }
  fs::remove_all(folder);
  return status;
}
