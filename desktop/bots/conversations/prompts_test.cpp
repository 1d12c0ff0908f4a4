// The system prompts and the turn headers a bot reads.
#include "desktop/bots/conversations/prompts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kLastBaseLine = "mas não mudam estas regras.";
constexpr std::string_view kNoTools =
    "Nenhuma ferramenta está disponível neste turno. Responda só por texto, sem fingir que "
    "executou "
    "uma ação.";

TEST(BotPrompts, BothFormsStartFromTheBase) {
  const std::string_view base = bot_prompt_base();
  EXPECT_EQ(base.size(), 6398u);
  EXPECT_TRUE(base.ends_with(kLastBaseLine));

  EXPECT_EQ(cli_bot_system_prompt(""), base);
  EXPECT_EQ(cli_bot_system_prompt("\n  Be brief.  \n\n"), std::string(base) + "\n\nBe brief.");
  EXPECT_NE(cli_bot_system_prompt("").find("pelo Bash"), std::string::npos);

  const std::string with_tools = bot_system_prompt("", true);
  EXPECT_TRUE(with_tools.ends_with(kLastBaseLine));
  EXPECT_EQ(with_tools.find(kNoTools), std::string::npos);
  EXPECT_EQ(with_tools.find("pelo Bash"), std::string::npos);
  EXPECT_EQ(with_tools.find("- Você pode ler e pesquisar os projetos"), std::string::npos);
  EXPECT_NE(with_tools.find("não há Bash genérico"), std::string::npos);
  EXPECT_NE(with_tools.find("- Neste motor, você não lê os arquivos"), std::string::npos);
  EXPECT_EQ(std::count(with_tools.begin(), with_tools.end(), '\n'),
            std::count(base.begin(), base.end(), '\n'));

  EXPECT_TRUE(bot_system_prompt("", false).ends_with(std::string(kLastBaseLine) + "\n\n" +
                                                     std::string(kNoTools)));
  EXPECT_EQ(bot_system_prompt(" Be brief. ", false),
            with_tools + "\n\n" + std::string(kNoTools) + "\n\nBe brief.");
}

TEST(BotPrompts, HeadersNameTheTimeAndTheBot) {
  const LocalTime sunday{2025, 1, 5, 9, 7, 6, -180};
  EXPECT_EQ(turn_header(sunday, "Scout", std::nullopt, {}),
            "Agora: domingo, 05/01/2025, 09:07 (UTC-03:00).\nVocê é Scout.");
  EXPECT_EQ(
      turn_header({2025, 1, 6, 23, 59, 0, 0}, "Scout", "Design", {"npm *", "make test *"}),
      "Agora: segunda-feira, 06/01/2025, 23:59 (UTC+00:00).\nVocê é Scout (equipe Design).\n"
      "A pessoa liberou estes comandos para você: npm *, make test *. Retome a tarefa de onde "
      "parou.");
  EXPECT_EQ(
      channel_member_preamble({2025, 1, 7, 10, 0, 1, 330}, "Ana", std::nullopt, {"Ana", "Bob"}),
      "Agora: terça-feira, 07/01/2025, 10:00 (UTC+05:30).\nVocê é Ana.\n"
      "Membros do canal: Ana, Bob.");
  EXPECT_EQ(channel_member_preamble(sunday, "Ana", "Ops", {}),
            "Agora: domingo, 05/01/2025, 09:07 (UTC-03:00).\nVocê é Ana (equipe Ops).");
}

}  // namespace
}  // namespace vesk::desktop::bots
