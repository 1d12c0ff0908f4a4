#include "desktop/shell/assets.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

#include "desktop/shell/brotli.hpp"
#include "desktop/shell/error.hpp"
#include "desktop/shell/script_hash.hpp"

namespace vesk::desktop::shell {
namespace {

const std::string kPage = "<!doctype html><html><head><title>Vesk</title></head><body></body></html>";

struct Fixture {
  std::vector<std::string> compressed;
  std::vector<EmbeddedAsset> table;
  Fixture(std::vector<std::pair<std::string_view, std::string>> files) {
    compressed.reserve(files.size());
    for (auto& [key, bytes] : files) {
      compressed.push_back(brotli_compress(bytes, 5));
      table.push_back({key, reinterpret_cast<const uint8_t*>(compressed.back().data()), compressed.back().size()});
    }
  }
};

TEST(Assets, LooksUpWithFallbacksAndTypesTheAnswer) {
  Fixture f({{"/index.html", kPage},
             {"/assets/index-AbC_12-z.js", "export const x = 1;\n"},
             {"/assets/index-Zz9xYy0A.css", "body{}"},
             {"/assets/geist-latin-ABCDEFGH.woff2", std::string("wOF2\0\1", 6)},
             {"/docs/index.html", "<html>docs</html>"},
             {"/logo.svg", "<svg/>"},
             {"/data.json", "{}"}});
  AssetTable assets(f.table);
  struct Case {
    std::string_view path;
    std::string_view key;
    std::string_view type;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/settings", "/index.html", "text/html"},
      {"/assets/missing-00000000.js", "/index.html", "text/html"},
      {"/assets/index-AbC_12-z.js", "/assets/index-AbC_12-z.js", "text/javascript"},
      {"/assets/index-AbC_12-z.js/", "/assets/index-AbC_12-z.js", "text/javascript"},
      {"/assets/index-Zz9xYy0A.css", "/assets/index-Zz9xYy0A.css", "text/css"},
      {"/assets/geist-latin-ABCDEFGH.woff2", "/assets/geist-latin-ABCDEFGH.woff2", "application/font-woff"},
      {"/assets/%69ndex-AbC_12-z.js", "/assets/index-AbC_12-z.js", "text/javascript"},
      {"/logo.svg", "/logo.svg", "image/svg+xml"},
      {"/data.json", "/data.json", "application/json"},
  };
  for (const Case& c : cases) {
    ServedAsset served = assets.serve(c.path);
    EXPECT_EQ(served.key, c.key) << c.path;
    EXPECT_EQ(served.content_type, c.type) << c.path;
  }
  EXPECT_EQ(assets.serve("/").bytes, kPage);
}

TEST(Assets, DecodesPercentEscapesAsUtf8WithReplacement) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/%C3%A9"), "/\xC3\xA9");
  EXPECT_EQ(percent_decode("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

TEST(Assets, WithoutThePageTheRequestFails) {
  Fixture f(std::vector<std::pair<std::string_view, std::string>>{{"/assets/a-00000000.js", "1"}});
  try {
    AssetTable(f.table).serve("/nothing");
    FAIL();
  } catch (const ShellError& error) {
    EXPECT_EQ(error.kind(), ShellErrorKind::AssetNotFound);
    EXPECT_STREQ(error.what(), "asset not found: nothing");
  }
}

TEST(Assets, TheEmbeddedFrontEndHasItsPageAndNoInlineScript) {
  AssetTable assets(embedded_assets());
  ServedAsset page = assets.serve("/");
  EXPECT_NE(page.bytes.find("<title>Vesk</title>"), std::string::npos);
  EXPECT_NE(page.bytes.find("<html lang=\"en\" class=\"dark\">"), std::string::npos);
  // Every script of the page names its file; every referenced file is in the table.
  std::regex script("<script\\b([^>]*)>");
  for (auto it = std::sregex_iterator(page.bytes.begin(), page.bytes.end(), script); it != std::sregex_iterator(); ++it) {
    EXPECT_NE((*it)[1].str().find("src=\""), std::string::npos) << it->str();
  }
  std::regex reference("(?:src|href)=\"(/assets/[^\"]+)\"");
  int references = 0;
  for (auto it = std::sregex_iterator(page.bytes.begin(), page.bytes.end(), reference); it != std::sregex_iterator(); ++it) {
    std::string key = (*it)[1].str();
    EXPECT_TRUE(std::regex_match(key, std::regex("/assets/[^/]+-[A-Za-z0-9_-]{8}\\.(js|css|woff2?)"))) << key;
    EXPECT_EQ(assets.serve(key).key, key);
    ++references;
  }
  EXPECT_GE(references, 2);
}

TEST(Assets, EveryEmbeddedScriptHasItsHashListed) {
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  AssetTable assets(embedded_assets());
  std::multiset<std::string> served;
  for (const EmbeddedAsset& asset : embedded_assets()) {
    if (!asset.key.ends_with(".js")) continue;
    ServedAsset script = assets.serve(asset.key);
    EXPECT_EQ(script.key, asset.key);
    served.insert(script_hash(script.bytes));
  }
  const std::multiset<std::string> listed(script_hashes().begin(), script_hashes().end());
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(listed, served);
  for (const std::string& hash : listed) EXPECT_EQ(hash.size(), 53u) << hash;
}

}  // namespace
}  // namespace vesk::desktop::shell
