#include "desktop/shell/app_context.hpp"

#include <gtest/gtest.h>

#include "desktop/shell/app_configuration.hpp"
#include "desktop/shell/assets.hpp"

namespace vesk::desktop::shell {
namespace {

const json::Value& at(const json::Value& value, std::initializer_list<std::string_view> path) {
  const json::Value* here = &value;
  for (std::string_view key : path) {
    here = here->get(key);
    if (!here) throw std::runtime_error("no member " + std::string(key));
  }
  return *here;
}

TEST(AppContext, HoldsTheDocumentWhoseTextOutsideReadersUse) {
  const AppContext context = create_app_context();
  ASSERT_TRUE(context.configuration);
  EXPECT_EQ(context.assets.data(), embedded_assets().data());
  const ConfigurationDocument& doc = *context.configuration;
  EXPECT_EQ(doc.version, kVersion);
  ASSERT_EQ(doc.app.windows.size(), 1u);
  EXPECT_EQ(doc.app.windows[0].label, "main");
  EXPECT_FALSE(doc.app.security.csp.has_value());
  ASSERT_EQ(doc.plugins.updater.endpoints.size(), 1u);
  EXPECT_TRUE(doc.plugins.updater.endpoints[0].ends_with("/api/update/{{target}}/{{arch}}/{{current_version}}?channel=stable"));

  // The text keeps the document's own member names.
  const json::Value text = json::parse(configuration_text());
  EXPECT_EQ(at(text, {"productName"}).as_string(), "Vesk");
  EXPECT_EQ(at(text, {"plugins", "updater", "pubkey"}).as_string(), doc.plugins.updater.pubkey);
  EXPECT_EQ(at(text, {"plugins", "updater", "windows", "installMode"}).as_string(), "passive");
  EXPECT_TRUE(at(text, {"bundle", "createUpdaterArtifacts"}).as_bool());
  EXPECT_TRUE(at(text, {"app", "security", "csp"}).is_null());
  EXPECT_EQ(at(text, {"app", "windows"}).as_array()[0].get("minWidth")->number_as_f64(), 900);
}

}  // namespace
}  // namespace vesk::desktop::shell
