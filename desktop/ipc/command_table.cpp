#include "desktop/ipc/command_table.hpp"

#include <algorithm>

#include "desktop/ipc/bot_home_failure.hpp"

namespace vesk::desktop::ipc {

std::string camel_case(std::string_view snake) {
  std::string camel;
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = !camel.empty();
      continue;
    }
    camel += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return camel;
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         ", but the call used a bytes payload";
}

std::string state_not_managed_text(std::string_view field, std::string_view command) {
  return "state not managed for field `" + std::string(field) + "` on command `" +
         std::string(command) + "`. Register the state at start-up before the command is used.";
}

std::optional<uint32_t> channel_id(std::string_view reference) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!reference.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = reference.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint64_t id = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<uint64_t>(c - '0');
  }
  if (id > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(id);
}

const json::Value* find_argument(const json::Value& args, std::string_view key) {
  return args.get(key);
}

namespace detail {

Reply reject_with_ipc_error(const AppError& error) {
  return Reply{false, ipc_error_to_rejection(to_ipc_error(error))};
}

std::optional<Reply> reject_with_error(const std::exception& error, ErrorForm form) {
  const auto* app_error = dynamic_cast<const AppError*>(&error);
  if (form == ErrorForm::IpcError) {
    if (app_error != nullptr) return reject_with_ipc_error(*app_error);
    if (auto failure = core::core_failure_of(error)) {
      return Reply{false, ipc_error_to_rejection(to_ipc_error(*failure))};
    }
  } else if (form == ErrorForm::Text) {
    if (app_error != nullptr || dynamic_cast<const TextError*>(&error) != nullptr) {
      return Reply{false, json::Value(error_message(error))};
    }
    if (auto failure = core::core_failure_of(error)) {
      return Reply{false, json::Value(std::move(failure->message))};
    }
  } else if (form == ErrorForm::BotHomeFailure) {
    if (const auto* home = dynamic_cast<const BotHomeError*>(&error)) {
      return Reply{false, json::to_value(home->failure())};
    }
  }
  return std::nullopt;
}

}  // namespace detail

const KnownCommand* CommandTable::expect_known(std::string_view name) {
  const KnownCommand* known = find_known_command(name);
  if (known == nullptr) throw std::logic_error("unknown command " + std::string(name));
  return known;
}

void CommandTable::insert(CommandEntry entry) {
  const std::string_view name = entry.known->name;
  if (find(name) != nullptr) {
    throw std::logic_error("command " + std::string(name) + " is registered twice");
  }
  std::string keys;
  for (const auto& argument : entry.arguments) {
    if (!keys.empty()) keys += ' ';
    keys += argument.key;
  }
  if (keys != entry.known->argument_keys) {
    throw std::logic_error("command " + std::string(name) + " takes the arguments \"" + keys +
                           "\" instead of \"" + std::string(entry.known->argument_keys) + "\"");
  }
  owned_.push_back(std::make_unique<CommandEntry>(std::move(entry)));
  by_length_[name.size()].push_back(owned_.back().get());
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
  for (const CommandEntry* entry : by_length_[name.size()]) {
    if (entry->known->name == name) return entry;
  }
  return nullptr;
}

std::vector<const CommandEntry*> CommandTable::entries() const {
  std::vector<const CommandEntry*> in_order;
  for (const auto& known : known_commands()) {
    if (const CommandEntry* entry = find(known.name)) in_order.push_back(entry);
  }
  return in_order;
}

}  // namespace vesk::desktop::ipc
