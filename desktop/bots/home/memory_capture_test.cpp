// The memory capture: the model's input text, reading its answer, and filing the notes into a
// real bot folder.
#include "desktop/bots/home/memory_capture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/bots/home/memory_testing.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

class Capture : public testing::MemoryFolder {};

TEST(CaptureInput, HoldsTheTrimmedMemoryTheTopicsAndTheConversation) {
  EXPECT_EQ(memory_capture_input("", {}, ""),
            "Mem\u00f3ria atual (MEMORY.md):\n<<<\n\n>>>\n\nT\u00f3picos existentes: nenhum\n\n"
            "Conversa a ler:\n<<<\n\n>>>");
  const std::vector<MemoryTopic> topics = {{"carro", "Carro", "", {}},
                                           {"viagem-lisboa", "Viagem a Lisboa", "", {}},
                                           {"casa", "casa", "", {}}};
  EXPECT_EQ(
      memory_capture_input("\n  - [2025-01-01] nota\n\n \u3000", topics, "\n Pessoa: oi\n>>>\n"),
      "Mem\u00f3ria atual (MEMORY.md):\n<<<\n- [2025-01-01] nota\n>>>\n\n"
      "T\u00f3picos existentes: carro (Carro), viagem-lisboa (Viagem a Lisboa), casa (casa)\n\n"
      "Conversa a ler:\n<<<\n\n Pessoa: oi\n>>>\n\n>>>");
}

TEST(CaptureAnswer, GivesAtMostFiveNotesWithTheirTopics) {
  EXPECT_EQ(capture_memory_notes(
                "Aqui vai: {\"notes\":[{\"topic\":\"memory\",\"text\":\"Mora em Lisboa\"},"
                "{\"topic\":\"Viagem a Lisboa!\",\"text\":\"Hotel no centro\",\"title\":\"Viagem\","
                "\"aliases\":7},{\"text\":\"sem "
                "t\u00f3pico\",\"topic\":3},{\"topic\":\"!!!\",\"text\":\"x\"},"
                "{\"text\":5},\"solta\"]} fim."),
            (std::vector<CapturedNote>{
                {"Mora em Lisboa", std::nullopt, std::nullopt, std::nullopt},
                {"Hotel no centro", "viagem-a-lisboa", "Viagem", std::nullopt},
                {"sem t\u00f3pico", std::nullopt, std::nullopt, std::nullopt},
            }));
  std::string six = "{\"notes\":[";
  for (int i = 0; i < 6; ++i)
    six += std::string(i ? "," : "") + "{\"text\":\"n" + std::to_string(i) + "\"}";
  six += "]}";
  const std::vector<CapturedNote> five = capture_memory_notes(six);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five.back().text, "n4");
  for (const char* answer : {"", "sem json", "} {", "{\"notes\":{\"text\":\"a\"}}", "{notes: []}",
                             "[{\"text\":\"a\"}]"}) {
    EXPECT_TRUE(capture_memory_notes(answer).empty()) << answer;
  }
}

TEST(CaptureAnswer, TopicNamesAreNormalised) {
  EXPECT_EQ(normalize_topic_name("  Viagem a Lisboa! "), "viagem-a-lisboa");
  EXPECT_EQ(normalize_topic_name("S\u00e3o--Paulo"), "s-o-paulo");
  EXPECT_EQ(normalize_topic_name(std::string(47, 'a') + " b"), std::string(47, 'a'));
  EXPECT_EQ(normalize_topic_name("!!!"), std::nullopt);
  EXPECT_EQ(normalize_topic_name("Archive"), std::nullopt);
}

TEST_F(Capture, FilesNewNotesAsPerceivedAndSkipsWhatTheMemoryHolds) {
  write("MEMORY.md", "- [2025-01-01] MORA EM LISBOA\n");
  const std::vector<CapturedNote> notes = {
      {"mora em lisboa", std::nullopt, std::nullopt, std::nullopt},
      {"Gosta de caf\u00e9", std::nullopt, std::nullopt, std::nullopt},
      {"Hotel no centro", "viagem", "Viagem a Lisboa", "lisboa, porto"},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(file_captured_notes(ana(), notes, "2025-02-01"), 2u);
  EXPECT_EQ(read("MEMORY.md"),
            "- [2025-01-01] MORA EM LISBOA\n- [2025-02-01] (percebido) Gosta de caf\u00e9\n");
  EXPECT_EQ(read("memory/viagem.md"),
            "---\ntitle: Viagem a Lisboa\naliases: lisboa, porto\n---\n"
            "- [2025-02-01] (percebido) Hotel no centro\n");
}

TEST_F(Capture, RunsTheEngineOverTheMemoryAndTopicsAndFilesItsAnswer) {
  // Without an engine nothing is read or written.
  EXPECT_EQ(capture_memory(ana(), "Pessoa: oi", "2025-02-01", nullptr), std::nullopt);
  EXPECT_FALSE(fs::exists(folder() / "MEMORY.md"));

  write("MEMORY.md", "  nota antiga\n");
  write("memory/carro.md", "---\ntitle: Carro\n---\n");
  std::string instructions;
  std::string input;
  const CaptureEngine engine = [&](const HeldFolder& bot, std::string_view prompt,
                                   std::string_view text) -> std::optional<std::string> {
    EXPECT_EQ(bot.path(), folder());
    instructions = prompt;
    input = text;
    return "{\"notes\":[{\"topic\":\"carro\",\"text\":\"O carro \u00e9 azul\"}]}";
  };
  EXPECT_EQ(capture_memory(ana(), "Pessoa: meu carro \u00e9 azul", "2025-02-01", engine), 1u);
  EXPECT_EQ(instructions, kMemoryArchivistPrompt);
  EXPECT_EQ(kMemoryArchivistPrompt.size(), 1095u);
  EXPECT_EQ(
      input,
      "Mem\u00f3ria atual (MEMORY.md):\n<<<\nnota antiga\n>>>\n\nT\u00f3picos existentes: carro "
      "(Carro)\n\nConversa a ler:\n<<<\nPessoa: meu carro \u00e9 azul\n>>>");
  EXPECT_EQ(read("memory/carro.md"),
            "---\ntitle: Carro\n---\n- [2025-02-01] (percebido) O carro \u00e9 azul\n");

  // An engine that failed files nothing and tells so.
  const CaptureEngine failing = [](const HeldFolder&, std::string_view, std::string_view) {
    return std::optional<std::string>();
  };
  EXPECT_EQ(capture_memory(ana(), "Pessoa: oi", "2025-02-01", failing), std::nullopt);
  // An answer that is no JSON files nothing.
  const CaptureEngine chatty = [](const HeldFolder&, std::string_view, std::string_view) {
    return std::optional<std::string>("nada novo");
  };
  EXPECT_EQ(capture_memory(ana(), "Pessoa: oi", "2025-02-01", chatty), 0u);
  EXPECT_EQ(read("MEMORY.md"), "  nota antiga\n");
}

}  // namespace
}  // namespace vesk::desktop::bots
