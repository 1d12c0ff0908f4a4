#include "desktop/bots/engines/chatgpt_commands.hpp"

#include <exception>
#include <memory>
#include <thread>

#include "desktop/bots/engines/chatgpt_login.hpp"
#include "desktop/bots/registry/events.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/links/system_opener.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_chatgpt_auth_commands(ipc::CommandTable& table) {
  table.add("bots_chatgpt_status", {"login"}, "",
            [](State<ChatGptLogin> login) { return login->status(); });
  table.add("bots_chatgpt_sign_in", {"login"},
            " Opens the browser and returns at once. The outcome comes later as an event.",
            [](State<ChatGptLogin> login) { return login->start_sign_in(); });
  table.add("bots_chatgpt_sign_out", {"login"}, "",
            [](State<ChatGptLogin> login) { return login->sign_out(); });
}

void start_chatgpt_login(ipc::AppHandle& app, const std::filesystem::path& home) {
  ChatGptLoginSettings settings;
  settings.credentials_path = chatgpt_credentials_path(bots_root_of(home).path);
  settings.sealer = app.states().get<core::secrets::Sealer>();
  settings.services = chatgpt_services_from_environment();
  settings.notify = [&app](const ChatGptStatus& status) {
    try {
      ipc::emit(app, ChatGptAuthChanged{status});
    } catch (const std::exception&) {
      // At shutdown the registry may be gone already.
    }
  };
  settings.open_browser = [](const std::string& url) {
    std::thread([url] {
      try {
        links::open_with_system(url);
      } catch (const std::exception&) {
        log::error(kChatGptLogTarget, "could not open the browser for the ChatGPT sign-in");
      }
    }).detach();
  };
  app.states().manage(std::make_shared<ChatGptLogin>(std::move(settings)));
}

}  // namespace vesk::desktop::bots
