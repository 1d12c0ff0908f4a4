#include "core/url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "core/json/json.hpp"

namespace vesk::core::url {
namespace {

// Names libidn2 refuses by the stricter IDNA2008 rules (symbols such as emoji; a hyphen at the
// edge of a non-ASCII label) where browsers take them: refused here, never read otherwise.
const std::set<std::string> kStricterThanNode = {"http://💩.la/", "http://xn--ls8h.la/",
                                                 "http://ü-.com/"};

// Each line of the table: an input and how Node's URL read it (href and hostname, or null for
// no URL). Made once by testdata/make_node_urls.mjs.
TEST(ParseUrl, ReadsEveryInputAsNodesUrlDoes) {
  std::ifstream file(VESK_URL_GOLDENS);
  ASSERT_TRUE(file) << VESK_URL_GOLDENS;
  std::string line;
  int count = 0;
  while (std::getline(file, line)) {
    const json::Value row = json::parse(line);
    const std::string input = row.get("input")->as_string();
    const json::Value& href = *row.get("href");
    const auto url = parse_url(input);
    ++count;
    if (href.is_null() || kStricterThanNode.contains(input)) {
      EXPECT_FALSE(url) << input << " read as " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << input << " not read; Node: " << href.as_string();
      continue;
    }
    EXPECT_EQ(url->href(), href.as_string()) << input;
    EXPECT_EQ(url->hostname(), row.get("hostname")->as_string()) << input;
  }
  EXPECT_GT(count, 100);
}

TEST(ParseUrl, KeepsTheParts) {
  const auto url = parse_url("HTTP://u:p@Example.COM:8080/a/./b/../c?q=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_TRUE(is_special_scheme("wss"));
  EXPECT_FALSE(is_special_scheme("about"));
  const auto blank = parse_url("about:blank");
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->host);
  EXPECT_TRUE(blank->opaque_path);
}

}  // namespace
}  // namespace vesk::core::url
