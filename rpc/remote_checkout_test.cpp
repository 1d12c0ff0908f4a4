#include "rpc/remote_checkout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/bindings.hpp"
#include "testing/thrown.hpp"

namespace vesk::rpc {
namespace {

namespace json = core::json;

std::string failure(std::string_view text) {
  const std::string from_text =
      testing::failure_text<json::Error>([&] { json::from_str<RemoteCheckout>(text); });
  const std::string from_value = testing::failure_text<json::Error>(
      [&] { json::from_value<RemoteCheckout>(json::parse(text)); });
  EXPECT_EQ(from_text.substr(0, from_value.size()), from_value) << text;
  return from_value;
}

TEST(RemoteCheckoutTest, WrittenInDeclaredOrderWithBranchNullWhenNone) {
  const RemoteCheckout checkout{"/srv/app", "/srv/app/.git", "2049:131", std::nullopt, "abc"};
  const std::string text = json::to_string(checkout);
  EXPECT_EQ(text,
            R"({"path":"/srv/app","gitCommonDir":"/srv/app/.git","gitIdentity":"2049:131","branch":null,"head":"abc"})");
  EXPECT_EQ(json::from_str<RemoteCheckout>(text), checkout);
  EXPECT_EQ(json::from_str<RemoteCheckout>(
                R"({"head":"abc","gitIdentity":"2049:131","extra":[1,{"x":null}],"gitCommonDir":"/srv/app/.git","path":"/srv/app"})"),
            checkout);
  EXPECT_EQ(json::from_value<RemoteCheckout>(json::parse(R"(["/p","/p/.git","1:2","main","h"])")),
            (RemoteCheckout{"/p", "/p/.git", "1:2", "main", "h"}));
}

TEST(RemoteCheckoutTest, ReadFailures) {
  EXPECT_EQ(failure(R"({"path":"/p","gitCommonDir":"/p/.git","gitIdentity":"1:2"})"),
            "missing field `head`");
  EXPECT_EQ(failure(R"({"gitCommonDir":"/p/.git","gitIdentity":"1:2"})"), "missing field `path`");
  EXPECT_EQ(failure(R"(["/p","/p/.git","1:2","h"])"),
            "invalid length 4, expected struct RemoteCheckout with 5 elements");
  EXPECT_EQ(failure(R"("/p")"), "invalid type: string \"/p\", expected struct RemoteCheckout");
  EXPECT_EQ(failure(R"({"path":1,"gitCommonDir":"/p/.git","gitIdentity":"1:2","head":"h"})"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(testing::failure_text<json::Error>([] {
              json::from_str<RemoteCheckout>(
                  R"({"path":"/p","path":"/p","gitCommonDir":"/p/.git","gitIdentity":"1:2","head":"h"})");
            }),
            "duplicate field `path` at line 1 column 19");
}

TEST(RemoteCheckoutTest, FrontEndSeesTheWireNames) {
  json::TypeCollection types;
  types.ref<RemoteCheckout>();
  const json::Registration* reg = types.find("vesk_server::rpc::RemoteCheckout");
  ASSERT_NE(reg, nullptr);
  std::vector<std::string> names;
  for (const auto& field : reg->fields) names.push_back(field.json_name);
  EXPECT_EQ(names, (std::vector<std::string>{"path", "gitCommonDir", "gitIdentity", "branch", "head"}));
  // The branch is null when detached, never left out.
  EXPECT_EQ(reg->fields[3].rules, json::FieldRules{});
  EXPECT_EQ(reg->fields[3].type, json::TypeDesc::nullable(json::TypeDesc::text()));
}

}  // namespace
}  // namespace vesk::rpc
