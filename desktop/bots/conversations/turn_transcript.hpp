// The plain-text transcript of a conversation that a bot reads inside its turn's prompt. Entries
// are taken from the newest message back, so a caller feeds messages newest first and stops
// reading its store as soon as the transcript is full: the newest messages are always kept, the
// oldest dropped first. Error messages (replies that did not come) never go into a transcript.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::desktop::bots {

// Characters (Unicode scalar values) of entries a transcript holds; the joints are not counted.
inline constexpr size_t kTranscriptCharacters = 12'000;
// Written after the text of a message that carried a picture: the picture itself never goes into
// a later turn.
inline constexpr std::string_view kTranscriptImageNote =
    "\n[Imagem anexada antes; os pixels não fazem parte deste turno.]";
inline constexpr std::string_view kPersonLabel = "Pessoa";

// The name a direct conversation's transcript gives a message: "Pessoa" for the person's, the
// bot's name for the bot's and for an error message.
std::string_view speaker_label(bool from_person, std::string_view bot_name);

// A channel member as its transcript names it.
struct ChannelMemberName {
  std::string bot;
  std::string name;
};
// The name a channel's transcript gives a message: "Pessoa" for the person's; for a bot's, the
// name of the member whose id is its speaker, "Bot" without a speaker or such a member.
std::string channel_speaker_label(bool from_person, const std::string* speaker,
                                  const std::vector<ChannelMemberName>& members);

class TranscriptBuilder {
 public:
  // Offers the entry of the next older message. An error message is passed over (true). An entry
  // that would take the transcript past its limit is left out and ends it (false: offer no more);
  // when it is the newest, it is cut to the limit with "…" instead, and ends it.
  bool add_older(bool is_error, std::string_view name, std::string_view text, bool has_image);
  bool full() const { return full_; }
  // The taken entries, oldest first, joined by a blank line.
  std::string text() const;

 private:
  std::vector<std::string> newest_first_;
  size_t characters_ = 0;
  bool full_ = false;
};

// The direct chat's prompt for a turn: the person's text alone when the transcript is empty, else
// the transcript under its heading and the person's text under its own.
std::string earlier_conversation_prompt(std::string_view transcript, std::string_view person_text);

}  // namespace vesk::desktop::bots
