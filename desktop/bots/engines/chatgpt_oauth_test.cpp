#include "desktop/bots/engines/chatgpt_oauth.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "desktop/bots/engines/chatgpt_login_error.hpp"

namespace vesk::desktop::bots {
namespace {

TEST(ChatGptOAuth, EarliestRefreshTimesReadAsNumbersOrRfc3339Texts) {
  EXPECT_EQ(earliest_refresh_seconds(core::json::parse(R"("1970-01-01T00:01:00Z")")), 60);
  EXPECT_EQ(earliest_refresh_seconds(core::json::parse("60")), 60);
  EXPECT_EQ(earliest_refresh_seconds(core::json::parse(R"("soon")")), std::nullopt);
}

TEST(ChatGptOAuth, TokenAnswersRequireWhatTheirGrantPromises) {
  const TokenResponse exchange = read_token_response(R"({"id_token":"i","extra":[1]})");
  EXPECT_EQ(exchange.id_token, "i");
  EXPECT_EQ(exchange.expires_in, 0);
  EXPECT_FALSE(usable_token_answer(exchange));
  const TokenResponse refresh = read_refresh_response(
      R"({"access_token":"a","refresh_token":"r","expires_in":5,"token_type":"BEARER"})");
  EXPECT_FALSE(refresh.has_id_token);
  EXPECT_FALSE(refresh.has_scope);
  EXPECT_TRUE(usable_token_answer(refresh));
  for (const char* bad : {R"({"access_token":"a"})", "[]", R"({"id_token":"i"} x)",
                          R"({"id_token":"i","earliest_refresh_at":true})"}) {
    try {
      read_token_response(bad);
      ADD_FAILURE() << bad;
    } catch (const ChatGptLoginError& e) {
      EXPECT_EQ(e.kind(), ChatGptLoginError::Kind::UnusableCredentials) << bad;
    }
  }
  EXPECT_THROW(
      read_refresh_response(R"({"access_token":"a","refresh_token":"r","token_type":"b"})"),
      ChatGptLoginError);
  // Members the answers may leave out read as none when they are null.
  const TokenResponse nulls = read_refresh_response(
      R"({"access_token":"a","refresh_token":"r","expires_in":5,"token_type":"Bearer",)"
      R"("id_token":null,"scope":null,"earliest_refresh_at":null})");
  EXPECT_FALSE(nulls.has_id_token);
  EXPECT_FALSE(nulls.has_scope);
  EXPECT_EQ(nulls.earliest_refresh_at, std::nullopt);
  EXPECT_TRUE(usable_token_answer(nulls));
  EXPECT_EQ(
      read_token_response(R"({"id_token":"i","earliest_refresh_at":null})").earliest_refresh_at,
      std::nullopt);
  // Where null is no value the answer may hold, it stays unusable.
  for (const char* bad : {R"({"id_token":null})", R"({"id_token":"i","scope":null})"}) {
    EXPECT_THROW(read_token_response(bad), ChatGptLoginError) << bad;
  }
  EXPECT_THROW(read_refresh_response(R"({"access_token":"a","refresh_token":null,)"
                                     R"("expires_in":5,"token_type":"Bearer"})"),
               ChatGptLoginError);
  // A key given twice fails the answer; an unknown one given twice is still skipped.
  EXPECT_THROW(read_token_response(R"({"id_token":"a","id_token":"b"})"), ChatGptLoginError);
  EXPECT_THROW(read_refresh_response(R"({"access_token":"a","refresh_token":"r","expires_in":5,)"
                                     R"("expires_in":6,"token_type":"Bearer"})"),
               ChatGptLoginError);
  EXPECT_EQ(read_token_response(R"({"id_token":"i","x":1,"x":2})").id_token, "i");
  TokenResponse spaced = refresh;
  spaced.access_token = "a b";
  EXPECT_FALSE(usable_token_answer(spaced));
}

TEST(ChatGptOAuth, ServiceAddressesAreReplacedOnlyByHttpsOrLoopbackHttp) {
  struct Case {
    const char* value;
    const char* origin;
  };
  for (const Case& c :
       std::vector<Case>{{"https://auth.example.test/", "https://auth.example.test"},
                         {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                         {"http://auth.example.test", "https://auth.openai.com"},
                         {"https://auth.example.test/path", "https://auth.openai.com"},
                         {"not an address", "https://auth.openai.com"}}) {
    ::setenv("VESK_OPENAI_AUTH_URL", c.value, 1);
    EXPECT_EQ(chatgpt_services_from_environment().auth_origin, c.origin) << c.value;
  }
  ::unsetenv("VESK_OPENAI_AUTH_URL");
  ::setenv("VESK_OPENAI_API_URL", "http://localhost:9/v1", 1);
  EXPECT_EQ(chatgpt_services_from_environment().api_base, "http://localhost:9/v1");
  ::unsetenv("VESK_OPENAI_API_URL");
  EXPECT_EQ(chatgpt_services_from_environment().api_base, "https://api.openai.com/v1");
}

}  // namespace
}  // namespace vesk::desktop::bots
