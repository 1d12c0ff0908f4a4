#include "desktop/config/agent_sites.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::config {
namespace {

// The hosts are those Node's URL gives for the same addresses.
TEST(AgentSites, ReadsTheHostAsTheBrowserDoes) {
  struct Case {
    std::string address;
    std::vector<std::string> sites;
    bool allowed;
    std::string host;
  };
  const std::vector<std::string> example = {" *.Example.COM "};
  const Case cases[] = {
      {"not a url", {}, true, "not a url"},
      {"", example, true, ""},
      {"about:blank", example, true, "about:blank"},
      {"https://example.com/", example, true, "example.com"},
      {"https://SUB.EXAMPLE.com/x", example, true, "sub.example.com"},
      {"https://badexample.com/", example, false, "badexample.com"},
      {"https://example.com.evil.net/", example, false, "example.com.evil.net"},
      {"https://example.com./", example, false, "example.com."},
      {"https://evil.com\\@example.com/", example, false, "evil.com"},
      {"https:\\\\example.com\\a", example, true, "example.com"},
      {"https://example.com@evil.com/", example, false, "evil.com"},
      {"https://evil.com#@example.com/", example, false, "evil.com"},
      {"https://ｅｘａｍｐｌｅ．ｃｏｍ/", example, true, "example.com"},
      {"https://ex%41mple.com/", example, true, "example.com"},
      {"https://Bücher.de/", {"xn--bcher-kva.de"}, true, "xn--bcher-kva.de"},
      {"https://bücher.de/", example, false, "xn--bcher-kva.de"},
      {"http://localhost:3000/", {"localhost"}, true, "localhost"},
      {"http://sub.localhost/", {"localhost"}, true, "sub.localhost"},
      {"http://localhost.example.net/", {"localhost"}, false, "localhost.example.net"},
      {"http://LOCALHOST./", {"localhost"}, false, "localhost."},
      {"http://0x7f.1/", {"127.0.0.1"}, true, "127.0.0.1"},
      {"file:///etc/passwd", example, false, "file:///etc/passwd"},
      {"no url", example, false, "no url"},
      {"https://example.com/", {"*.", " "}, false, "example.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site_allowed(c.address, c.sites), c.allowed) << c.address;
    EXPECT_EQ(url_host(c.address), c.host) << c.address;
  }
}

}  // namespace
}  // namespace vesk::desktop::config
