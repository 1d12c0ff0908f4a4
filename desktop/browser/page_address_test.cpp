#include "desktop/browser/page_address.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::browser {
namespace {

TEST(NormalizeAddress, AddsASchemeAndReadsTheUrlAsTheBrowserDoes) {
  struct Case {
    std::string text;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"  example.com  ", "https://example.com/"},
      {"localhost:3000", "http://localhost:3000/"},
      {"localhost:5173/app", "http://localhost:5173/app"},
      {"127.0.0.1:8080/x?y", "http://127.0.0.1:8080/x?y"},
      {"[::1]:9000", "http://[::1]:9000/"},
      {"LocalHost:80", std::nullopt},  // only the exact name counts as local
      {"about:blank", "about:blank"},
      {"HTTP://Bücher.de:80/a/../b", "http://xn--bcher-kva.de/b"},
      {"https://example.com\\a\\..\\b", "https://example.com/b"},
      {"user@example.com", "https://user@example.com/"},
      {"example.com.", "https://example.com./"},
      {"http://localhost", "http://localhost/"},
      {"intranet", std::nullopt},
      {"ftp://example.com", std::nullopt},
      {"https://", std::nullopt},
      {"exa mple.com", std::nullopt},
      {"example.com/a\u3000b", std::nullopt},
      {"file:///c:/x", std::nullopt},
      {"javascript://example.com/", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_address(c.text), c.address) << c.text;
}

}  // namespace
}  // namespace vesk::desktop::browser
