#include "desktop/bots/conversations/config_proposal.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "core/url/url.hpp"
#include "desktop/bots/home/skill_staging.hpp"
#include "desktop/bots/home/skills.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/rules.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace op = configuration_change;

constexpr std::string_view kSkillPath = "use the absolute path of an existing skill folder";
constexpr std::string_view kSkillInHome = "a skill cannot come from Vesk's own data folder";
constexpr std::string_view kBadUrl = "use a valid HTTP(S) MCP URL";
constexpr std::string_view kUrlParts = "use an HTTP(S) URL without credentials, query or fragment";
constexpr std::string_view kLauncher =
    "a server cannot be a shell or a launcher, since it would run anything";
constexpr std::string_view kCommandRules =
    "use a command and literal arguments under 4 KB, without variables or credentials";
constexpr std::string_view kNoMcpList = "MCP servers cannot be added from a chat in this build yet";

constexpr size_t kMostPath = 4096;
constexpr size_t kMostUrl = 2048;
constexpr size_t kMostWord = 1024;
constexpr size_t kMostArguments = 20;
constexpr size_t kMostArgumentBytes = 4096;
constexpr size_t kListedFiles = 20;

[[noreturn]] void refuse(std::string_view reason) {
  throw BotError(BotError::Kind::InvalidConfigurationRequest, reason);
}

std::vector<std::string> split_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const std::optional<char32_t> c = core::text::next_code_point(text, pos);
    const bool separator = c && (core::text::is_whitespace(*c) || *c == '&' || *c == '/' ||
                                 *c == ':' || *c == '=' || *c == '?');
    if (separator) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(start, pos - start));
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// The command's last path component, lower-cased, names a shell or a program that runs another.
bool is_shell_or_launcher(std::string_view command) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "sh", "bash", "zsh", "fish", "dash", "ksh",   "csh",   "tcsh",   "sudo",
      "su", "doas", "env", "eval", "exec", "xargs", "nohup", "command"};
  const size_t slash = command.find_last_of("/\\");
  const std::string last = core::files::ascii_lower(
      slash == std::string_view::npos ? command : command.substr(slash + 1));
  return std::find(kNames.begin(), kNames.end(), last) != kNames.end();
}

// The address read by the WHATWG rules, as the MCP client will reach it.
void check_mcp_url(const std::string& url) {
  const std::optional<core::url::Url> parsed = core::url::parse_url(url);
  if (!parsed) refuse(kBadUrl);
  const bool plain = url.size() <= kMostUrl &&
                     (parsed->scheme == "http" || parsed->scheme == "https") &&
                     parsed->username.empty() && parsed->password.empty() && !parsed->query &&
                     !parsed->fragment && !core::text::has_hidden_name_character(url) &&
                     url.find("${") == std::string::npos && !looks_like_secret(url);
  if (!plain) refuse(kUrlParts);
}

void check_mcp_command(const op::AddMcpCommand& change) {
  if (is_shell_or_launcher(change.command)) refuse(kLauncher);
  size_t argument_bytes = 0;
  for (const std::string& arg : change.args) argument_bytes += arg.size();
  if (change.command.size() > kMostWord || change.args.size() > kMostArguments ||
      command_arguments_unsafe(change.command, change.args) ||
      argument_bytes > kMostArgumentBytes) {
    refuse(kCommandRules);
  }
}

// The canonical skill folder, neither inside the program's home folder nor holding it.
void check_skill_path(const std::string& path, const fs::path& bots_root) {
  std::error_code ec;
  const fs::path given(path);
  if (path.size() > kMostPath || !given.is_absolute()) refuse(kSkillPath);
  const fs::path skill = fs::canonical(given, ec);
  if (ec) refuse(kSkillPath);
  const fs::path home = fs::weakly_canonical(bots_root.parent_path(), ec);
  if (ec) refuse(kSkillPath);
  const auto within = [](const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
      if (i == inner.end() || *i != *o) return false;
    }
    return true;
  };
  if (within(skill, home) || within(home, skill)) refuse(kSkillInHome);
}

NewBot requested_bot(const op::CreateBot& change) {
  NewBot bot;
  bot.name = std::string(core::text::trim(change.name));
  bot.instructions = std::string(core::text::trim(change.instructions));
  bot.color = "sky";
  bot.provider = "claude";
  return bot;
}

const McpServerList& mcp_list(const ProposalTargets& targets) {
  if (targets.mcp == nullptr) refuse(kNoMcpList);
  return *targets.mcp;
}

// "N files: a, b, … and K more" for the staged skill.
std::string file_line(const std::vector<std::string>& files) {
  std::string line = std::to_string(files.size()) + " files: ";
  for (size_t i = 0; i < files.size() && i < kListedFiles; ++i) {
    if (i > 0) line += ", ";
    line += files[i];
  }
  if (files.size() > kListedFiles) {
    line += " and " + std::to_string(files.size() - kListedFiles) + " more";
  }
  return line;
}

}  // namespace

bool looks_like_secret(std::string_view text) {
  const std::string lowered = core::files::unicode_lower(text);
  if (lowered.find("bearer ") != std::string::npos) return true;
  static constexpr std::array<std::string_view, 6> kKeywords = {"token",  "secret", "password",
                                                                "passwd", "apikey", "api-key"};
  static constexpr std::array<std::string_view, 8> kKeyStarts = {
      "sk-", "ghp_", "gho_", "github_pat_", "xox", "AKIA", "AIza", "eyJ"};
  const bool assignment = text.find('=') != std::string_view::npos;
  for (const std::string& token : split_tokens(text)) {
    if (token.starts_with('-') || assignment) {
      const std::string lower_token = core::files::unicode_lower(token);
      for (const std::string_view keyword : kKeywords) {
        if (lower_token.find(keyword) != std::string::npos) return true;
      }
    }
    if (token.size() >= 20) {
      for (const std::string_view start : kKeyStarts) {
        if (token.starts_with(start)) return true;
      }
    }
  }
  return false;
}

bool command_arguments_unsafe(std::string_view command, const std::vector<std::string>& args) {
  const auto unsafe = [](std::string_view word) {
    return word.size() > kMostWord || core::files::has_control_character(word) ||
           word.find("${") != std::string_view::npos || looks_like_secret(word);
  };
  return unsafe(command) || std::any_of(args.begin(), args.end(), unsafe);
}

void check_configuration_change(const ConfigurationChange& change, const ProposalTargets& targets,
                                const HeldFolder& bot) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, op::UpdateInstructions>) {
          check_instructions(c.instructions);
        } else if constexpr (std::is_same_v<C, op::AddSkill>) {
          check_skill_path(c.path, targets.bots_root);
        } else if constexpr (std::is_same_v<C, op::AddMcpUrl>) {
          check_mcp_url(c.url);
        } else if constexpr (std::is_same_v<C, op::AddMcpCommand>) {
          check_mcp_command(c);
        } else {
          check_new_bot(requested_bot(c));
        }
      },
      static_cast<const ConfigurationChange::variant&>(change));
  if (const auto server = change_mcp_server(change)) {
    mcp_list(targets).review(bot, server->first, server->second);
  }
}

std::vector<std::string> review_configuration_change(ConfigurationChange& change,
                                                     const ProposalTargets& targets,
                                                     std::string_view bot_id) {
  const HeldFolder bot = open_bot_folder(targets.bots_root, bot_id);
  check_configuration_change(change, targets, bot);
  auto* skill = std::get_if<op::AddSkill>(&change);
  if (skill == nullptr) return change_card_items(change);
  const StagedSkill staged = load_skill_with_scratch(skill->path);
  skill->name = staged.name;
  skill->digest = staged.digest;
  std::vector<std::string> lines = change_card_items(change);
  lines.push_back(file_line(staged.files));
  return lines;
}

std::string apply_configuration_change(const ConfigurationChange& change,
                                       const ProposalTargets& targets, std::string_view bot_id) {
  const HeldFolder bot = open_bot_folder(targets.bots_root, bot_id);
  check_configuration_change(change, targets, bot);
  const std::string note = std::visit(
      [&](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, op::UpdateInstructions>) {
          save_bot_instructions(targets.bots_root, bot_id, c.instructions);
          return "Suas novas instruções foram salvas.";
        } else if constexpr (std::is_same_v<C, op::AddSkill>) {
          install_skill(bot, c.path, c.name, c.digest);
          return "A skill " + c.name + " foi instalada neste bot.";
        } else if constexpr (std::is_same_v<C, op::AddMcpUrl> ||
                             std::is_same_v<C, op::AddMcpCommand>) {
          const auto server = change_mcp_server(change);
          mcp_list(targets).add(bot, server->first, server->second);
          return "O servidor MCP " + c.name + " foi adicionado a este bot.";
        } else {
          if (targets.new_bots == nullptr) throw std::logic_error("no policy for new bots");
          const BotSummary made =
              create_bot_folder(targets.bots_root, requested_bot(c), *targets.new_bots);
          return "O bot " + made.name + " foi criado e está na lista de bots (id: " + made.id +
                 ").";
        }
      },
      static_cast<const ConfigurationChange::variant&>(change));
  return "A pessoa aprovou a configuração. " + note + " Informe o resultado à pessoa.";
}

}  // namespace vesk::desktop::bots
