#include "desktop/bots/registry/cli.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "core/error/whole_text.hpp"
#include "core/fs/home_folder.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/new_bot_policy.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/bots/registry/rules.hpp"

namespace vesk::desktop::bots {
namespace {

bool put(FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

int usage_error(std::string_view message) {
  put(stderr, std::string(message) + "\n" + std::string(kBotUsage));
  return 2;
}

// The usage error's message, or none with the bytes read (at most the limit plus one).
struct Instructions {
  std::optional<std::string> error;
  std::string bytes;
};

Instructions read_instructions(const std::string& source) {
  int fd = STDIN_FILENO;
  if (source != "-") {
    fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {"Could not open instructions: " + std::string(std::strerror(errno)), {}};
  }
  Instructions out;
  char buffer[8192];
  while (out.bytes.size() <= kInstructionsByteLimit) {
    const size_t want = std::min(sizeof buffer, kInstructionsByteLimit + 1 - out.bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = "Could not read instructions: " + std::string(std::strerror(errno));
      break;
    }
    if (n == 0) break;
    out.bytes.append(buffer, static_cast<size_t>(n));
  }
  if (fd != STDIN_FILENO) ::close(fd);
  if (out.error) return out;
  if (out.bytes.size() > kInstructionsByteLimit) {
    out.error = "Instructions must be no larger than 32,000 bytes.";
  } else if (!core::fs::is_valid_utf8(out.bytes)) {
    out.error = "Instructions must be UTF-8.";
  }
  return out;
}

int create(std::span<const std::string> words) {
  static constexpr std::string_view kOptions[] = {"--name", "--instructions", "--provider",
                                                  "--model"};
  std::map<std::string, std::string, std::less<>> given;
  for (size_t i = 0; i < words.size(); i += 2) {
    const std::string& word = words[i];
    if (std::find(std::begin(kOptions), std::end(kOptions), word) == std::end(kOptions)) {
      return usage_error("Unknown option: " + word);
    }
    if (given.count(word) > 0) return usage_error("Duplicate option: " + word);
    if (i + 1 >= words.size() || words[i + 1].starts_with("--")) {
      return usage_error("Missing value for " + word);
    }
    given.emplace(word, words[i + 1]);
  }
  if (given.count("--name") == 0) return usage_error("Pass --name.");
  if (given.count("--instructions") == 0) return usage_error("Pass --instructions FILE or -.");
  const auto provider = given.find("--provider");
  const std::string provider_name = provider == given.end() ? "claude" : provider->second;
  if (provider_name != "claude" && provider_name != "chatgpt") {
    return usage_error("Choose claude or chatgpt as the provider.");
  }
  Instructions instructions = read_instructions(given.at("--instructions"));
  if (instructions.error) return usage_error(*instructions.error);

  const auto model = given.find("--model");
  const NewBot request{given.at("--name"),
                       "sky",
                       provider_name,
                       model == given.end() ? std::nullopt : std::optional(model->second),
                       std::move(instructions.bytes),
                       std::nullopt};
  BotSummary summary;
  try {
    const std::optional<std::filesystem::path> home = core::fs::program_home_folder();
    if (!home)
      throw std::runtime_error("Could not find the Vesk home folder. Set VESK_HOME and try again.");
    const std::filesystem::path root = bots_root_of(*home).path;
    ExecutionPolicyOfNewBots policy(root);
    summary = create_bot_folder(root, request, policy);
  } catch (const std::exception& e) {
    put(stderr, "Could not create bot: " + core::error_message(e) + "\n");
    return 1;
  }
  if (!put(stdout, core::json::to_string(summary) + "\n")) {
    put(stderr, "Bot " + summary.id +
                    " was created, but its output failed: " + std::strerror(errno) + "\n");
    return 1;
  }
  return 0;
}

bool is_help(std::span<const std::string> rest) {
  if (rest.empty()) return true;
  if (rest.size() == 1) return rest[0] == "-h" || rest[0] == "help" || rest[0] == "--help";
  return rest.size() == 2 && rest[0] == "create" && (rest[1] == "-h" || rest[1] == "--help");
}

}  // namespace

std::optional<int> bot_cli(std::span<const std::string> args) {
  if (args.empty() || args[0] != "bot") return std::nullopt;
  const std::span<const std::string> rest = args.subspan(1);
  if (is_help(rest)) return put(stdout, kBotUsage) ? 0 : 1;
  if (rest[0] != "create") return usage_error("Unknown bot subcommand.");
  return create(rest.subspan(1));
}

}  // namespace vesk::desktop::bots
