#include "desktop/bots/conversations/turn_transcript.hpp"

#include <gtest/gtest.h>

#include "core/files/text.hpp"

namespace vesk::desktop::bots {
namespace {

struct Line {
  bool error;
  std::string name;
  std::string text;
  bool image;
};

// Feeds the lines, given oldest first, newest first as the chat does.
std::string transcript_of(const std::vector<Line>& lines) {
  TranscriptBuilder builder;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!builder.add_older(it->error, it->name, it->text, it->image)) break;
  }
  return builder.text();
}

TEST(TurnTranscript, WritesEntriesOldestFirstWithoutErrors) {
  EXPECT_EQ(transcript_of({{false, "Pessoa", "hi", false},
                           {true, "Ana", "engine failed", false},
                           {false, "Ana", "look", true},
                           {false, "Pessoa", "thanks", false}}),
            "Pessoa: hi\n\nAna: look\n[Imagem anexada antes; os pixels não fazem parte deste "
            "turno.]\n\nPessoa: thanks");
  EXPECT_EQ(transcript_of({{true, "Ana", "x", false}}), "");
}

TEST(TurnTranscript, KeepsTheNewestWithinTheLimit) {
  const std::string seven(7'000, 'a');
  EXPECT_EQ(transcript_of({{false, "Pessoa", "old", false},
                           {false, "Pessoa", seven, false},
                           {false, "Ana", seven, false}}),
            "Ana: " + seven);
  // Exactly at the limit the entry is taken; characters are counted, not bytes.
  const std::string fits(kTranscriptCharacters - 3, 'b');
  EXPECT_EQ(transcript_of({{false, "Pessoa", "gone", false}, {false, "A", fits, false}}),
            "A: " + fits);
  // "Ana: " and "Pessoa: ééé" take 16 characters but 19 bytes.
  const std::string rest(kTranscriptCharacters - 16, 'x');
  EXPECT_EQ(transcript_of({{false, "Pessoa", "ééé", false}, {false, "Ana", rest, false}}),
            "Pessoa: ééé\n\nAna: " + rest);
}

TEST(TurnTranscript, AnOverLongNewestEntryIsCutNotDropped) {
  const std::string text = transcript_of(
      {{false, "Pessoa", "old", false}, {false, "Ana", std::string(20'000, 'z'), false}});
  EXPECT_EQ(core::files::scalar_count(text), kTranscriptCharacters);
  EXPECT_TRUE(text.starts_with("Ana: zzz"));
  EXPECT_TRUE(text.ends_with("z…"));
}

TEST(TurnTranscript, PromptAndLabels) {
  EXPECT_EQ(earlier_conversation_prompt("", "hello"), "hello");
  EXPECT_EQ(earlier_conversation_prompt("Pessoa: a", "hello"),
            "Conversa até agora, da mais antiga para a mais nova:\nPessoa: a\n\nÚltima mensagem "
            "da pessoa, a que você responde:\nhello");
  EXPECT_EQ(speaker_label(true, "Ana"), "Pessoa");
  EXPECT_EQ(speaker_label(false, "Ana"), "Ana");
  const std::vector<ChannelMemberName> members{{"ana", "Ana"}};
  const std::string ana = "ana", gone = "bob";
  EXPECT_EQ(channel_speaker_label(false, &ana, members), "Ana");
  EXPECT_EQ(channel_speaker_label(false, &gone, members), "Bot");
  EXPECT_EQ(channel_speaker_label(false, nullptr, members), "Bot");
  EXPECT_EQ(channel_speaker_label(true, &ana, members), "Pessoa");
}

}  // namespace
}  // namespace vesk::desktop::bots
