#include "desktop/bots/engines/chatgpt_oauth.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "desktop/bots/engines/chatgpt_login_error.hpp"
#include "desktop/bots/engines/id_token_testing.hpp"
#include "desktop/log/kept_log_testing.hpp"

namespace vesk::desktop::bots {
namespace {

TEST(ChatGptOAuth, EarliestRefreshTimesReadAsNumbersOrRfc3339Texts) {
  EXPECT_EQ(earliest_refresh_seconds(RefreshTime{std::string("1970-01-01T00:01:00Z")}), 60);
  EXPECT_EQ(earliest_refresh_seconds(RefreshTime{int64_t{60}}), 60);
  EXPECT_EQ(earliest_refresh_seconds(RefreshTime{std::string("soon")}), std::nullopt);
  EXPECT_EQ(earliest_refresh_seconds(std::nullopt), std::nullopt);
  EXPECT_EQ(read_token_response(R"({"id_token":"i","earliest_refresh_at":17})").earliest_refresh_at,
            RefreshTime{int64_t{17}});
  EXPECT_EQ(
      read_token_response(R"({"id_token":"i","earliest_refresh_at":"later"})").earliest_refresh_at,
      RefreshTime{std::string("later")});
}

TEST(ChatGptOAuth, TokenAnswersRequireWhatTheirGrantPromises) {
  const TokenResponse exchange = read_token_response(R"({"id_token":"i","extra":[1]})");
  EXPECT_EQ(exchange.id_token, "i");
  EXPECT_EQ(exchange.expires_in, 0);
  EXPECT_EQ(exchange.access_token, "");
  EXPECT_EQ(exchange.earliest_refresh_at, std::nullopt);
  EXPECT_FALSE(usable_token_answer(exchange));
  const RefreshResponse refresh = read_refresh_response(
      R"({"access_token":"a","refresh_token":"r","expires_in":5,"token_type":"BEARER"})");
  EXPECT_EQ(refresh.id_token, std::nullopt);
  EXPECT_EQ(refresh.scope, std::nullopt);
  EXPECT_TRUE(usable_token_answer(refresh));
  for (const char* bad : {R"({"access_token":"a"})", "[]", R"({"id_token":"i"} x)",
                          R"({"id_token":"i","earliest_refresh_at":true})"}) {
    try {
      read_token_response(bad);
      ADD_FAILURE() << bad;
    } catch (const ChatGptLoginError& e) {
      EXPECT_EQ(e.kind(), ChatGptLoginError::Kind::UnusableCredentials) << bad;
      EXPECT_STREQ(e.what(), "OpenAI did not return usable ChatGPT credentials");
    }
  }
  EXPECT_THROW(
      read_refresh_response(R"({"access_token":"a","refresh_token":"r","token_type":"b"})"),
      ChatGptLoginError);
  // Members the answers may leave out read as none when they are null.
  const RefreshResponse nulls = read_refresh_response(
      R"({"access_token":"a","refresh_token":"r","expires_in":5,"token_type":"Bearer",)"
      R"("id_token":null,"scope":null,"earliest_refresh_at":null})");
  EXPECT_EQ(nulls.id_token, std::nullopt);
  EXPECT_EQ(nulls.scope, std::nullopt);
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
  RefreshResponse spaced = refresh;
  spaced.access_token = "a b";
  EXPECT_FALSE(usable_token_answer(spaced));
}

// What does not read fails with the reader's own text, which the log keeps.
TEST(ChatGptOAuth, AnswersThatDoNotReadFailWithTheReadersText) {
  const auto failure = [](auto read) {
    try {
      read();
    } catch (const core::json::Error& e) {
      return e.message();
    }
    return std::string("(read)");
  };
  using core::json::from_str;
  const std::string untagged_refresh =
      "data did not match any variant of untagged enum RefreshTime";
  struct Case {
    std::function<void()> read;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[] { from_str<TokenResponse>(R"({"access_token":"a"})"); },
       "missing field `id_token` at line 1 column 20"},
      {[] { from_str<TokenResponse>(R"({"id_token":"i","earliest_refresh_at":true})"); },
       untagged_refresh + " at line 1 column 43"},
      {[] { from_str<TokenResponse>(R"({"id_token":"i","earliest_refresh_at":1.5})"); },
       untagged_refresh + " at line 1 column 42"},
      {[] { from_str<RefreshResponse>(R"({"earliest_refresh_at":9223372036854775808})"); },
       untagged_refresh + " at line 1 column 43"},
      {[] { from_str<TokenResponse>(R"({"id_token":"a","id_token":"b"})"); },
       "duplicate field `id_token` at line 1 column 26"},
      {[] {
         from_str<RefreshResponse>(R"({"access_token":"a","refresh_token":"r","token_type":"b"})");
       },
       "missing field `expires_in` at line 1 column 57"},
      // The answers are objects only, and failures name their records.
      {[] { from_str<RefreshResponse>("[]"); },
       "invalid type: sequence, expected struct RefreshResponse at line 1 column 0"},
      {[] { from_str<TokenResponse>("5"); },
       "invalid type: integer `5`, expected struct TokenResponse at line 1 column 1"},
      {[] { from_str<IdTokenClaims>(R"({"iss":"i","aud":5,"sub":"s","exp":1})"); },
       "data did not match any variant of untagged enum Audience at line 1 column 18"},
      // A text where the answer holds none is quoted (the log leaves it out, below).
      {[] { from_str<TokenResponse>(R"("tok-secret")"); },
       "invalid type: string \"tok-secret\", expected struct TokenResponse at line 1 column 12"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.read), c.text);
  EXPECT_EQ(
      failure([] { from_str<IdTokenClaims>(R"({"iss":"i","aud":["a","b"],"sub":"s","exp":1})"); }),
      "(read)");

  // The sign-in logs the text of the answer it could not read, but no text value it quotes: a
  // token may come where the answer holds none. A process of its own keeps the log.
  EXPECT_EQ(without_quoted_strings(R"(invalid type: string "a\"b\\", expected i64 at line 1)"),
            "invalid type: string (not shown), expected i64 at line 1");
  EXPECT_EQ(without_quoted_strings(R"(x string "a" y string "b)"),
            "x string (not shown) y string (not shown)");
  EXPECT_EXIT(
      {
        const log::KeptLog& kept = log::KeptLog::installed();
        for (const char* answer :
             {R"("tok-secret")", R"({"id_token":"i","expires_in":"tok-secret"})"}) {
          try {
            read_token_response(answer);
          } catch (const ChatGptLoginError&) {
          }
        }
        const bool redacted =
            kept.holds(
                "WARN vesk_ide_lib::bots::chatgpt_login OpenAI's token answer could not be "
                "read: invalid type: string (not shown), expected struct TokenResponse at "
                "line 1 column 12") &&
            kept.holds(
                "WARN vesk_ide_lib::bots::chatgpt_login OpenAI's token answer could not be "
                "read: invalid type: string (not shown), expected i64 at line 1 column 41");
        try {
          read_token_response(R"({"access_token":"a"})");
        } catch (const ChatGptLoginError&) {
        }
        const id_token_testing::RsaSigner signer;
        const std::string claims = R"({"iss":"https://auth.example.test","aud":5,"sub":"s",)"
                                   R"("exp":4102444800})";
        const IdTokenCheck check = verify_id_token(
            signer.token(R"({"alg":"RS256","kid":"k1"})", claims), Jwks{{signer.jwk("k1")}},
            "https://auth.example.test", "c", std::nullopt, 0);
        const bool logged =
            redacted && check.reason == "not JSON" &&
            kept.holds(
                "WARN vesk_ide_lib::bots::chatgpt_login OpenAI's token answer could not "
                "be read: missing field `id_token` at line 1 column 20") &&
            kept.holds(
                "WARN vesk_ide_lib::bots::chatgpt_login OpenAI's ID token claims could "
                "not be read: data did not match any variant of untagged enum Audience "
                "at line 1 column 42");
        std::_Exit(logged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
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
