#include "desktop/shell/app_context.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "desktop/shell/app_configuration.hpp"
#include "desktop/shell/assets.hpp"
#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {
namespace {

[[noreturn]] void broken(const std::string& what) {
  throw ShellError(ShellErrorKind::BrokenBuild, "the application context failed during creation: " + what);
}

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "MAJOR.MINOR.PATCH", each a run of digits.
bool version_text(std::string_view text) {
  const size_t first = text.find('.');
  const size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  return second != std::string_view::npos && digits(text.substr(0, first)) &&
         digits(text.substr(first + 1, second - first - 1)) && digits(text.substr(second + 1));
}

bool base64_key(std::string_view key) {
  constexpr size_t kKeyLength = 152;
  if (key.size() != kKeyLength) return false;
  const size_t padding = key.size() - key.find_last_not_of('=') - 1;
  return padding <= 2 && std::all_of(key.begin(), key.end() - static_cast<std::ptrdiff_t>(padding), [](unsigned char c) {
           return std::isalnum(c) || c == '+' || c == '/';
         });
}

}  // namespace

AppContext create_app_context() {
  std::shared_ptr<const ConfigurationDocument> document;
  try {
    document = std::make_shared<const ConfigurationDocument>(json::from_str<ConfigurationDocument>(configuration_text()));
  } catch (const json::Error& error) {
    broken(std::string("the configuration does not parse: ") + error.message());
  }
  if (!version_text(document->version)) broken("the version \"" + document->version + "\" is not MAJOR.MINOR.PATCH");
  if (!document->build.dev_url.starts_with("http://127.0.0.1:")) {
    broken("the development address \"" + document->build.dev_url + "\" is not on the loopback address");
  }
  const std::string& key = document->plugins.updater.pubkey;
  if (!key.empty() && !base64_key(key)) broken("the updater's public key is not 152 characters of Base64");
  return AppContext{document, embedded_assets()};
}

}  // namespace vesk::desktop::shell
