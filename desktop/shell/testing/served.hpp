// The loopback server of the shell's tests: started on the embedded assets with the echo
// commands and a fresh token, stopped after the test, and a plain HTTP request to it.
#pragma once

#include <gtest/gtest.h>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shell/access.hpp"
#include "desktop/shell/headless_platform.hpp"
#include "desktop/shell/http_server.hpp"
#include "desktop/shell/testing/echo_invoker.hpp"

namespace vesk::desktop::shell::testing {

class Served : public ::testing::Test {
 protected:
  using Headers = std::vector<std::pair<boost::beast::http::field, std::string>>;

  HeadlessPlatform platform{nullptr};
  Bridge bridge{echo_invoker, platform};
  AssetTable assets{embedded_assets()};
  std::string token = new_token();
  HttpServer server{assets, bridge, token};
  void SetUp() override { server.start(); }
  void TearDown() override { server.stop(); }

  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

  // One request on a connection of its own; throws boost::system::system_error when it fails.
  boost::beast::http::response<boost::beast::http::string_body> get(
      const std::string& target, Headers headers,
      boost::beast::http::verb method = boost::beast::http::verb::get);
};

}  // namespace vesk::desktop::shell::testing
