// The model catalog's JSON forms as the picker reads them.
#include "desktop/bots/registry/model_catalog.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::bots {
namespace {

TEST(ModelCatalog, WritesEveryFieldWithNullsAndTheStateNames) {
  struct Case {
    BotModelCatalog catalog;
    const char* json;
  };
  const Case cases[] = {
      {unsupported_model_catalog(),
       R"({"models":[],"state":"unsupported","detail":"This bot provider is not available in Vesk."})"},
      {ready_model_catalog({{"m1", "Model One", std::nullopt}, {"m2", "Two", "Fast"}}),
       R"({"models":[{"id":"m1","name":"Model One","description":null},)"
       R"({"id":"m2","name":"Two","description":"Fast"}],"state":"ready","detail":null})"},
      {empty_model_catalog(ModelCatalogState::Disabled, std::string(kChatGptDisabledDetail)),
       R"({"models":[],"state":"disabled","detail":"Turn on ChatGPT plan usage in Settings → Bots & accounts."})"},
      {empty_model_catalog(ModelCatalogState::SignedOut, "Sign in."),
       R"({"models":[],"state":"signedOut","detail":"Sign in."})"},
      // A failure is never ready.
      {empty_model_catalog(ModelCatalogState::Ready, "boom"),
       R"({"models":[],"state":"unavailable","detail":"boom"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::json::to_string(c.catalog), c.json);
    EXPECT_EQ(core::json::from_str<BotModelCatalog>(c.json), c.catalog) << c.json;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
