#include "desktop/bots/engines/chatgpt_credentials.hpp"

#include <system_error>

#include "core/fs/private_folder.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {
namespace {

// Applies `change` to each token of each session, with the token's key name.
template <class Change>
void each_token(Credentials& credentials, Change change) {
  const auto tokens = [&](Session& session) {
    change("idToken", session.id_token);
    change("accessToken", session.access_token);
    change("refreshToken", session.refresh_token);
  };
  if (credentials.session) tokens(*credentials.session);
  if (credentials.pending_refresh) tokens(credentials.pending_refresh->session);
}

}  // namespace

std::filesystem::path chatgpt_credentials_path(const std::filesystem::path& bots_root) {
  return bots_root / "chatgpt.json";
}

bool valid_client_id(std::string_view client_id) {
  if (client_id.empty() || client_id.size() > 200 || client_id == kPlaceholderClientId) {
    return false;
  }
  for (const char c : client_id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::optional<Identity> expected_identity(const Credentials& credentials) {
  if (credentials.account) return credentials.account;
  if (credentials.session)
    return Identity{credentials.session->subject, credentials.session->email};
  return std::nullopt;
}

std::optional<Credentials> load_chatgpt_credentials(const std::filesystem::path& path,
                                                    const core::secrets::Sealer& sealer) {
  try {
    const HeldFolder folder = open_held_root(path.parent_path());
    const std::string text = read_text_no_follow(folder, path.filename().string(), kWholeFile);
    Credentials credentials = core::json::from_str<Credentials>(text);
    each_token(credentials, [&](std::string_view field, std::string& token) {
      token = sealer.open(field, token);
    });
    return credentials;
  } catch (const NoFollowError&) {
  } catch (const std::system_error&) {
  } catch (const core::json::Error&) {
  } catch (const core::secrets::SecretsError&) {
  }
  return std::nullopt;
}

void save_chatgpt_credentials(const std::filesystem::path& path,
                              const core::secrets::Sealer& sealer, const Credentials& credentials) {
  Credentials sealed = credentials;
  each_token(sealed, [&](std::string_view field, std::string& token) {
    token = sealer.seal(field, token);
  });
  // A failure says the system's message alone; a refusal of the no-follow layer that no system
  // call made keeps that layer's text.
  try {
    core::fs::create_private_folders(path.parent_path());
    const HeldFolder folder = open_held_root(path.parent_path());
    replace_file_no_follow(folder, path.filename().string(), core::json::to_string(sealed));
  } catch (const NoFollowError& e) {
    if (e.code() != 0) throw std::system_error(e.code(), std::generic_category());
    throw std::system_error(std::make_error_code(std::errc::io_error), e.message());
  } catch (const std::system_error& e) {
    throw std::system_error(e.code());
  }
}

void forget_chatgpt_session(Credentials& credentials) {
  credentials.account = expected_identity(credentials);
  credentials.session.reset();
  credentials.pending_refresh.reset();
}

}  // namespace vesk::desktop::bots
