#include "desktop/bots/conversations/turn_transcript.hpp"

#include "core/files/text.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::bots {

std::string_view speaker_label(bool from_person, std::string_view bot_name) {
  return from_person ? kPersonLabel : bot_name;
}

std::string channel_speaker_label(bool from_person, const std::string* speaker,
                                  const std::vector<ChannelMemberName>& members) {
  if (from_person) return std::string(kPersonLabel);
  if (speaker) {
    for (const ChannelMemberName& member : members) {
      if (member.bot == *speaker) return member.name;
    }
  }
  return "Bot";
}

bool TranscriptBuilder::add_older(bool is_error, std::string_view name, std::string_view text,
                                  bool has_image) {
  if (full_) return false;
  if (is_error) return true;
  std::string entry;
  entry.reserve(name.size() + 2 + text.size() + (has_image ? kTranscriptImageNote.size() : 0));
  entry.append(name).append(": ").append(text);
  if (has_image) entry.append(kTranscriptImageNote);
  const size_t count = core::files::scalar_count(entry);
  if (characters_ + count > kTranscriptCharacters) {
    full_ = true;
    // The newest entry alone is too long: its beginning is kept rather than nothing at all.
    if (newest_first_.empty()) {
      newest_first_.push_back(core::text::cut_chars(entry, kTranscriptCharacters - 1));
    }
    return false;
  }
  characters_ += count;
  newest_first_.push_back(std::move(entry));
  return true;
}

std::string TranscriptBuilder::text() const {
  std::string out;
  for (auto it = newest_first_.rbegin(); it != newest_first_.rend(); ++it) {
    if (!out.empty()) out += "\n\n";
    out += *it;
  }
  return out;
}

std::string earlier_conversation_prompt(std::string_view transcript, std::string_view person_text) {
  if (transcript.empty()) return std::string(person_text);
  std::string out = "Conversa até agora, da mais antiga para a mais nova:\n";
  out.append(transcript).append("\n\nÚltima mensagem da pessoa, a que você responde:\n");
  out.append(person_text);
  return out;
}

}  // namespace vesk::desktop::bots
